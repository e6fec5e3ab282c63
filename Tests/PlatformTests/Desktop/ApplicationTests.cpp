/*
 * Tests the simulated Application: launching with a delegate and URL Apple events, activation and
 * activation policy, modal alerts and nested modal sessions on the simulated run loop and clock,
 * termination after the last window closes, and Ctrl+W closing the key window. Each test drives
 * SimDesktop, delivering URLs, scripting alerts, pressing keys and clicking. It then checks what
 * was recorded: delegate calls, posted notifications, alert responses and window state.
 * RecordingDelegate logs each callback as a label, so the order of entries shows when each event
 * arrived.
 */
#include "Platform/Desktop/Application.h"

#include <gtest/gtest.h>

#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/AppleEventManager.h"
#include "Platform/Desktop/Font.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Sim/SimKeyboardLayout.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

// The URL handler is installed inside willFinishLaunching, so a URL that arrives before launch
// shows up in `calls` only after "will finish".
struct RecordingDelegate : ApplicationDelegate {
  std::vector<std::string> calls;
  bool terminateAfterLastWindow = false;
  void applicationWillFinishLaunching(Application&) override {
    calls.push_back("will finish");
    AppleEventManager::shared().setEventHandler(
        AppleEventCode::internetEventClass, AppleEventCode::getURL,
        [this](const AppleEventDescriptor& event, AppleEventDescriptor&) {
          auto object = event.paramDescriptor(AppleEventCode::directObjectKeyword);
          // Records "url none" when the event has no direct object, or the object has no string
          // value.
          calls.push_back("url " + (object && object->stringValue() ? *object->stringValue()
                                                                    : std::string("none")));
        });
  }
  void applicationDidFinishLaunching(Application&) override { calls.push_back("did finish"); }
  bool applicationShouldHandleReopen(Application&, bool visible) override {
    calls.push_back(visible ? "reopen with windows" : "reopen without windows");
    return false;
  }
  bool applicationShouldTerminateAfterLastWindowClosed(Application&) override {
    return terminateAfterLastWindow;
  }
  void applicationWillTerminate(Application&) override { calls.push_back("will terminate"); }
};

class ApplicationTest : public testing::SimTest {
 protected:
  sim::SimDesktop& desktop() { return *sim().desktop; }
  Application& app() { return Application::shared(); }
};

TEST_F(ApplicationTest, AURLThatStartedTheApplicationReachesTheHandlerInstalledWhileLaunching) {
  auto delegate = std::make_shared<RecordingDelegate>();
  app().setDelegate(delegate);
  desktop().deliverURL("flagrig://auth/callback?code=1");
  app().finishLaunching();
  // The second call adds no delegate calls: "will finish" and "did finish" each appear once.
  app().finishLaunching();
  desktop().deliverURL("flagrig://signed-in");
  // A getURL event with no direct object reaches the handler as "url none".
  desktop().deliverAppleEvent(
      AppleEventDescriptor(AppleEventCode::internetEventClass, AppleEventCode::getURL));
  // An event nobody handles is dropped.
  desktop().deliverAppleEvent(AppleEventDescriptor(fourCharCode("aevt"), fourCharCode("oapp")));
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"will finish", "url flagrig://auth/callback?code=1",
                                      "did finish", "url flagrig://signed-in", "url none"}));
  EXPECT_TRUE(app().hasFinishedLaunching());
}

TEST_F(ApplicationTest, ActivationPostsItsNotificationsAndFollowsTheFrontmostApplication) {
  std::vector<std::string> seen;
  for (auto name :
       {Application::didBecomeActiveNotification, Application::didResignActiveNotification}) {
    env().notificationCenter->addObserver(std::string(name), nullptr, nullptr,
                                          [&](const Notification& n) { seen.push_back(n.name); });
  }
  EXPECT_FALSE(app().isActive());
  app().activate();
  // The repeat posts no second DidBecomeActive: `seen` holds one of each.
  app().activate();
  EXPECT_TRUE(app().isActive());
  EXPECT_EQ(desktop().frontmostPID(), desktop().windowServer().ownPID());
  // Making another application frontmost resigns this one and posts DidResignActive.
  desktop().activateForeignApplication(desktop().windowServer().launchApplication("Safari"));
  EXPECT_FALSE(app().isActive());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"ApplicationDidBecomeActive", "ApplicationDidResignActive"}));

  app().setActivationPolicy(ActivationPolicy::accessory);
  // Setting the same policy twice records one change.
  app().setActivationPolicy(ActivationPolicy::accessory);
  app().setActivationPolicy(ActivationPolicy::regular);
  EXPECT_EQ(
      desktop().activationPolicyChanges(),
      (std::vector<ActivationPolicy>{ActivationPolicy::accessory, ActivationPolicy::regular}));
}

TEST_F(ApplicationTest, ACommonModeTimerFiresDuringAnAlertAndCanAbortIt) {
  app().activate();
  int commonTicks = 0, defaultTicks = 0;
  // A two-second repeating timer in the common modes. It fires inside the alert's modal loop at 2
  // and 4 seconds and aborts the alert on the second tick.
  auto poll = loop().scheduleTimer(
      2.0, TimerKind::repeating,
      [&](Timer& timer) {
        if (++commonTicks == 2) {
          timer.invalidate();
          app().abortModal();
        }
      },
      RunLoopModes::common());
  // A one-second timer in the default mode only. Its count stays 0 while the alert runs, since the
  // modal loop does not run that mode.
  auto other = loop().scheduleTimer(1.0, TimerKind::repeating, [&](Timer&) { ++defaultTicks; });

  Alert alert;
  alert.setAlertStyle(AlertStyle::informational);
  alert.setMessageText("Accessibility permission required");
  alert.addButton("Open System Settings");
  alert.addButton("Cancel");
  // A no-op script: the user does nothing, and runModal does not throw as an unscripted alert does
  // (see the end of the next test).
  desktop().scriptNextAlert([](Alert&) {});  // the user does nothing
  double started = toSeconds(clock().uptime());
  long response = alert.runModal();

  EXPECT_EQ(response, ModalResponse::abort);
  EXPECT_EQ(commonTicks, 2);
  EXPECT_EQ(defaultTicks, 0);
  // Exactly the two timer periods passed on the simulated clock before the abort.
  EXPECT_DOUBLE_EQ(toSeconds(clock().uptime()) - started, 4.0);
  EXPECT_FALSE(alert.window()->isVisible());
  ASSERT_EQ(desktop().alerts().size(), 1u);
  EXPECT_EQ(desktop().alerts()[0].buttons,
            (std::vector<std::string>{"Open System Settings", "Cancel"}));
  EXPECT_EQ(desktop().alerts()[0].response, ModalResponse::abort);
  // Back in the default mode the other timer fires once for the ticks it missed, then on time.
  runUntilIdle();
  EXPECT_EQ(defaultTicks, 1);
  advance(1.0);
  EXPECT_EQ(defaultTicks, 2);
  other->invalidate();
}

TEST_F(ApplicationTest, AlertsAnswerWithTheirButtonsAndBlockOtherWindows) {
  app().activate();
  int clicksBehind = 0;
  // A button covering the whole screen behind the alert; any click reaching it would raise
  // clicksBehind.
  auto behind = std::make_shared<Window>(Rect(0, 0, 1440, 900), StyleMask::titled);
  auto button = Button::withTitle("Behind", [&](Control&) { ++clicksBehind; });
  button->setFrame(Rect(0, 0, 1440, 900));
  behind->contentView()->addSubview(button);
  behind->makeKeyAndOrderFront();

  // Each case prepares what the user does once the alert is up.
  struct Case {
    const char* how;
    std::function<void()> prepare;
    long expected;
  };
  // The action is posted to the run loop, so it runs inside the alert's modal session rather than
  // in the script callback.
  auto whileRunning = [&](std::function<void(Alert&)> act) {
    desktop().scriptNextAlert(
        [&, act](Alert& alert) { loop().post([&alert, act] { act(alert); }); });
  };
  // Response codes: 1000 is the first button, 1001 the second. Return answers 1000; Esc and the
  // click on the second button answer 1001.
  const Case cases[] = {
      {"second button", [&] { desktop().respondToNextAlert(1001); }, 1001},
      {"Return", [&] { whileRunning([&](Alert&) { desktop().pressKey(KeyCode::returnKey); }); },
       1000},
      {"Esc", [&] { whileRunning([&](Alert&) { desktop().pressKey(KeyCode::escape); }); }, 1001},
      {"clicks",
       [&] {
         whileRunning([&](Alert& alert) {
           desktop().click({5, 5});  // behind the alert: blocked
           // The button's frame in window coordinates is offset by the window's content origin to
           // give the screen point for the click.
           Rect frame = alert.buttons()[1]->convertToWindow(alert.buttons()[1]->bounds());
           Rect content = alert.window()->contentRect();
           desktop().click({content.x() + frame.midX(), content.y() + frame.midY()});
         });
       },
       1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Alert alert;
    alert.setMessageText("Flagrig hotkey conflict");
    alert.addButton("Open Settings");
    alert.addButton("Cancel");
    c.prepare();
    EXPECT_EQ(alert.runModal(), c.expected);
  }
  EXPECT_EQ(clicksBehind, 0);
  EXPECT_EQ(app().modalWindow(), nullptr);

  // Nobody said what the user does: the test hears of it instead of waiting for ever.
  Alert unexpected;
  unexpected.setMessageText("Move Flagrig to Applications");
  // With nothing scripted, runModal throws ProgrammingError. The alert is still recorded, with no
  // response.
  EXPECT_THROW(unexpected.runModal(), ProgrammingError);
  EXPECT_EQ(desktop().alerts().back().message, "Move Flagrig to Applications");
  EXPECT_FALSE(desktop().alerts().back().response);
}

// A window's session can be ended wherever it stands among nested ones (its window destroyed
// under another's): the one above keeps running and keeps the input; once it ends, the lower
// returns its own code at once.
TEST_F(ApplicationTest, ASessionEndedUnderAnotherReturnsItsCodeOnceTheUpperOneEnds) {
  app().activate();
  auto lower = std::make_shared<Window>(Rect(0, 0, 300, 100), StyleMask::titled);
  auto upper = std::make_shared<Window>(Rect(0, 0, 300, 100), StyleMask::titled);
  std::vector<std::string> events;
  // Three nested posts. The outer one runs the lower session. The next runs inside it and starts
  // the upper session. The third runs inside the upper one and ends the lower session early.
  loop().post([&] {
    loop().post([&] {
      loop().post([&] {
        // Stopping the lower session while the upper runs returns true, but the upper keeps the
        // input.
        EXPECT_TRUE(app().stopModal(*lower, ModalResponse::abort));
        loop().post([&] {
          events.push_back(app().modalWindow() == upper ? "upper still runs" : "upper ended");
          // Ending the upper session returns 1000 from its runModal. The lower, already stopped,
          // then returns -1001 (abort) at once, as the events list shows.
          app().stopModal(ModalResponse::firstButton);
        });
      });
      events.push_back("upper " + std::to_string(app().runModal(*upper)));
    });
    events.push_back("lower " + std::to_string(app().runModal(*lower)));
  });
  runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"upper still runs", "upper 1000", "lower -1001"}));
  EXPECT_EQ(app().modalWindow(), nullptr);
  // Once both sessions have returned, nothing is running for the lower window, so stopModal
  // reports false.
  EXPECT_FALSE(app().stopModal(*lower, ModalResponse::abort)) << "no session runs for it";
  EXPECT_THROW(loop().endNested(1, 0), ProgrammingError);
}

TEST_F(ApplicationTest, ALongInformativeTextWrapsInsteadOfBeingCutOff) {
  // Returns the content height of an alert that carries the given informative text; the scripted
  // response lets runModal return.
  auto heightFor = [&](const std::string& text) {
    Alert alert;
    alert.setMessageText("Remove every tag?");
    alert.setInformativeText(text);
    alert.addButton("OK");
    desktop().respondToNextAlert(ModalResponse::firstButton);
    EXPECT_EQ(alert.runModal(), ModalResponse::firstButton);
    return alert.window()->contentRect().height();
  };
  double oneLine = heightFor("Short.");
  std::string paragraph;
  // Twelve copies of a 52-character sentence, about 624 characters.
  for (int i = 0; i < 12; ++i) paragraph += "Another application is already using the shortcut. ";
  double wrapped = heightFor(paragraph);
  // Twelve sentences of about 50 characters at 11 points cannot fit on one 380-point line.
  EXPECT_GE(wrapped - oneLine, 5 * Font::systemFont(11).lineHeight());
}

TEST_F(ApplicationTest, ClosingTheLastWindowTerminatesOnlyWhenTheDelegateSaysSo) {
  auto delegate = std::make_shared<RecordingDelegate>();
  app().setDelegate(delegate);
  auto first = std::make_shared<Window>(Rect(0, 0, 100, 100), StyleMask::titled);
  auto second = std::make_shared<Window>(Rect(0, 0, 100, 100), StyleMask::titled);
  first->orderFront();
  second->orderFront();
  // With the delegate flag still false, closing both windows does not terminate, and `calls` gets
  // no entry.
  first->close();
  second->close();
  runUntilIdle();
  EXPECT_FALSE(desktop().hasTerminated());

  delegate->terminateAfterLastWindow = true;
  first->orderFront();
  // With `first` visible this records "reopen with windows"; after the close below the same call
  // records "reopen without windows".
  desktop().reopenApplication();
  first->close();
  desktop().reopenApplication();
  runUntilIdle();
  // "will terminate" comes after the second reopen, so termination runs later from the run loop,
  // not inside close().
  EXPECT_TRUE(desktop().hasTerminated());
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"reopen with windows", "reopen without windows",
                                      "will terminate"}));
}

// Ctrl+W is the close button of the key window: the delegate is asked, a refusal keeps the
// window, a monitor that takes the key (a shortcut recorder) keeps it, and neither another
// combination, a held key's repeats nor a window without a close button closes anything.
TEST_F(ApplicationTest, CtrlWClosesTheKeyWindowAsItsCloseButtonDoes) {
  // Counts how often the window is asked to close and how often it does close; `allow` sets the
  // answer.
  struct Asked : WindowDelegate {
    int asked = 0, closed = 0;
    bool allow = true;
    bool windowShouldClose(Window&) override {
      ++asked;
      return allow;
    }
    void windowWillClose(Window&) override { ++closed; }
  };
  // The key code is taken from the simulated keyboard layout for 'w' rather than written out.
  const std::uint16_t w = sim::SimKeyboardLayout::keyStrokeFor('w')->keyCode;
  auto delegate = std::make_shared<Asked>();
  auto window =
      std::make_shared<Window>(Rect(100, 100, 300, 200), StyleMask::titled | StyleMask::closable);
  // Not released on close, so the same window can be brought back with makeKeyAndOrderFront in
  // each case.
  window->setReleasedWhenClosed(false);
  window->setDelegate(delegate);
  auto fixed = std::make_shared<Window>(Rect(500, 100, 300, 200), StyleMask::titled);
  app().activate();

  struct Case {
    const char* how;
    std::function<void()> press;
    int asked, closed;
  };
  // A hand-built Ctrl+W key-down aimed at the window and flagged as a repeat; the case expects it
  // to close nothing.
  auto repeated = [&] {
    Event e = Event::key(EventType::keyDown, w, ModifierFlag::control, "\x17");
    e.charactersIgnoringModifiers = "w";
    e.windowNumber = window->windowNumber();
    e.isARepeat = true;
    app().sendEvent(e);
  };
  std::shared_ptr<EventMonitor> recorder;
  const Case cases[] = {
      {"Ctrl+W", [&] { desktop().pressKey(w, ModifierFlag::control); }, 1, 1},
      {"Ctrl+Shift+W", [&] { desktop().pressKey(w, ModifierFlag::control | ModifierFlag::shift); },
       0, 0},
      {"Super+W", [&] { desktop().pressKey(w, ModifierFlag::command); }, 0, 0},
      {"a repeat", repeated, 0, 0},
      {"refused",
       [&] {
         delegate->allow = false;
         desktop().pressKey(w, ModifierFlag::control);
         delegate->allow = true;
       },
       1, 0},
      {"taken by a monitor",
       [&] {
         // A local monitor that returns no event takes the key, so the close path never sees it.
         recorder = app().addLocalMonitor(eventMaskFor(EventType::keyDown),
                                          [](const Event&) -> std::optional<Event> { return {}; });
         desktop().pressKey(w, ModifierFlag::control);
         app().removeMonitor(recorder);
       },
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Counters are reset, and the window is made key again, because an earlier case may have
    // closed it.
    delegate->asked = delegate->closed = 0;
    window->makeKeyAndOrderFront();
    c.press();
    runUntilIdle();
    EXPECT_EQ(delegate->asked, c.asked);
    EXPECT_EQ(delegate->closed, c.closed);
    // The window is visible exactly when it was not closed in this case.
    EXPECT_EQ(window->isVisible(), c.closed == 0);
  }

  // `fixed` has no closable style, so Ctrl+W leaves it open even as the key window.
  fixed->makeKeyAndOrderFront();
  desktop().pressKey(w, ModifierFlag::control);
  EXPECT_TRUE(fixed->isVisible()) << "a window without a close button";
}

}  // namespace
}  // namespace platform
