/*
 * Drives the settings form's diagnostic report button against a simulated upload endpoint, and
 * checks its label, enabled state, alerts, pasteboard and log output. SetUp signs in and opens the
 * window for each fixture test. A test then sets the member next to choose what the endpoint
 * answers, and uploads counts the posts. Taps go through the form by the button's identity, then
 * the event loop or simulated clock is run and the presented alert is inspected. One plain test
 * checks the static cleaning of failure texts without any form.
 */
#include <gtest/gtest.h>

#include "Flagrig/Settings/DiagnosticReportButton.h"
#include "Platform/Desktop/Pasteboard.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Network/URLError.h"
#include "SettingsTest.h"

namespace flagrig::testing {
namespace {

using platform::sim::SimHTTPAnswer;
using Button = DiagnosticReportButton;

class DiagnosticReportButtonTest : public SettingsTest {
 protected:
  static constexpr const char* kUpload = "https://account.test/diagnostics";

  void SetUp() override {
    SettingsTest::SetUp();
    // The responder reads next when a request arrives, not when it is registered, so a test
    // changes the answer by reassigning next before it taps.
    sim().http->respond("POST", kUpload, [this](const platform::HTTPRequest&) {
      ++uploads;
      return next;
    });
    signInDirectly();
    open();
  }
  // The label the button shows, and whether it can be pressed.
  std::string label() {
    const Node* node = form().findByIdentity(buttonIdentity());
    return node ? node->title() : std::string();
  }
  std::string buttonIdentity() {
    // Finds the button by its key rather than its title, because the title switches between the
    // send and sending labels; returns an empty identity when no button has that key.
    for (const Node* node : form().findAll(NodeKind::button))
      if (node->key() == "diagnosticReport") return node->identity();
    return {};
  }
  // False both when the button is missing and when the form reports it effectively disabled.
  bool buttonEnabled() {
    const Node* node = form().findByIdentity(buttonIdentity());
    return node && !form().isEffectivelyDisabled(*node);
  }
  // Empty when nothing is presented, so a comparison with an expected list also fails when no
  // alert is up.
  std::vector<std::string> alertButtons() {
    std::vector<std::string> titles;
    if (const auto* shown = form().presented())
      for (const auto& b : shown->buttons) titles.push_back(b.title());
    return titles;
  }

  // The default answer is an immediate 201 carrying the share code that most tests expect to see
  // in alerts and logs.
  SimHTTPAnswer next = SimHTTPAnswer::json(201, R"({"short_code":"K7Q2-9XA"})");
  int uploads = 0;
};

TEST_F(DiagnosticReportButtonTest, ASendGoesFromIdleThroughSendingToTheCodeAlert) {
  EXPECT_EQ(label(), Button::sendTitle);
  EXPECT_TRUE(buttonEnabled());
  // after(2) holds the answer back, so the sending state can be seen after runUntilIdle;
  // advance(3) later moves the clock past that delay.
  next = SimHTTPAnswer::json(201, R"({"short_code":"K7Q2-9XA"})").after(2);
  ASSERT_TRUE(form().tapIdentity(buttonIdentity()));
  loop().runUntilIdle();
  EXPECT_EQ(label(), Button::sendingTitle);
  EXPECT_FALSE(buttonEnabled());
  EXPECT_TRUE(form().find(NodeKind::progress, ""));
  EXPECT_FALSE(form().presented());

  advance(3);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(label(), Button::sendTitle);
  EXPECT_TRUE(buttonEnabled());
  const auto* alert = form().presented();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Diagnostic report sent");
  EXPECT_EQ(alert->message, "Share this code with support so we can find your report:\nK7Q2-9XA");
  EXPECT_EQ(alertButtons(), (std::vector<std::string>{"Copy code", "Done"}));
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "info diagnostics: Manual upload succeeded; share code K7Q2-9XA"),
            lines.end());
}

TEST_F(DiagnosticReportButtonTest, CopyCodeLeavesExactlyTheCodeOnThePasteboard) {
  auto& pasteboard = platform::Pasteboard::general();
  // The pasteboard starts with other content, so the check proves that Copy replaces it rather
  // than filling an empty pasteboard.
  pasteboard.clearContents();
  pasteboard.setString("something the user copied before");
  form().tapIdentity(buttonIdentity());
  runUntilIdle();
  ASSERT_TRUE(form().answer(Button::copyTitle));
  runUntilIdle();
  EXPECT_EQ(pasteboard.string(), "K7Q2-9XA");
  EXPECT_FALSE(form().presented()) << "any button closes the alert";
}

TEST_F(DiagnosticReportButtonTest, ADoubleClickSendsOneReport) {
  // Delaying the answer keeps the first send in flight while the direct send() and the second tap
  // arrive, so both must be ignored.
  next = next.after(1);
  form().tapIdentity(buttonIdentity());
  view().reportButton()->send();  // a second click that raced the redraw
  form().tapIdentity(buttonIdentity());
  advance(2);
  EXPECT_EQ(uploads, 1);
  auto lines = logLines();
  // No warn lines shows the extra presses were dropped quietly, not refused with a warning.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("warn diagnostics"); }),
            0)
      << "no second upload was refused either";
}

TEST_F(DiagnosticReportButtonTest, AFailureShowsItsMessageAndTryAgainStartsAFreshSend) {
  // A 413 whose body has an error field: the alert shows that text as its message.
  next = SimHTTPAnswer::json(413, R"({"error":"Report too large"})");
  form().tapIdentity(buttonIdentity());
  runUntilIdle();
  const auto* alert = form().presented();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Couldn't send diagnostic report");
  EXPECT_EQ(alert->message, "Report too large");
  EXPECT_EQ(alertButtons(), (std::vector<std::string>{"Try again", "Done"}));
  auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "warn diagnostics: Manual upload failed"),
            lines.end());

  // The retry answer is delayed by 1, so after runUntilIdle the new send is still in flight and
  // the old error must already be cleared; advance(2) then lets it finish.
  next = SimHTTPAnswer::json(201, R"({"short_code":"AB12"})").after(1);
  ASSERT_TRUE(form().answer(Button::tryAgainTitle));
  runUntilIdle();
  EXPECT_EQ(view().reportButton()->errorMessage(), std::nullopt) << "cleared by the new send";
  EXPECT_EQ(label(), Button::sendingTitle);
  advance(2);
  alert = form().presented();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Diagnostic report sent");
  EXPECT_EQ(alert->message->find("Report too large"), std::string::npos);
  EXPECT_EQ(uploads, 2);
}

// A code that is no share code is a failed upload: its alert, nothing to copy, nothing
// logged of it.
TEST_F(DiagnosticReportButtonTest, AnAnswerWithAnOversizedCodeShowsTheFailure) {
  // Three codes are rejected: 65 characters, 15 MiB, and one with a line break and log-like text.
  // Each must end in the generic unexpected-response alert with no result code kept.
  for (const std::string& code : {std::string(65, 'A'), std::string(15 * 1024 * 1024, 'B'),
                                  std::string("L1\n2099-01-01T00:00:00.000Z [ERROR] auth: X")}) {
    platform::JSON body = {{"short_code", code}};
    next = SimHTTPAnswer::json(201, platform::JSONSerialization::serialize(body));
    form().tapIdentity(buttonIdentity());
    runUntilIdle();
    const auto* alert = form().presented();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Couldn't send diagnostic report");
    EXPECT_EQ(alert->message, "The diagnostics server returned an unexpected response.");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"Try again", "Done"}));
    EXPECT_EQ(view().reportButton()->resultCode(), std::nullopt);
    // Dismissed with Done so that each iteration taps a form with nothing presented.
    ASSERT_TRUE(form().answer("Done"));
    runUntilIdle();
  }
  // Across all three attempts no log line may mention a share code, and each stays under 400
  // characters, so neither the huge code nor the injected line reaches the log.
  for (const auto& line : logLines()) {
    EXPECT_EQ(line.find("share code"), std::string::npos) << line.substr(0, 80);
    EXPECT_LT(line.size(), 400u);
  }
}

TEST_F(DiagnosticReportButtonTest, ATransportFailureShowsTheNetworksDescription) {
  next = SimHTTPAnswer::failing(platform::URLError::notConnectedToInternet);
  form().tapIdentity(buttonIdentity());
  runUntilIdle();
  const auto* alert = form().presented();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->message);
  EXPECT_FALSE(alert->message->empty());
  // Not being the fallback text shows the URL error's own description was used.
  EXPECT_NE(*alert->message, Button::fallbackMessage);
}

// Whatever failed, its text reaches the alert without control characters and capped, as the
// uploader already does with the service's own message, and escaped as the log escapes it.
TEST(DiagnosticReportButtonText, FailureTextsAreCleanedAndCapped) {
  const std::string long300(300, 'a');
  struct Case {
    std::string message;
    std::string shown;
  };
  // Worked example: line\r\nbreak\x07 bell\x1b[31m red loses CR, LF, BEL and ESC but keeps the
  // printable [31m, giving linebreak bell[31m red. U+0085 is dropped, bidirectional marks and
  // backslashes are escaped, 300 characters become 200, and text that cleans to nothing or to
  // spaces gets the generic sentence.
  const std::vector<Case> cases{
      {"Report too large", "Report too large"},
      {"line\r\nbreak\x07 bell\x1b[31m red", "linebreak bell[31m red"},
      {"caf\xC3\xA9 \xC2\x85next", "caf\xC3\xA9 next"},
      // Bidirectional controls would reorder the amount: they are shown, escaped as in the log.
      {"paid \u202E0001\u202C USD \u2067x\u2069\u200F",
       "paid \\u202E0001\\u202C USD \\u2067x\\u2069\\u200F"},
      {"no file at C:\\dir\\n", "no file at C:\\\\dir\\\\n"},
      {long300, std::string(200, 'a')},
      {"", "Something went wrong. Please try again."},
      {"\n\t\x01", "Something went wrong. Please try again."},
      {"   ", "Something went wrong. Please try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(Button::displayMessage(c.message), c.shown) << c.message;
}

TEST_F(DiagnosticReportButtonTest, ClosingTheWindowWhileSendingLetsTheSendFinish) {
  // The answer arrives 5 after the tap, and the window is closed before that; advance(6) passes
  // that point while the window is hidden.
  next = next.after(5);
  form().tapIdentity(buttonIdentity());
  runUntilIdle();
  controller().window()->performClose();
  runUntilIdle();
  advance(6);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(view().reportButton()->resultCode(), "K7Q2-9XA");
  EXPECT_FALSE(view().reportButton()->inFlight());
  EXPECT_FALSE(form().presented()) << "no alert, and no modal session, for a hidden window";
  // Reopening is what presents the stored outcome.
  open();
  ASSERT_TRUE(form().presented()) << "the outcome waits for the reopened window";
  EXPECT_TRUE(sim().unhandledErrors().empty());
}

TEST_F(DiagnosticReportButtonTest, TheButtonComesBackFreshAfterSigningOutAndIn) {
  form().tapIdentity(buttonIdentity());
  runUntilIdle();
  ASSERT_TRUE(form().presented());
  // Signing out while the result alert is up must drop both the alert and the stored code.
  manager().transition(State::signedOut());
  runUntilIdle();
  EXPECT_TRUE(shows(FlagrigSettingsView::signInToReportText));
  EXPECT_FALSE(form().presented());
  signInDirectly();
  EXPECT_FALSE(form().presented());
  EXPECT_EQ(label(), Button::sendTitle);
  EXPECT_EQ(view().reportButton()->resultCode(), std::nullopt);
}

}  // namespace
}  // namespace flagrig::testing
