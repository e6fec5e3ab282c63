// The first-run flow's window: geometry, opening, re-targeting, closing and completing.
#include <gtest/gtest.h>

#include "../Shell/ShellTest.h"
#include "Flagrig/Onboarding/LoginFirstFlowWindowController.h"
#include "Flagrig/Onboarding/NetworkReachabilityService.h"
#include "Flagrig/Shell/AppIcon.h"
#include "Flagrig/Shell/AppStartup.h"
#include "Flagrig/Shell/BrandMark.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Sim/SimKeyboardLayout.h"

namespace flagrig::testing {
namespace {

using platform::env;
using platform::Rect;
using platform::Screen;
using platform::Size;
using platform::Window;
namespace forms = platform::forms;

class LoginFirstFlowWindowTest : public ShellTest {
 protected:
  // Runs after the base set-up, so installing the flow controller and trusting accessibility act
  // on this test's fresh simulated desktop; with trust granted the flow never waits on the
  // permissions alert unless a test clears it.
  void SetUp() override {
    ShellTest::SetUp();
    LoginFirstFlowWindowController::install();
    ax().setTrusted(true);
  }
  // The delegate's flow window, opened at `step`.
  LoginFirstFlowWindowController& open(LoginFirstStep step) {
    // The delegate is launched only on the first call and then kept, so a later call presents into
    // the same delegate and so re-targets its existing flow window instead of launching again.
    if (!delegate) {
      delegate = launch();
      // Clearing the log drops the calls made by the launch route itself, so `log->count` and
      // `calls()` later see only what the flow caused.
      log->calls.clear();  // the launch route's own screens
    }
    delegate->presentLoginFirstFlow(step);
    runUntilIdle();
    // The downcast is unchecked: it holds only while the delegate's flow object really is a
    // LoginFirstFlowWindowController, which the `install` call in set-up is relied on for.
    return static_cast<LoginFirstFlowWindowController&>(*delegate->loginFirstFlow());
  }
  // Null until the first `open`, then shared by every later `open` in the same test.
  std::shared_ptr<AppDelegate> delegate;
};

// Worked cases: a 500x400 visible frame gives 460x368, which is 92% of each side, while 1440x875
// leaves the content at its own 520x640. A zero or negative side of the visible frame, or no
// screen at all, falls back to 520x640.
TEST(LoginFirstFlowGeometryTest, TheContentTakesAShareOfTheVisibleFrameUpToItsOwnSize) {
  struct Case {
    Rect visible;
    Size content;
  };
  const Case cases[] = {
      {{0, 0, 1440, 875}, {520, 640}},
      {{0, 0, 500, 400}, {460, 368}},
      {{0, 0, 0, 400}, {520, 640}},    // an empty visible frame
      {{0, 0, 500, -10}, {520, 640}},  // a broken one
  };
  for (const auto& c : cases) {
    Screen screen(c.visible, c.visible);
    EXPECT_EQ(LoginFirstFlowWindowController::preferredContentSize(&screen), c.content)
        << c.visible.width() << "x" << c.visible.height();
  }
  EXPECT_EQ(LoginFirstFlowWindowController::preferredContentSize(nullptr), (Size{520, 640}));
}

class LoginFirstFlowCentringTest : public platform::testing::SimTest {};

TEST_F(LoginFirstFlowCentringTest, TheFrameIsCentredAndKeptInsideTheVisibleFrame) {
  // Built with the controller's own style mask, so the measured title bar matches the flow
  // window's.
  Window window(Rect(0, 0, 100, 100), LoginFirstFlowWindowController::styleMask);
  // The window was created from a 100x100 rectangle, so any frame height above 100 is the title
  // bar that `centeredFrame` adds to the content height.
  const double bar = window.frame().height() - 100;  // the title bar
  struct Case {
    const char* what;
    Rect visible;
    Size content;
    double x, y;
  };
  // Worked cases: centred x is (500 - 460) / 2 = 20. Content wider than the screen is pinned to
  // the visible left edge (10), and a frame taller than the screen to its bottom edge (30, with x
  // = (1440 - 520) / 2 = 460). (1001 - 520) / 2 = 240.5 rounds to 241, and from an origin of -1001
  // it gives -760.5, which rounds to -761.
  const Case cases[] = {
      {"centred", {0, 0, 500, 400}, {460, 368}, 20, std::round(200 - (368 + bar) / 2)},
      {"wider than the screen: left edge",
       {10, 0, 400, 875},
       {520, 640},
       10,
       std::round(437.5 - (640 + bar) / 2)},
      {"higher than the screen: bottom edge", {0, 30, 1440, 300}, {520, 640}, 460, 30},
      {"halves round away from zero",
       {0, 0, 1001, 2000},
       {520, 640},
       241,
       std::round(1000 - (640 + bar) / 2)},
      {"also below zero",
       {-1001, 0, 1001, 2000},
       {520, 640},
       -761,
       std::round(1000 - (640 + bar) / 2)},
  };
  for (const auto& c : cases) {
    Screen screen(c.visible, c.visible);
    Rect frame = LoginFirstFlowWindowController::centeredFrame(c.content, screen, window);
    EXPECT_EQ(frame.origin.x, c.x) << c.what;
    EXPECT_EQ(frame.origin.y, c.y) << c.what;
    // Only the height grows by the title bar; the width stays the content width.
    EXPECT_EQ(frame.size, (Size{c.content.width, c.content.height + bar})) << c.what;
  }
}

TEST_F(LoginFirstFlowWindowTest, OpensDarkTitledAndCentredAtItsStepWithTheThreeProviders) {
  auto& flow = open(LoginFirstStep::signIn);
  auto window = flow.window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Sign in to Flagrig");
  EXPECT_EQ(window->styleMask(), platform::StyleMask::titled | platform::StyleMask::closable |
                                     platform::StyleMask::resizable);
  // The window object outlives a close, so the test's pointer to it stays usable after
  // `performClose` in later tests.
  EXPECT_FALSE(window->isReleasedWhenClosed());
  EXPECT_EQ(window->contentRect().size, (Size{520, 640}));
  EXPECT_EQ(window->contentMinSize(), (Size{520, 640}));
  const Rect visible = Screen::main()->visibleFrame();
  // Half a point of slack, because the centred origin is rounded to whole points.
  EXPECT_NEAR(window->frame().midX(), visible.midX(), 0.5);
  EXPECT_NEAR(window->frame().midY(), visible.midY(), 0.5);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  // The app is a regular app while the flow is open; closing the flow returns it to accessory, as
  // the closing test checks.
  EXPECT_EQ(app().activationPolicy(), platform::ActivationPolicy::regular);

  const auto& host = *flow.host();
  EXPECT_EQ(host.tree().colorScheme(), forms::ColorScheme::dark);
  for (const char* title : {"Sign in with Apple", "Sign in with Google", "Continue with email"})
    EXPECT_TRUE(host.find(forms::NodeKind::button, title)) << title;
  auto events = trackedEvents();
  // A single opening reports the start exactly once.
  EXPECT_EQ(std::count(events.begin(), events.end(), "onboarding_started"), 1);
}

// Without the brand's artwork (this build ships none) the sign-in step shows the application's
// own icon.
TEST_F(LoginFirstFlowWindowTest, TheSignInStepShowsTheApplicationsIconWithoutBrandArtwork) {
  // A precondition: with brand artwork present the step would show that instead, and this test
  // would not apply.
  ASSERT_FALSE(BrandMark::nsImage());
  app().setApplicationIconImage(AppIcon::image());
  auto& flow = open(LoginFirstStep::signIn);
  ASSERT_TRUE(AppIcon::image());
  bool shown = false;
  // Matched by image identity against `AppIcon::image()`, not by node title.
  for (const auto* node : flow.host()->findAll(forms::NodeKind::image))
    shown = shown || node->image() == AppIcon::image();
  EXPECT_TRUE(shown);
}

TEST_F(LoginFirstFlowWindowTest, AskingAgainMovesTheOpenWindowToTheStepAndClearsAStaleError) {
  auto& flow = open(LoginFirstStep::signIn);
  auto window = flow.window();
  auto model = flow.model();
  model->setErrorMessage("Sign-in failed. Try again.");
  // The same step keeps the message.
  delegate->presentLoginFirstFlow(LoginFirstStep::signIn);
  runUntilIdle();
  EXPECT_EQ(model->errorMessage(), "Sign-in failed. Try again.");

  // A second window is made key first, so the check further down proves that re-presenting brings
  // the flow window back to key.
  auto other = std::make_shared<Window>(Rect(0, 0, 200, 200), platform::StyleMask::titled);
  other->makeKeyAndOrderFront();
  delegate->presentLoginFirstFlow(LoginFirstStep::permissions);
  runUntilIdle();
  EXPECT_EQ(flow.window(), window) << "a second window was made";
  EXPECT_EQ(flow.model(), model);
  EXPECT_EQ(model->step(), LoginFirstStep::permissions);
  EXPECT_FALSE(model->errorMessage());
  EXPECT_EQ(window->title(), "Set up Flagrig");
  EXPECT_TRUE(window->isKeyWindow());
  auto events = trackedEvents();
  // Re-targeting an open window counts as no new start.
  EXPECT_EQ(std::count(events.begin(), events.end(), "onboarding_started"), 1);
}

TEST_F(LoginFirstFlowWindowTest, ClosingEndsTheFlowAndLeavesNothingBehind) {
  auto& flow = open(LoginFirstStep::signIn);
  std::weak_ptr<LoginFirstFlowView> view = flow.view();
  std::weak_ptr<forms::FormHost> host = flow.host();
  std::weak_ptr<LoginFirstFlowModel> model = flow.model();
  // One reachability observer is registered while the flow is open; closing must remove it.
  ASSERT_EQ(NetworkReachabilityService::shared().observerCount(), 1u);
  flow.window()->performClose();
  runUntilIdle();
  // Five seconds is well past the post-completion demo delay, so a late "tagDemo.present" would
  // show up here.
  advance(5);
  EXPECT_FALSE(flow.window());
  EXPECT_TRUE(view.expired());
  EXPECT_TRUE(host.expired());
  EXPECT_TRUE(model.expired());
  EXPECT_EQ(NetworkReachabilityService::shared().observerCount(), 0u);
  // A close is no completion: the completion flag stays unset.
  EXPECT_FALSE(env().defaults->object(LoginFirstFlowWindowController::onboardingCompleteKey));
  EXPECT_EQ(log->count("tagDemo.present"), 0);
  EXPECT_EQ(app().activationPolicy(), platform::ActivationPolicy::accessory);

  // A later request starts afresh at the step asked for.
  open(LoginFirstStep::permissions);
  ASSERT_TRUE(flow.window());
  EXPECT_EQ(flow.model()->step(), LoginFirstStep::permissions);
  EXPECT_EQ(flow.window()->title(), "Set up Flagrig");

  // Ctrl+W closes it the same way.
  desktop().pressKey(platform::sim::SimKeyboardLayout::keyStrokeFor('w')->keyCode,
                     platform::ModifierFlag::control);
  runUntilIdle();
  EXPECT_FALSE(flow.window());
  EXPECT_EQ(NetworkReachabilityService::shared().observerCount(), 0u);
  EXPECT_FALSE(env().defaults->object(LoginFirstFlowWindowController::onboardingCompleteKey));
}

TEST_F(LoginFirstFlowWindowTest, CompletingRecordsItClosesTheWindowAndOpensTheDemoAfterThePause) {
  // Flags of the wrong type: neither may crash the route or survive the completion.
  env().defaults->set(LoginFirstFlowWindowController::onboardingCompleteKey,
                      platform::Value("later"));
  env().defaults->set(AppDelegate::tagDemoCompleteKey,
                      platform::Value(platform::Value::Dictionary{{"done", platform::Value(1)}}));
  auto& flow = open(LoginFirstStep::consentConfirm);
  auto window = flow.window();
  // Cleared so that `calls()` below holds only what the completion triggers.
  log->calls.clear();
  auto view = flow.view();
  view->routePostAuth();
  // The second route call must not complete the flow again or schedule a second demo.
  view->routePostAuth();  // consent's Continue pressed twice
  runUntilIdle();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(flow.window());
  EXPECT_EQ(env().defaults->object(LoginFirstFlowWindowController::onboardingCompleteKey),
            platform::Value(true));
  // Worked timing: nothing at 0.44 s and the demo at 0.46 s puts the delay after completion
  // between those two times.
  advance(0.44);
  EXPECT_EQ(log->count("tagDemo.present"), 0);
  advance(0.02);
  EXPECT_EQ(calls(), std::vector<std::string>{"tagDemo.present"});
  advance(5);
  EXPECT_EQ(calls(), std::vector<std::string>{"tagDemo.present"}) << "completed twice";
}

TEST_F(LoginFirstFlowWindowTest, AWindowClosedInTheMiddleOfASignInStaysClosed) {
  auto& flow = open(LoginFirstStep::signIn);
  auto window = flow.window();
  ASSERT_TRUE(flow.host()->tap("Sign in with Apple"));
  runUntilIdle();
  ASSERT_EQ(sim().appleID->requests().size(), 1u);
  // The native sheet is anchored to the flow window.
  EXPECT_EQ(sim().appleID->requests().front().anchor, window) << "anchored to the flow window";
  window->performClose();
  runUntilIdle();
  // The sheet fails after all; the browser road finds no account service attached.
  ASSERT_TRUE(sim().appleID->fail(platform::AuthorizationError::Code::failed, "gone"));
  runUntilIdle();
  advance(5);
  EXPECT_FALSE(flow.window());
  // Every app window is hidden, so the fallback brought nothing back on screen.
  for (const auto& w : app().windows()) EXPECT_FALSE(w->isVisible()) << w->title();
  EXPECT_FALSE(env().defaults->object(LoginFirstFlowWindowController::onboardingCompleteKey));
  EXPECT_EQ(log->count("tagDemo.present"), 0);
}

TEST_F(LoginFirstFlowWindowTest, ANewStepRetitlesAndResizesTheWindowForItsScreen) {
  auto& flow = open(LoginFirstStep::signIn);
  auto window = flow.window();
  // The window is resized by hand first, so a content size of 520x640 afterwards proves the step
  // change resized and recentred it.
  window->setFrame(Rect(0, 0, 700, 800));
  flow.model()->setStep(LoginFirstStep::consentConfirm);
  runUntilIdle();
  EXPECT_EQ(window->title(), "Finish creating your account");
  EXPECT_EQ(window->contentRect().size, (Size{520, 640}));
  const Rect visible = Screen::main()->visibleFrame();
  EXPECT_NEAR(window->frame().midX(), visible.midX(), 0.5);
}

TEST_F(LoginFirstFlowWindowTest, TheReviewRunShowsTheFlowAndEndsWhenItCloses) {
  auto fields = env().processInfo->fields();
  // The "--show-onboarding" argument makes startup open the flow directly.
  fields.arguments = {"/opt/flagrig/bin/flagrig", "--show-onboarding"};
  env().processInfo->setFields(fields);
  // Startup services are replaced by no-ops, so no crash capture, telemetry or region probe runs
  // inside the test.
  struct NoCrashCapture : AppStartup::Services {
    void installCrashCapture() override {}
    void configureErrorTelemetry(const AppStartup::TelemetrySettings&) override {}
    void startErrorTelemetry() override {}
    void startRegionProbe(const platform::URL&) override {}
  } quiet;
  auto review = AppStartup::prepare(quiet);
  app().finishLaunching();
  runUntilIdle();
  auto window = app().keyWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Sign in to Flagrig");
  window->performClose();
  runUntilIdle();
  // In this run, closing the flow window ends the process.
  EXPECT_TRUE(desktop().hasTerminated());
}

}  // namespace
}  // namespace flagrig::testing
