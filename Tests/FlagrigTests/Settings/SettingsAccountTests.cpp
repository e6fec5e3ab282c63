/*
 * Checks the Account section of the settings form when signed in and when signed out: which rows
 * and buttons appear, how a long email is laid out, and where the account links go. It also covers
 * browser sign-in progress, failure and cancellation, the keyboard focus, and sign-out. Tests set
 * up their state with fixture helpers such as signInDirectly or attached, call open to build the
 * form, then act through form taps, key presses and the sign-in manager. Results are read back
 * from the form tree, the view's status, logs, analytics event names and the simulated workspace
 * and browser.
 */
#include <gtest/gtest.h>

#include "Flagrig/Shell/AppDelegate.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormLayout.h"
#include "SettingsTest.h"
#include "VoskaryAccount/SignIn/VoskaryProviderButtons.h"

namespace flagrig::testing {
namespace {

using voskary::VoskaryProviderButtons;
using View = FlagrigSettingsView;

class SettingsAccountTest : public SettingsTest {
 protected:
  std::vector<std::string> accountTexts() {
    std::vector<std::string> texts;
    // Empty when the form has no Account section.
    if (const Node* account = section("Account")) collectTexts(*account, texts);
    return texts;
  }
  bool hasButton(std::string_view title) { return form().find(NodeKind::button, title); }
};

TEST_F(SettingsAccountTest, SignedInRowsShowTheAccountEmailOrItsFallback) {
  struct Case {
    std::string email;
    std::string shown;
  };
  // An empty email must fall back to the product label rather than show a blank value; the row's
  // last text is the value beside the Account label.
  for (const auto& c : std::vector<Case>{{kEmail, kEmail}, {"", "Voskary Account"}}) {
    signInDirectly(c.email);
    open();
    const Node* row = form().find(NodeKind::labeledContent, "Account");
    ASSERT_TRUE(row) << c.shown;
    std::vector<std::string> texts;
    collectTexts(*row, texts);
    EXPECT_EQ(texts.back(), c.shown);
    for (auto title : {View::signOutTitle, View::manageDevicesTitle, View::exportDataTitle,
                       View::deleteAccountTitle})
      EXPECT_TRUE(hasButton(title)) << title;
    // Provider buttons belong to the signed-out form, so the email one must be absent once signed
    // in.
    EXPECT_FALSE(hasButton(VoskaryProviderButtons::emailTitle));
  }
}

// However long the address, it stays on the row's one line beside "Account", inside the row.
TEST_F(SettingsAccountTest, ALongEmailStaysBesideItsLabelOnOneLine) {
  const std::string email = "someone.with.a.really.long.address.for.testing@subdomain.voskary.test";
  signInDirectly(email);
  open();
  // Lays out the whole tree at 460 by 640 so that the frames can be compared.
  auto layout = platform::forms::FormLayout::layout(form().tree(), {460, 640});
  const Node* row = form().find(NodeKind::labeledContent, "Account");
  const Node* value = form().find(NodeKind::text, email);
  ASSERT_TRUE(row && value);
  const platform::Rect* rowFrame = layout.frameOf(row->identity());
  const platform::Rect* valueFrame = layout.frameOf(value->identity());
  ASSERT_TRUE(rowFrame && valueFrame);
  const auto font = platform::forms::FormLayout::defaultFont();
  // The value must start where the label text ends, end inside the row, and be no taller than one
  // line plus half a point of rounding; middle truncation is what keeps it to one line.
  EXPECT_GE(valueFrame->x(), rowFrame->x() + font.widthOf("Account"));
  EXPECT_LE(valueFrame->maxX(), rowFrame->maxX());
  EXPECT_LE(valueFrame->height(), font.lineHeight() + 0.5) << "one line, cut in the middle";
  EXPECT_EQ(value->truncation(), platform::forms::Truncation::middle);
}

TEST_F(SettingsAccountTest, SignedOutShowsOnlyTheProviderButtons) {
  // Without signInDirectly the form opens in its signed-out layout.
  attached();
  open();
  for (auto title : {VoskaryProviderButtons::appleTitle, VoskaryProviderButtons::googleTitle,
                     VoskaryProviderButtons::emailTitle})
    EXPECT_TRUE(hasButton(title)) << title;
  EXPECT_FALSE(form().find(NodeKind::labeledContent, "Account"));
  EXPECT_FALSE(hasButton(View::signOutTitle));
  EXPECT_FALSE(hasButton(View::manageDevicesTitle));
}

TEST_F(SettingsAccountTest, TheThreeAccountLinksOpenTheAccountPage) {
  signInDirectly();
  open();
  for (auto title : {View::manageDevicesTitle, View::exportDataTitle, View::deleteAccountTitle})
    EXPECT_TRUE(form().tap(title)) << title;
  // All three taps must open the same account page, so the workspace records exactly three
  // identical URLs.
  const auto& opened = sim().desktop->workspace().openedURLs();
  ASSERT_EQ(opened.size(), 3u);
  for (const auto& url : opened) EXPECT_EQ(url.absoluteString(), "https://web.test/account");
}

TEST_F(SettingsAccountTest, ABrowserSignInShowsProgressIgnoresASecondTapAndEndsSignedIn) {
  attached();
  open();
  ASSERT_TRUE(form().tap(VoskaryProviderButtons::emailTitle));
  runUntilIdle();
  EXPECT_TRUE(view().isWorking());
  EXPECT_TRUE(shows(View::openingBrowserText));
  // The Google tap arrives while the email sign-in is working and must start nothing: one
  // auth_started event and one browser URL.
  form().tap(VoskaryProviderButtons::googleTitle);
  runUntilIdle();
  finishBrowserSignIn();
  EXPECT_FALSE(view().isWorking());
  EXPECT_FALSE(view().statusMessage());
  EXPECT_TRUE(form().find(NodeKind::labeledContent, "Account"));
  EXPECT_TRUE(hasButton(View::signOutTitle));
  auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "auth_started"), 1) << "one sign-in";
  EXPECT_EQ(browser->openedURLs().size(), 1u);
}

TEST_F(SettingsAccountTest, AFailedOrCancelledSignInShowsItsTextAndIsLogged) {
  struct Case {
    bool cancel;
    std::string provider;
    std::string shown;
  };
  const std::vector<Case> cases{
      {true, "apple", "Sign-in was cancelled. Try again."},
      {false, "google", "Something went wrong on our end. Try again in a minute."},
  };
  attached();
  open();
  // Both cases run in the same open window, so the second also proves the form works again after
  // the first attempt ends.
  for (const auto& c : cases) {
    // Only the failure case queues a 500 for the token exchange; the cancel case is ended through
    // the manager instead of by finishing the browser sign-in.
    if (!c.cancel) {
      service->queueAnswer(
          voskary::testing::FakeAccountService::exchangePath,
          voskary::testing::FakeAccountService::jsonAnswer(500, platform::JSON{{"error", "boom"}}));
    }
    ASSERT_TRUE(form().tap(c.provider == "apple" ? VoskaryProviderButtons::appleTitle
                                                 : VoskaryProviderButtons::googleTitle));
    runUntilIdle();
    if (c.cancel) {
      // Cancelling must return true while a sign-in is pending.
      EXPECT_TRUE(manager().cancelSignIn());
      runUntilIdle();
    } else {
      finishBrowserSignIn();
    }
    EXPECT_FALSE(view().isWorking()) << c.provider;
    EXPECT_EQ(view().statusMessage(), c.shown);
    EXPECT_TRUE(shows(c.shown));
    auto lines = logLines();
    // The log line names the provider, so each case looks for its own line.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line == "warn auth: Settings sign-in failed for provider=" + c.provider;
    })) << c.provider;
    EXPECT_TRUE(hasButton(VoskaryProviderButtons::emailTitle)) << "ready for another attempt";
  }
}

// Keyboard only: the provider button that started the sign-in keeps the focus while it is
// disabled and after the failure, and Tab goes on to the next button.
TEST_F(SettingsAccountTest, AFailedSignInLeavesTheFocusOnTheButtonThatStartedIt) {
  using platform::forms::Key;
  attached();
  open();
  const std::string google =
      form().find(NodeKind::button, VoskaryProviderButtons::googleTitle)->identity();
  const std::string email =
      form().find(NodeKind::button, VoskaryProviderButtons::emailTitle)->identity();
  // Space on the focused Google button starts its sign-in, as a keyboard user would.
  ASSERT_TRUE(form().focus(google));
  ASSERT_TRUE(form().pressKey(Key::space));
  runUntilIdle();
  ASSERT_TRUE(view().isWorking());
  EXPECT_EQ(form().focused(), google) << "kept while the buttons are busy";
  // The page answers with a state the sign-in did not send.
  authority.setNextOutcome(tarnwick::testing::FakeAuthority::Outcome::wrongState);
  auto redirect = browser->finishSignIn();
  ASSERT_TRUE(redirect);
  manager().resume(*redirect);
  runUntilIdle();
  ASSERT_FALSE(view().isWorking());
  EXPECT_EQ(view().statusMessage(), "Sign-in failed. Try again.");
  EXPECT_EQ(form().focused(), google);
  // Tab from the kept focus must reach the email button, the next one in order.
  ASSERT_TRUE(form().pressKey(Key::tab));
  EXPECT_EQ(form().focused(), email) << "Tab goes on from it";
}

// After "Sign out" the first-run flow opens at once; it must not find the old account.
TEST_F(SettingsAccountTest, SignOutClosesTheWindowAndOpensTheFlowWithoutTheOldAccount) {
  // A recorder replaces the first-run flow before the delegate is installed, so opening the flow
  // is recorded instead of shown.
  auto flow = std::make_shared<FlowOpeningRecorder>();
  AppScreens::shared().makeLoginFirstFlow = [flow](AppDelegate&) { return flow; };
  auto delegate = std::make_shared<AppDelegate>();
  platform::Application::shared().setDelegate(delegate);
  signInDirectly();
  open();
  auto window = controller().window();
  ASSERT_TRUE(form().tap(View::signOutTitle));
  // Checked before the loop runs, so the window hides and the flow opens during the tap itself.
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(flow->openings.size(), 1u);
  EXPECT_EQ(flow->openings[0].step, LoginFirstStep::signIn);
  EXPECT_FALSE(flow->openings[0].signedIn);
  // No email is passed to the flow, so it has no old account to show.
  EXPECT_EQ(flow->openings[0].email, std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(SignInService::shared().isSignedIn());
  // Reopening must show the signed-out provider buttons.
  open();
  EXPECT_TRUE(hasButton(VoskaryProviderButtons::emailTitle));
  EXPECT_FALSE(hasButton(View::signOutTitle));
}

}  // namespace
}  // namespace flagrig::testing
