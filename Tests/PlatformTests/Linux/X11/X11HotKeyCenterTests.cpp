/*
 * Checks the X11 hot key center against a live X desktop. The fixture builds a center on the test
 * connection and installs a handler that records the id of each hot-key press in pressed_. Each
 * test registers combinations, presses keys through xdotool and waits for the count of recorded
 * presses. Other clients' grabs are made with raw xcb requests, and the last test drives the
 * center from a real run loop that is waiting on replies.
 */
#include <xcb/xcb.h>

#include <cstdlib>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/X11/X11HotKeyCenter.h"
#include "X11DesktopTest.h"

namespace platform::testing {
namespace {

using linuxbackend::X11HotKeyCenter;

// The platform key code that keysymForKeyCode maps to the backquote keysym, as the mapping test
// checks.
constexpr std::uint32_t backquote = 50;
// Platform modifier bits; xModifiers turns them into the X control and shift masks.
constexpr std::uint32_t controlShift = HotKeyModifier::control | HotKeyModifier::shift;

class X11HotKeyTest : public X11DesktopTest {
 protected:
  void SetUp() override {
    X11DesktopTest::SetUp();
    // With no X server the base class skips the test, so no center is built on a connection that
    // is not there.
    if (IsSkipped()) return;
    hotKeys_ = std::make_unique<X11HotKeyCenter>(connection_);
    hotKeys_->installEventHandler(
        hotKeys_->applicationEventTarget(),
        {{HotKeyEventKind::keyboardClass, HotKeyEventKind::hotKeyPressed}},
        [this](const HotKeyEvent& e) {
          pressed_.push_back(e.hotKeyID.id);
          return HotKeyStatus::noErr;
        });
  }
  void TearDown() override {
    // The center goes before the base class tears down the desktop it was built on.
    hotKeys_.reset();
    // Put the lock keys back the way the next test expects them.
    for (auto key : lockedKeys_) xdotool({"key", key});
    X11DesktopTest::TearDown();
  }
  // Presses keys and waits until the handler saw `count` presses in all.
  bool pressAndWait(std::vector<std::string> keys, std::size_t count) {
    keys.insert(keys.begin(), "key");
    if (!xdotool(keys)) return false;
    // The count is cumulative, so this returns at once when it is already reached; a press that
    // must not be delivered is caught only by a later check of pressed_.
    return waitUntil([&] { return pressed_.size() >= count; });
  }
  // A grab by another client, as another application holds a shortcut.
  bool grabElsewhere(linuxbackend::X11Connection& other, std::uint32_t keysym, std::uint16_t mods) {
    auto* c = other.raw();
    // Asks for every key code from min_keycode to max_keycode; for a range of 8 to 255 that is 248
    // codes.
    auto* mapping = xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, xcb_get_setup(c)->min_keycode,
                                 xcb_get_setup(c)->max_keycode - xcb_get_setup(c)->min_keycode + 1),
        nullptr);
    xcb_keycode_t keycode = 0;
    auto* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    int per = mapping->keysyms_per_keycode;
    // The keysyms come in rows of keysyms_per_keycode per key code, so index i belongs to
    // min_keycode + i / per; with per = 7, i = 15 is min_keycode + 2.
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping); ++i) {
      if (syms[i] == keysym) {
        keycode = static_cast<xcb_keycode_t>(xcb_get_setup(c)->min_keycode + i / per);
        break;
      }
    }
    // xcb replies are allocated for the caller, who frees them.
    std::free(mapping);
    // A checked request plus xcb_request_check turns the asynchronous grab error (BadAccess when
    // another client holds the grab) into a returned error.
    auto* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, other.root(), mods, keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = error == nullptr;
    std::free(error);
    return ok;
  }

  std::unique_ptr<X11HotKeyCenter> hotKeys_;
  // Hot key ids in the order the handler saw them.
  std::vector<std::uint32_t> pressed_;
  std::vector<std::string> lockedKeys_;
};

TEST_F(X11HotKeyTest, DeliversTheGrabbedCombinationWithOrWithoutLockKeys) {
  EventHotKeyRef ref;
  ASSERT_EQ(hotKeys_->registerEventHotKey(backquote, controlShift, {0x464c4752, 1},
                                          hotKeys_->applicationEventTarget(), 0, ref),
            HotKeyStatus::noErr);
  EXPECT_TRUE(ref);
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave"}, 1));

  // Caps Lock and Num Lock on: still the same hot key.
  ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
  lockedKeys_.push_back("Caps_Lock");
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave"}, 2));
  ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
  lockedKeys_.push_back("Num_Lock");
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave"}, 3));

  // Other modifiers are another combination; registering ours twice is refused.
  EXPECT_TRUE(xdotool({"key", "ctrl+grave"}));
  EventHotKeyRef twice;
  EXPECT_EQ(hotKeys_->registerEventHotKey(backquote, controlShift, {0x464c4752, 2},
                                          hotKeys_->applicationEventTarget(), 0, twice),
            HotKeyStatus::eventHotKeyExistsErr);
  // A refused registration leaves the reference empty.
  EXPECT_FALSE(twice);

  // Unregistered: no more presses; the reference is then unknown.
  EXPECT_EQ(hotKeys_->unregisterEventHotKey(ref), HotKeyStatus::noErr);
  EXPECT_EQ(hotKeys_->unregisterEventHotKey(ref), HotKeyStatus::eventHotKeyInvalidErr);
  // Neither combination is registered now, so the count stays at 3.
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave", "ctrl+shift+a"}, 3));
  EventHotKeyRef a;
  // Key code 0 maps to the 'a' keysym, so this registers ctrl+shift+a.
  ASSERT_EQ(hotKeys_->registerEventHotKey(0, controlShift, {0x464c4752, 7},
                                          hotKeys_->applicationEventTarget(), 0, a),
            HotKeyStatus::noErr);
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave", "ctrl+shift+a"}, 4));
  // Three presses of id 1, then the ctrl+shift+a press with id 7; the unregistered presses added
  // nothing.
  EXPECT_EQ(pressed_, (std::vector<std::uint32_t>{1, 1, 1, 7}));
}

TEST_F(X11HotKeyTest, ACombinationAnotherClientHoldsIsTakenAndNothingStaysGrabbed) {
  auto other = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(other);
  // The other client holds only one lock variant: the variants we grabbed before it must go.
  std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK;
  // For printable ASCII the X keysym equals the character code.
  ASSERT_TRUE(grabElsewhere(*other, '`', mods));
  EventHotKeyRef ref;
  EXPECT_EQ(hotKeys_->registerEventHotKey(backquote, controlShift, {1, 1},
                                          hotKeys_->applicationEventTarget(), 0, ref),
            HotKeyStatus::eventHotKeyExistsErr);
  EXPECT_FALSE(ref);
  auto third = linuxbackend::X11Connection::open(desktop().display());
  ASSERT_TRUE(third);
  // This grab succeeds only if the center released the variants it grabbed before the failed
  // registration.
  EXPECT_TRUE(grabElsewhere(*third, '`', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

  // A key without a symbol on the platform, and another target.
  EXPECT_EQ(
      hotKeys_->registerEventHotKey(52, 0, {1, 1}, hotKeys_->applicationEventTarget(), 0, ref),
      HotKeyStatus::eventHotKeyInvalidErr);
  // A target other than the application's target is rejected with paramErr.
  EXPECT_EQ(hotKeys_->registerEventHotKey(0, 0, {1, 1}, EventTarget{9}, 0, ref),
            HotKeyStatus::paramErr);
}

TEST_F(X11HotKeyTest, GrabsAgainWhenTheKeyboardMappingChanges) {
  EventHotKeyRef ref;
  ASSERT_EQ(hotKeys_->registerEventHotKey(backquote, controlShift, {1, 3},
                                          hotKeys_->applicationEventTarget(), 0, ref),
            HotKeyStatus::noErr);
  // The backquote moves to a spare key code.
  ASSERT_EQ(desktop().run({"xmodmap", "-e", "keycode 49 = NoSymbol", "-e", "keycode 200 = grave"}),
            0);
  // The mapping change reaches us as an event; take it before pressing.
  connection().sync();
  // The sync makes sure the mapping notification has arrived, and dispatching lets the center grab
  // again before xdotool presses.
  connection().dispatchPendingEvents();
  EXPECT_TRUE(pressAndWait({"ctrl+shift+grave"}, 1));
  // Restores the mapping for later tests; the result is not checked.
  desktop().run({"xmodmap", "-e", "keycode 200 = NoSymbol", "-e", "keycode 49 = grave asciitilde"});
}

TEST(X11HotKeyMapping, MapsThePlatformKeyCodesAndModifiers) {
  using linuxbackend::X11HotKeyCenter;
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(50), std::uint32_t{'`'});
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(0), std::uint32_t{'a'});
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(53), std::uint32_t{0xff1b});
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(122), std::uint32_t{0xffbe});  // F1
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(111), std::uint32_t{0xffc9});  // F12
  EXPECT_EQ(X11HotKeyCenter::keysymForKeyCode(126), std::uint32_t{0xff52});  // Up
  // Caps Lock and out-of-range codes give no keysym.
  EXPECT_FALSE(X11HotKeyCenter::keysymForKeyCode(57));                       // Caps Lock
  EXPECT_FALSE(X11HotKeyCenter::keysymForKeyCode(1000));
  // Option becomes Mod1 and command becomes Mod4, and the unknown 0x8000 bit is dropped.
  EXPECT_EQ(X11HotKeyCenter::xModifiers(HotKeyModifier::control | HotKeyModifier::shift |
                                        HotKeyModifier::option | HotKeyModifier::command | 0x8000),
            XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

// The real main loop on the system clock: the connection is one of its read sources.
TEST(X11HotKeyOnTheMainLoop, APressThatArrivedWhileWaitingForAReplyIsStillDelivered) {
  std::string reason;
  auto desktop = XvfbDesktop::start(reason);
  if (!desktop) GTEST_SKIP() << "no X server: " << reason;
  auto environment = std::make_shared<Environment>();
  environment->clock = std::make_shared<SystemClock>();
  environment->mainLoop = std::make_shared<RunLoop>(environment->clock);
  // installEnvironment returns the environment it replaced, which is put back at the end.
  auto previous = installEnvironment(environment);
  {
    auto connection = linuxbackend::X11Connection::open(desktop->display());
    ASSERT_TRUE(connection);
    linuxbackend::X11WindowServer server(connection);
    linuxbackend::X11HotKeyCenter hotKeys(connection);
    int pressed = 0;
    hotKeys.installEventHandler(hotKeys.applicationEventTarget(),
                                {{HotKeyEventKind::keyboardClass, HotKeyEventKind::hotKeyPressed}},
                                [&](const HotKeyEvent&) {
                                  ++pressed;
                                  // Stops the loop so that run returns once the press is
                                  // delivered.
                                  environment->mainLoop->stop();
                                  return HotKeyStatus::noErr;
                                });
    EventHotKeyRef ref;
    ASSERT_EQ(hotKeys.registerEventHotKey(backquote, controlShift, {1, 1},
                                          hotKeys.applicationEventTarget(), 0, ref),
              HotKeyStatus::noErr);
    environment->mainLoop->post([] {});
    environment->mainLoop->postAfter(0.05, [&] { environment->mainLoop->stop(); });
    // A no-op post and a stop after 0.05 s let the replies of the grab requests be handled before
    // the key is pressed.
    environment->mainLoop->run();  // settles the grab's own traffic

    ASSERT_EQ(desktop->run({"xdotool", "key", "ctrl+shift+grave"}), 0);
    // Reading the window list waits for replies, and xcb queues the key press meanwhile.
    server.ownWindowsDidChange();
    server.snapshot();
    auto timeout =
        environment->mainLoop->postAfter(kStateDeadline, [&] { environment->mainLoop->stop(); });
    environment->mainLoop->run();
    // Cancelled so the timeout cannot stop a later run of the loop.
    timeout->cancel();
    EXPECT_EQ(pressed, 1);
  }
  // The inner scope has already closed the connection; queued work is dropped before the previous
  // environment returns.
  environment->mainLoop->discardPendingWork();
  installEnvironment(previous);
}

}  // namespace
}  // namespace platform::testing
