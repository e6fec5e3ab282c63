/*
 * Drives the first-run permissions step headlessly through a shell test's simulated accessibility
 * trust and screen-capture server. The step's body is built into a FormHost, and the tests read
 * the resulting node tree by key. Tests set the two grants and then usually call
 * PermissionsStep::bumpTick and run the loop until idle, so the body is rebuilt from the live
 * state. The alert test shows that a screen-recording grant alone leaves the drawn row unchanged
 * until that bump. The assertions cover row states and node kinds, the footer button, layout
 * frames, wording, tracked analytics events, alerts and hover styling.
 */
#include "Flagrig/Onboarding/PermissionsStep.h"

#include <gtest/gtest.h>

#include <regex>

#include "../Shell/ShellTest.h"
#include "Flagrig/Onboarding/PermissionsGate.h"
#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormLayout.h"

namespace flagrig {
namespace {

using namespace platform;
namespace forms = platform::forms;

const Color accent = Color::sRGB(0.851, 0.467, 0.024);

// The node with that key under `node`, depth first, backgrounds included.
const forms::Node* keyed(const forms::Node& node, std::string_view key) {
  return forms::findKeyed(node, key);
}

// Each test gets a fresh host whose builder closure captures this fixture, so completions counts
// the calls of the step's completion callback.
class PermissionsStepTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The simulated server does not grant screen capture on request. Tapping the Screen Recording
    // row therefore records a request but leaves the row ungranted until the test grants access
    // itself.
    server().setGrantsScreenCaptureOnRequest(false);
    host = forms::FormHost::make([this](forms::FormHost& h) {
      return PermissionsStep{h, accent, [this] { ++completions; }}.body();
    });
  }
  void TearDown() override {
    // The host is released before the shell's teardown, so its tree and the captured completion
    // lambda go away while the shell's fakes still exist.
    host.reset();
    ShellTest::TearDown();
  }
  // Only changes the fakes; callers then bump the tick and run the loop when they need the body to
  // read the new states.
  void setGranted(bool accessibility, bool screenRecording) {
    ax().setTrusted(accessibility);
    server().setScreenCaptureAccess(screenRecording);
  }
  const forms::Node* row(std::string_view title) { return keyed(host->tree(), title); }
  // Yields an empty string when either the row or its state node is missing, so a missing row
  // fails the equality check instead of dereferencing null.
  std::string stateText(std::string_view title) {
    const auto* r = row(title);
    const auto* state = r ? keyed(*r, "state") : nullptr;
    return state ? state->text() : std::string();
  }
  const forms::Node* footerButton() { return keyed(host->tree(), "footerButton"); }

  std::shared_ptr<forms::FormHost> host;
  int completions = 0;
};

// All four grant combinations run on one host, so each case also proves that a rebuild replaces
// the previous case's drawing. Accessibility alone decides the footer title and the helper; Screen
// Recording only changes its own row.
TEST_F(PermissionsStepTest, EachDrawingShowsTheLiveStates) {
  struct Case {
    bool accessibility, screenRecording;
    const char* footer;
    bool helper;
  };
  const Case cases[] = {
      {true, true, "Continue", false},
      {true, false, "Continue", false},
      {false, true, "Grant Accessibility", true},
      {false, false, "Grant Accessibility", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accessibility ? "AX " : "no AX ") +
                 (c.screenRecording ? "SR" : "no SR"));
    setGranted(c.accessibility, c.screenRecording);
    PermissionsStep::bumpTick(*host);
    runUntilIdle();
    EXPECT_EQ(stateText("Accessibility"), c.accessibility ? "Granted" : "Open System Settings");
    EXPECT_EQ(stateText("Screen Recording"),
              c.screenRecording ? "Granted" : "Open System Settings");
    // A granted row is the card alone; an ungranted one is a button.
    EXPECT_EQ(row("Accessibility")->kind() == forms::NodeKind::button, !c.accessibility);
    EXPECT_EQ(row("Screen Recording")->kind() == forms::NodeKind::button, !c.screenRecording);
    ASSERT_TRUE(footerButton());
    EXPECT_EQ(footerButton()->title(), c.footer);
    // In every case the footer button is the default action, which is why Return presses it in the
    // completion test.
    EXPECT_EQ(footerButton()->keyboardShortcut(), forms::KeyboardShortcut::defaultAction);
    EXPECT_EQ(footerButton()->buttonStyle(), forms::ButtonStyle::borderedProminent);
    EXPECT_EQ(keyed(host->tree(), "helper") != nullptr, c.helper);
  }
  // The order of the rows, and their badges.
  const auto* rows = keyed(host->tree(), "rows");
  // These checks run after the loop, on the last case's tree, where neither permission is granted.
  // Screen Recording sits at index 0 with the Optional badge, ahead of the Required Accessibility
  // row.
  ASSERT_EQ(rows->children().size(), 2u);
  EXPECT_EQ(rows->children()[0].key(), "Screen Recording");
  EXPECT_EQ(keyed(rows->children()[0], "badge")->text(), "Optional");
  EXPECT_EQ(keyed(rows->children()[1], "badge")->text(), "Required");
  EXPECT_EQ(row("Accessibility")->accessibilityLabel(), "Accessibility, required");
  EXPECT_EQ(row("Accessibility")->accessibilityHint(),
            "Activates Accessibility. Opens System Settings if needed; we detect it "
            "automatically.");
}

// The rows speak of this computer, never of a Mac.
// The scroll area takes the step's height and the footer sits at its bottom, in a window of the
// flow's size and in a taller one.
TEST_F(PermissionsStepTest, TheFooterSitsAtTheBottomUnderTheScrollArea) {
  // The layout is computed straight from the tree at both sizes. The footer ends at the window's
  // height and the scroll area runs from y 0 down to the footer's top, so together they tile the
  // whole height.
  setGranted(true, false);
  for (Size window : {Size{520, 640}, Size{1200, 900}}) {
    SCOPED_TRACE(window.height);
    auto layout = forms::FormLayout::layout(host->tree(), window);
    const Rect* footer = layout.frameOf(keyed(host->tree(), "permissionsFooter")->identity());
    const Rect* scroll = layout.frameOf(keyed(host->tree(), "permissionsScroll")->identity());
    ASSERT_TRUE(footer && scroll);
    EXPECT_DOUBLE_EQ(footer->maxY(), window.height);
    EXPECT_DOUBLE_EQ(scroll->y(), 0);
    EXPECT_DOUBLE_EQ(scroll->maxY(), footer->y());
  }
}

TEST_F(PermissionsStepTest, NoTextNamesTheMac) {
  setGranted(false, false);
  PermissionsStep::bumpTick(*host);
  runUntilIdle();
  // Matches Mac, Macs and MacOS as whole words, plus macOS. The word boundaries keep a word such
  // as "Machine" from matching, because "h" follows "Mac" with no boundary.
  const std::regex mac(R"(\bMac(s|OS)?\b|\bmacOS\b)");
  std::vector<std::string> texts;
  // Uses std::function so the lambda can call itself on each child; it collects only text nodes.
  // The host's accessibility labels and hints are added afterwards.
  std::function<void(const forms::Node&)> collect = [&](const forms::Node& node) {
    if (node.kind() == forms::NodeKind::text) texts.push_back(node.text());
    for (const auto& child : node.children()) collect(child);
  };
  collect(host->tree());
  for (const auto& element : host->accessibilityElements()) {
    texts.push_back(element.label);
    texts.push_back(element.hint);
  }
  for (const auto& text : texts) EXPECT_FALSE(std::regex_search(text, mac)) << text;
  // This positive check proves the walk reached the Screen Recording description, so an empty text
  // list cannot pass the regex loop vacuously.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Optional for fuller window details on some computers."),
            texts.end());
}

TEST_F(PermissionsStepTest, ContinueCompletesTheFlowOnceItIsTrusted) {
  setGranted(true, false);
  PermissionsStep::bumpTick(*host);
  runUntilIdle();
  // Return works the footer's button.
  ASSERT_TRUE(host->pressKey(forms::Key::returnKey));
  EXPECT_EQ(completions, 1);
  // Exactly one event is recorded, and the first request body carries the login_first method.
  EXPECT_EQ(trackedEvents(), std::vector<std::string>{"onboarding_completed"});
  EXPECT_NE(bodies[0].find(R"("method":"login_first")"), std::string::npos);
}

TEST_F(PermissionsStepTest, AGrantWhileTheAlertIsOpenTurnsTheRowAndTheFooter) {
  setGranted(false, false);
  PermissionsStep::bumpTick(*host);
  runUntilIdle();
  // The scripted alert handler schedules the trust grant one simulated second after the alert
  // appears. runUntilIdle then runs through that deadline, and the row turns without any bump.
  desktop().scriptNextAlert([&](Alert&) { loop().postAfter(1.0, [&] { ax().setTrusted(true); }); });
  ASSERT_TRUE(host->tap("Grant Accessibility"));
  runUntilIdle();
  ASSERT_EQ(desktop().alerts().size(), 1u);
  EXPECT_EQ(desktop().alerts()[0].message, "Accessibility permission required");
  EXPECT_EQ(desktop().alerts()[0].informativeText.substr(0, 62),
            "Flagrig brings a tagged window to the front when you click it.");
  EXPECT_EQ(stateText("Accessibility"), "Granted");
  EXPECT_EQ(footerButton()->title(), "Continue");
  // Once trust arrives, no timer deadline is left on the loop.
  EXPECT_FALSE(loop().nextDeadline()) << "no poll left";

  // The Screen Recording row: its request runs, then its alert; a dismissed alert and a later
  // grant change nothing until the app comes back to the front.
  desktop().respondToNextAlert(1001);
  int requests = server().screenCaptureRequests();
  ASSERT_TRUE(host->tap("Screen Recording"));
  runUntilIdle();
  EXPECT_EQ(server().screenCaptureRequests(), requests + 1);
  EXPECT_EQ(desktop().alerts().back().message, "Screen Recording access");
  server().setScreenCaptureAccess(true);
  runUntilIdle();
  EXPECT_EQ(stateText("Screen Recording"), "Open System Settings");
  PermissionsStep::bumpTick(*host);
  runUntilIdle();
  EXPECT_EQ(stateText("Screen Recording"), "Granted");

  // Tracked before each check (the emit throttle may fold the quick second one).
  auto events = trackedEvents();
  // events[0] comes from the Accessibility tap made while untrusted, and the first body names the
  // accessibility feature.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "permission_preflight_blocked");
  EXPECT_NE(bodies[0].find(R"("feature":"accessibility")"), std::string::npos);
}

TEST_F(PermissionsStepTest, HoverLightsOnlyAnUngrantedCard) {
  setGranted(false, true);
  PermissionsStep::bumpTick(*host);
  runUntilIdle();
  // Expects the row and its cardShape node to exist, and returns the card's shape with its
  // optional fill and stroke.
  auto fill = [&](std::string_view title) { return keyed(*row(title), "cardShape")->shape(); };
  EXPECT_DOUBLE_EQ(fill("Accessibility").fill->alphaComponent(), 0.06);
  ASSERT_TRUE(host->hover(row("Accessibility")->identity(), forms::FormHost::Hover::enter));
  runUntilIdle();
  EXPECT_DOUBLE_EQ(fill("Accessibility").fill->alphaComponent(), 0.12);
  EXPECT_DOUBLE_EQ(fill("Accessibility").stroke->alphaComponent(), 0.24);
  EXPECT_FALSE(host->hover(row("Screen Recording")->identity(), forms::FormHost::Hover::enter))
      << "granted: no hover";
  EXPECT_DOUBLE_EQ(fill("Screen Recording").stroke->alphaComponent(), 0.35);
  host->hover(row("Accessibility")->identity(), forms::FormHost::Hover::leave);
  runUntilIdle();
  EXPECT_DOUBLE_EQ(fill("Accessibility").fill->alphaComponent(), 0.06);
}

}  // namespace
}  // namespace flagrig
