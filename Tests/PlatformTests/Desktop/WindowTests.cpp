/*
 * Drives windows and panels on a simulated desktop and checks their frame arithmetic, centring and
 * screen lookup, which kinds may become key or main, and how key status follows application
 * activation. It also covers how long the application keeps windows alive, the close sequence
 * through a weakly held delegate and the notification centre, panels hiding on deactivation, and
 * first-responder and keyboard navigation. Each test builds its windows fresh. The fixture gives
 * access to the simulated desktop and the shared application, and records the names of watched
 * notifications in posting order. Key presses, typing and clicks go through the desktop, so they
 * reach whichever window holds the keyboard.
 */
#include "Platform/Desktop/Window.h"

#include <gtest/gtest.h>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

// Fixture over SimTest; notifications collects names from every observer that watch registers, in
// posting order, so one test can assert a sequence across several notification kinds.
class WindowTest : public testing::SimTest {
 protected:
  sim::SimDesktop& desktop() { return *sim().desktop; }
  Application& app() { return Application::shared(); }
  std::vector<std::string> notifications;
  // The observer block captures this, so it records into this fixture's vector and must not
  // outlive the fixture.
  void watch(std::string_view name) {
    env().notificationCenter->addObserver(
        std::string(name), nullptr, nullptr,
        [this](const Notification& n) { notifications.push_back(n.name); });
  }
};

// Panel subclass whose canBecomeKey accepts. It is used where the nonactivatingPanel style alone
// keeps a panel from taking the keyboard, as the borderless panel case below shows.
class KeyablePanel : public Panel {
 public:
  using Panel::Panel;
  bool canBecomeKey() const override { return true; }
};

TEST_F(WindowTest, TitledWindowsAddATitleBarAboveTheirContent) {
  auto titled =
      std::make_shared<Window>(Rect(10, 20, 460, 640), StyleMask::titled | StyleMask::closable);
  // The frame height 668 is the 640 content plus a 28-point title bar. The content rect keeps the
  // given origin, and the content view sits at 0, 0 in window coordinates.
  EXPECT_EQ(titled->frame(), Rect(10, 20, 460, 668));
  EXPECT_EQ(titled->contentRect(), Rect(10, 20, 460, 640));
  EXPECT_EQ(titled->contentView()->frame(), Rect(0, 0, 460, 640));
  // A new content size keeps the top-left corner.
  titled->setContentSize({500, 600});
  // Coordinates grow upward. The old top edge is 20 + 668 = 688, so a frame 600 + 28 = 628 high
  // starts at 688 - 628 = 60.
  EXPECT_EQ(titled->frame(), Rect(10, 60, 500, 628));
  EXPECT_EQ(titled->contentView()->frame(), Rect(0, 0, 500, 600));

  // With no title bar the frame equals the content rect, and a titled style with
  // fullSizeContentView adds no height either.
  auto borderless = std::make_shared<Window>(Rect(0, 0, 100, 26), StyleMask::borderless);
  EXPECT_EQ(borderless->frame(), Rect(0, 0, 100, 26));
  EXPECT_EQ(Window::frameRectForContentRect(Rect(0, 0, 10, 10),
                                            StyleMask::titled | StyleMask::fullSizeContentView),
            Rect(0, 0, 10, 10));
}

TEST_F(WindowTest, CentresOnTheVisibleFrameAndFindsItsScreen) {
  auto window = std::make_shared<Window>(Rect(0, 0, 460, 640), StyleMask::titled);
  window->center();
  // 1440 x 875 visible: a third of the free 207 points above the window, two thirds below.
  EXPECT_EQ(window->frame(), Rect(490, 138, 460, 668));

  // With two screens side by side, a frame from 1300 to 1760 lies 140 points on the first screen
  // and 320 on the second, and screen() returns the second.
  desktop().setScreens({Rect(0, 0, 1440, 900), Rect(1440, 0, 1920, 1080)});
  window->setFrameOrigin({1300, 100});
  EXPECT_EQ(window->screen(), Screen::screens()[1]);
  window->setFrameOrigin({5000, 100});
  // Beyond both screens the window has no screen, so callers of screen() must handle null.
  EXPECT_EQ(window->screen(), nullptr);
}

TEST_F(WindowTest, WhichWindowsCanBecomeKeyOrMain) {
  struct Case {
    const char* kind;
    std::shared_ptr<Window> window;
    bool key;
    bool main;
  };
  // Each row gives a window kind and its expected key and main status after makeKeyAndOrderFront.
  // Only the titled plain window becomes main, and a nonactivating panel becomes key only through
  // the KeyablePanel override.
  const Case cases[] = {
      {"titled window", std::make_shared<Window>(Rect(0, 0, 10, 10), StyleMask::titled), true,
       true},
      {"borderless window", std::make_shared<Window>(Rect(0, 0, 10, 10), StyleMask::borderless),
       false, false},
      {"titled panel", std::make_shared<Panel>(Rect(0, 0, 10, 10), StyleMask::titled), true, false},
      {"borderless panel",
       std::make_shared<Panel>(Rect(0, 0, 10, 10), StyleMask::nonactivatingPanel), false, false},
      {"panel that accepts",
       std::make_shared<KeyablePanel>(Rect(0, 0, 10, 10), StyleMask::nonactivatingPanel), true,
       false},
  };
  // The application is activated first so that key status is granted at once rather than deferred,
  // as it is for an inactive application in the next test.
  app().activate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    c.window->makeKeyAndOrderFront();
    EXPECT_EQ(c.window->isKeyWindow(), c.key);
    EXPECT_EQ(c.window->isMainWindow(), c.main);
    // orderOut must drop both statuses so the next case starts with no key or main window.
    c.window->orderOut();
    EXPECT_FALSE(c.window->isKeyWindow());
    EXPECT_FALSE(c.window->isMainWindow());
  }
}

TEST_F(WindowTest, ANonActivatingPanelTakesTheKeyboardWithoutActivatingTheApplication) {
  // A foreign application is made frontmost before anything is shown, so the panel is tested while
  // this application is inactive.
  auto& server = desktop().windowServer();
  auto other = server.launchApplication("Terminal");
  desktop().activateForeignApplication(other);
  // didBecomeActive is watched too; its absence from the expected list shows that making the panel
  // key did not activate the application.
  watch(Window::didBecomeKeyNotification);
  watch(Window::didResignKeyNotification);
  watch(Application::didBecomeActiveNotification);

  auto panel = std::make_shared<KeyablePanel>(Rect(0, 0, 100, 26), StyleMask::nonactivatingPanel);
  // orderFrontRegardless shows the panel although the application is inactive, and makeKey then
  // hands it the keyboard.
  panel->orderFrontRegardless();
  panel->makeKey();
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_EQ(app().keyWindow(), panel);
  EXPECT_FALSE(app().isActive());
  // The keyboard belongs to this process even though the application stays inactive.
  EXPECT_TRUE(desktop().keyboardIsOurs());

  // Resigning key hands the keyboard back. The recorded names are then exactly one become-key and
  // one resign-key.
  panel->resignKey();
  EXPECT_FALSE(panel->isKeyWindow());
  EXPECT_FALSE(desktop().keyboardIsOurs());
  EXPECT_EQ(notifications, (std::vector<std::string>{"WindowDidBecomeKey", "WindowDidResignKey"}));

  // A plain window made key while inactive becomes key only once the application is active.
  auto window = std::make_shared<Window>(Rect(0, 0, 100, 100), StyleMask::titled);
  // The request is remembered: activating later makes the window key without another call, and
  // losing activation to the foreign application clears it again.
  window->makeKeyAndOrderFront();
  EXPECT_FALSE(window->isKeyWindow());
  app().activate();
  EXPECT_TRUE(window->isKeyWindow());
  desktop().activateForeignApplication(other);
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(app().keyWindow(), nullptr);
}

TEST_F(WindowTest, TheApplicationKeepsVisibleWindowsAliveUntilOrderedOut) {
  // Only a weak reference survives the block, so the window can outlive it only through the
  // application holding visible windows.
  std::weak_ptr<Window> watched;
  std::uint32_t number;
  {
    auto window = std::make_shared<Window>(Rect(0, 0, 100, 100), StyleMask::titled);
    number = window->windowNumber();
    watched = window;
    window->orderFront();
  }
  // The local shared_ptr is gone by now; the window lives on because it is on screen.
  ASSERT_FALSE(watched.expired());
  EXPECT_EQ(app().windowWithNumber(number), watched.lock());
  EXPECT_EQ(app().windows().size(), 1u);
  // orderOut drops the application's reference. With no other owner the window is destroyed and
  // leaves both the window list and the server's stacking order.
  watched.lock()->orderOut();
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(app().windows().empty());
  EXPECT_TRUE(desktop().windowServer().stackingOrder().empty());
}

TEST_F(WindowTest, ClosingTellsTheDelegateAndTheCentreThenHidesTheWindow) {
  // The delegate refuses to close until allow is set and logs each call, so the order should,
  // should, will can be checked.
  struct Delegate : WindowDelegate {
    bool allow = false;
    std::vector<std::string> calls;
    bool windowShouldClose(Window&) override {
      calls.push_back("should");
      return allow;
    }
    void windowWillClose(Window&) override { calls.push_back("will"); }
  };
  auto delegate = std::make_shared<Delegate>();
  auto window =
      std::make_shared<Window>(Rect(0, 0, 100, 100), StyleMask::titled | StyleMask::closable);
  window->setDelegate(delegate);
  // object receives the notification's object; the observer is registered with this window as its
  // object.
  const void* object = nullptr;
  env().notificationCenter->addObserver(std::string(Window::willCloseNotification), window.get(),
                                        nullptr, [&](const Notification& n) { object = n.object; });
  window->makeKeyAndOrderFront();

  // On the first attempt windowShouldClose returns false, so the window stays visible and
  // windowWillClose is not called.
  window->performClose();
  EXPECT_TRUE(window->isVisible());
  delegate->allow = true;
  window->performClose();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"should", "should", "will"}));
  // The notification carries the window itself as its object.
  EXPECT_EQ(object, static_cast<const Window*>(window.get()));
  // The delegate is held weakly.
  delegate.reset();
  // With its only strong reference dropped, the delegate is gone and delegate() returns null.
  EXPECT_EQ(window->delegate(), nullptr);
}

TEST_F(WindowTest, PanelsHideWhileTheApplicationIsInactive) {
  app().activate();
  auto panel = std::make_shared<Panel>(Rect(0, 0, 100, 26), StyleMask::nonactivatingPanel);
  // Both panels hide on deactivation by default; tag opts out.
  auto tag = std::make_shared<Panel>(Rect(0, 0, 100, 26), StyleMask::nonactivatingPanel);
  tag->setHidesOnDeactivate(false);
  panel->orderFront();
  tag->orderFront();
  auto other = desktop().windowServer().launchApplication("Finder");
  // Another application taking activation hides panel but leaves tag shown, and reactivating this
  // application brings panel back.
  desktop().activateForeignApplication(other);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(tag->isVisible());
  app().activate();
  EXPECT_TRUE(panel->isVisible());

  // Closed while hidden (its dialog's session ended meanwhile): it stays closed.
  desktop().activateForeignApplication(other);
  ASSERT_FALSE(panel->isVisible());
  // Calling close() on a panel that deactivation hid must keep it from being shown again when the
  // application returns.
  panel->close();
  app().activate();
  EXPECT_FALSE(panel->isVisible()) << "a closed panel came back with the application";
}

TEST_F(WindowTest, FirstResponderFollowsWhatViewsAccept) {
  auto window = std::make_shared<Window>(Rect(0, 0, 200, 100), StyleMask::titled);
  auto field = std::make_shared<TextField>(Rect(10, 10, 100, 22));
  auto label = TextField::labelWithString("Name");
  // stranger is in no window's view tree, so this window cannot make it first responder.
  auto stranger = std::make_shared<TextField>();
  window->contentView()->addSubview(field);
  window->contentView()->addSubview(label);

  // Becoming first responder starts editing in a text field.
  EXPECT_TRUE(window->makeFirstResponder(field));
  EXPECT_EQ(window->firstResponder(), field);
  EXPECT_TRUE(field->isEditing());
  // A label refuses first responder. After the two refused requests the window holds no responder
  // and the field has stopped editing, so a refused request still resigns the previous responder.
  EXPECT_FALSE(window->makeFirstResponder(label));
  EXPECT_FALSE(window->makeFirstResponder(stranger));
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(field->isEditing());

  window->makeFirstResponder(field);
  // Removing the first responder from the view tree clears it from the window and ends its
  // editing.
  field->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(field->isEditing());
}

// Tab walks a window drawn from views as the focus ring walks a form: its editable fields and
// its shown, enabled controls in tree order (inside plain views too), and round again; Shift+Tab
// walks back. A field being edited hands Tab on; Space and Return work the control that has the
// keyboard as a click on it would. Labels, hidden and disabled controls are passed over.
TEST_F(WindowTest, TabWalksTheKeyViewLoopAndSpaceOrReturnWorksTheFocusedControl) {
  auto panel =
      std::make_shared<KeyablePanel>(Rect(100, 100, 300, 40), StyleMask::nonactivatingPanel);
  auto field = std::make_shared<TextField>(Rect(26, 2, 100, 18));
  int closes = 0, hiddenPresses = 0;
  auto close = Button::withTitle("Close", [&](Control&) { ++closes; });
  auto hidden = Button::withTitle("Hidden", [&](Control&) { ++hiddenPresses; });
  hidden->setHidden(true);
  auto disabled = Button::withTitle("Disabled");
  disabled->setEnabled(false);
  auto group = std::make_shared<View>(Rect(200, 0, 100, 40));
  auto box = Button::checkbox("Big");
  group->addSubview(box);
  // Insertion order sets tree order: label, field, hidden button, Close, disabled button, then the
  // group holding the checkbox. Of these only field, Close and box qualify for the loop.
  for (const auto& view : std::vector<std::shared_ptr<View>>{TextField::labelWithString("Tag"),
                                                             field, hidden, close, disabled, group})
    panel->contentView()->addSubview(view);
  panel->orderFrontRegardless();
  panel->makeKey();
  // This succeeds only because the panel holds key status, which KeyablePanel allows.
  ASSERT_TRUE(panel->makeFirstResponder(field));
  std::vector<std::shared_ptr<View>> loop{field, close, box};
  EXPECT_EQ(panel->keyViewLoop(), loop);

  // Typed characters go to the editing field, and Tab moves on without inserting anything.
  desktop().type("ab");
  EXPECT_EQ(field->stringValue(), "ab");
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel->firstResponder(), close);
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(field->stringValue(), "ab") << "Tab types nothing";
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel->firstResponder(), box);
  // Space on a focused checkbox toggles it as a click would.
  desktop().pressKey(KeyCode::space);
  EXPECT_EQ(box->state(), ControlState::on);
  // From the last stop Tab wraps to the first, and entering the field restarts editing.
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel->firstResponder(), field) << "round to the start";
  EXPECT_TRUE(field->isEditing());
  desktop().pressKey(KeyCode::tab, ModifierFlag::shift);
  EXPECT_EQ(panel->firstResponder(), box);
  desktop().pressKey(KeyCode::tab, ModifierFlag::shift);
  EXPECT_EQ(panel->firstResponder(), close);
  // Return and Space each press the focused Close button once, which gives the count of 2; the
  // hidden button's action never runs.
  desktop().pressKey(KeyCode::returnKey);
  desktop().pressKey(KeyCode::space);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(hiddenPresses, 0);

  // A control that the keyboard left (hidden, disabled) is passed from wherever the focus is.
  close->setEnabled(false);
  // Focus is still on Close, which is now disabled, and Tab goes forward from its place to box.
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel->firstResponder(), box);
  // Nothing to stop at: Tab leaves the focus where it is.
  auto empty = std::make_shared<KeyablePanel>(Rect(0, 0, 50, 20), StyleMask::nonactivatingPanel);
  // A panel with no qualifying views returns false from selectKeyView.
  EXPECT_FALSE(empty->selectKeyView(true));
}

// In a dialog Return presses the default button, unless the keyboard is on another push button:
// that one is pressed, as the focus ring shows and a screen reader said. From a field or a
// checkbox Return still reaches the default button.
TEST_F(WindowTest, ReturnPressesTheFocusedPushButtonElseTheDefaultOne) {
  auto dialog =
      std::make_shared<KeyablePanel>(Rect(100, 100, 300, 60), StyleMask::nonactivatingPanel);
  std::vector<std::string> pressed;
  auto press = [&](const char* name) { return [&, name](Control&) { pressed.push_back(name); }; };
  auto field = std::make_shared<TextField>(Rect(0, 30, 100, 20));
  auto box = Button::checkbox("Do not ask again");
  auto open = Button::withTitle("Open Settings", press("open"));
  // A carriage-return key equivalent makes Open Settings the default button.
  open->setKeyEquivalent("\r");
  auto dismiss = Button::withTitle("Dismiss", press("dismiss"));
  for (const auto& view : std::vector<std::shared_ptr<View>>{field, box, open, dismiss})
    dialog->contentView()->addSubview(view);
  dialog->orderFrontRegardless();
  dialog->makeKey();
  // With no first responder, Return goes to the default button and records open.
  desktop().pressKey(KeyCode::returnKey);
  // From the field and the checkbox Return still reaches the default button; from Dismiss, another
  // push button, it presses Dismiss. This gives open, open, open, dismiss.
  for (const auto& stop : std::vector<std::shared_ptr<View>>{field, box, dismiss}) {
    ASSERT_TRUE(dialog->makeFirstResponder(stop));
    desktop().pressKey(KeyCode::returnKey);
  }
  EXPECT_EQ(pressed, (std::vector<std::string>{"open", "open", "open", "dismiss"}));
  // Return did not toggle the focused checkbox.
  EXPECT_EQ(box->state(), ControlState::off);
}

// A field entered with Tab has its text selected whole: typing replaces it, Delete empties it;
// a click in it ends the selection, as it places the caret. The function keys (arrows, Home,
// Delete) arrive as characters of U+F700-U+F8FF: they type nothing, and end the selection.
TEST_F(WindowTest, AFieldEnteredWithTabIsSelectedWholeAndFunctionKeysTypeNothing) {
  auto panel =
      std::make_shared<KeyablePanel>(Rect(100, 100, 300, 40), StyleMask::nonactivatingPanel);
  auto first = std::make_shared<TextField>(Rect(0, 0, 100, 20));
  auto second = std::make_shared<TextField>(Rect(120, 0, 100, 20));
  first->setStringValue("one");
  second->setStringValue("two");
  panel->contentView()->addSubview(first);
  panel->contentView()->addSubview(second);
  panel->orderFrontRegardless();
  panel->makeKey();
  // Tab from no focus enters the first field and selects its whole text.
  desktop().pressKey(KeyCode::tab);
  EXPECT_TRUE(first->isAllSelected());
  // Typing replaces the selection and leaves no selection after it.
  desktop().type("uno");
  EXPECT_EQ(first->stringValue(), "uno");
  EXPECT_FALSE(first->isAllSelected());
  desktop().pressKey(KeyCode::tab);
  EXPECT_FALSE(first->isAllSelected()) << "not editing any more";
  // Tab entered the second field with two selected, and Delete clears it.
  desktop().pressKey(KeyCode::deleteKey);
  EXPECT_EQ(second->stringValue(), "");
  // Each of these keys carries a character from the function-key range. None is inserted, so
  // typing x afterwards leaves exactly x.
  for (auto [code, characters] :
       {std::pair{KeyCode::leftArrow, "\xef\x9c\x82"}, std::pair{KeyCode::home, "\xef\x9c\xa9"},
        std::pair<std::uint16_t, const char*>{117, "\xef\x9c\xa8"}}) {
    desktop().pressKey(code, 0, std::string(characters));
  }
  desktop().type("x");
  EXPECT_EQ(second->stringValue(), "x");
  desktop().pressKey(KeyCode::tab);
  // Back in the first field with uno selected, the right arrow ends the selection, so ! is
  // appended instead of replacing the text.
  desktop().pressKey(KeyCode::rightArrow, 0, std::string("\xef\x9c\x83"));
  desktop().type("!");
  EXPECT_EQ(first->stringValue(), "uno!") << "an arrow ends the selection";
  // A click in the field puts the caret in it, after its text: what is typed next adds to it.
  desktop().pressKey(KeyCode::tab);
  // Two Tabs go to the second field and back to the first, selecting its text whole again.
  desktop().pressKey(KeyCode::tab);
  ASSERT_TRUE(first->isAllSelected());
  // The point 50, 10 from the panel's origin falls inside the first field's rect 0, 0, 100, 20.
  desktop().click({panel->frame().x() + 50, panel->frame().y() + 10});
  EXPECT_FALSE(first->isAllSelected());
  desktop().type("?");
  EXPECT_EQ(first->stringValue(), "uno!?");
}

}  // namespace
}  // namespace platform
