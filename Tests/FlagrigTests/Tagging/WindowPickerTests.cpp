/*
 * Tests the window picker against the simulated desktop and window server that TaggingTest
 * provides. Each test sets up screens and foreign windows, then starts a pick on the shared
 * WindowPicker with a completion that appends the chosen WindowInfo to `picked`. It ends the pick
 * with a click, Esc or dismiss(). A PostCounter made fresh in SetUp counts
 * flagrigWindowPickCancelled posts, and expectIdle checks that an ended pick leaves nothing
 * behind. The cases cover overlay and pill layout, which screen gets the pill, front-to-back hit
 * testing with its filters, and how overlapping or chained picks share the one picker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Flagrig/Tagging/TagNotifications.h"
#include "Flagrig/Tagging/WindowPicker.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Event.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/WindowServer/WindowList.h"
#include "Platform/WindowServer/WindowServer.h"
#include "TaggingTest.h"

namespace flagrig {
namespace {

using namespace platform;

class WindowPickerTest : public testing::TaggingTest {
 protected:
  void SetUp() override {
    TaggingTest::SetUp();
    // The counter is made only after the base SetUp has built the environment, so each fixture
    // starts counting from zero.
    cancels = std::make_unique<testing::PostCounter>(flagrigWindowPickCancelled);
  }
  void TearDown() override {
    // Released before the base TearDown, the reverse of SetUp, so the counter is gone before the
    // environment it listens to is torn down.
    cancels.reset();
    TaggingTest::TearDown();
  }
  // The picker is one shared object, so its state carries from one loop case to the next; every
  // case must end its pick before the next beginPick.
  WindowPicker& picker() { return WindowPicker::shared(); }
  void beginPick() {
    // Each completion call appends one entry, so the size of `picked` tells how many times a
    // completion ran.
    picker().beginPick([this](const WindowInfo& info) { picked.push_back(info); });
  }
  // A click at a window-list point.
  void clickAt(Point listPoint) { desktop().click(toScreen(listPoint)); }
  // These four checks together mean nothing of a pick survives: no overlay windows, no pill, no
  // keyboard monitors and no stored completion.
  void expectIdle() {
    EXPECT_TRUE(picker().overlays().empty());
    EXPECT_EQ(picker().instructionPanel(), nullptr);
    EXPECT_FALSE(picker().hasKeyMonitors());
    EXPECT_FALSE(picker().hasCompletion());
  }

  // Windows handed to the completion by beginPick(), in the order picked.
  std::vector<WindowInfo> picked;
  // Held by pointer so SetUp can replace it; the cancellation test calls TearDown and SetUp for
  // each case to restart the count at zero.
  std::unique_ptr<testing::PostCounter> cancels;
};

TEST_F(WindowPickerTest, CoversEveryScreenAndShowsThePillOnTheMainScreen) {
  // Two screens, the second to the right of the main one and offset 100 on y, so every per-screen
  // check below runs twice with different frames.
  desktop().setScreens({Rect(0, 0, 1440, 900), Rect(1440, 100, 1280, 800)});
  beginPick();
  ASSERT_EQ(picker().overlays().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& overlay = *picker().overlays()[i];
    EXPECT_EQ(overlay.frame(), Screen::screens()[i]->frame());
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.level(), 1000);
    EXPECT_EQ(overlay.styleMask(), StyleMask::borderless);
    EXPECT_EQ(overlay.backgroundColor(), Color::black().withAlphaComponent(0.1));
    EXPECT_FALSE(overlay.isOpaque());
    EXPECT_FALSE(overlay.hasShadow());
    EXPECT_EQ(overlay.collectionBehavior(), 257u);
    EXPECT_TRUE(overlay.canBecomeKey());
    // The overlay takes the keyboard, so a screen reader names the pick by it as it comes up.
    EXPECT_EQ(overlay.accessibilityTitle(), "Click a window to tag it \u00b7 Esc to cancel");
  }
  // The crosshair everywhere on the overlays.
  EXPECT_EQ(desktop().cursorAt({700, 300}), Cursor::crosshair);
  EXPECT_EQ(desktop().cursorAt({2000, 500}), Cursor::crosshair);

  // The pill: label width + 32 wide, 36 high, centred 80 below the main screen's top.
  auto pill = picker().instructionPanel();
  ASSERT_TRUE(pill);
  const std::string text = "  Click a window to tag it  \u00b7  Esc to cancel  ";
  // The label is the text's 14-point width rounded up, plus 2 on each side; the pill adds 32,
  // which is the label's x of 16 on each side (see its origin check below).
  double labelWidth = 2 + std::ceil(Font::systemFont(14).widthOf(text)) + 2;
  // Coordinates rise upward. On the 900-high main screen, y 820 is 80 below the top, and the
  // 36-high pill reaches up to 856, 44 below the top. Its x centres it on 720, half the 1440
  // width.
  EXPECT_EQ(pill->frame(), Rect(720 - (labelWidth + 32) / 2, 820, labelWidth + 32, 36));
  // One above the screen-saver level, and the stacking check below confirms it is in front of the
  // level-1000 overlays.
  EXPECT_EQ(pill->level(), WindowServer::levelForKey(WindowLevelKey::screenSaver) + 1);
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(pill->backgroundColor(), Color::clear());
  EXPECT_TRUE(pill->hasShadow());
  const View& content = *pill->contentView();
  EXPECT_EQ(content.layer()->backgroundColor(), Color::gray(0.1, 0.92));
  EXPECT_EQ(content.layer()->cornerRadius(), 18);
  auto& label = dynamic_cast<TextField&>(*content.subviews().at(0));
  EXPECT_EQ(label.stringValue(), text);
  EXPECT_EQ(label.font(), Font::systemFont(14, FontWeight::medium));
  EXPECT_EQ(label.textColor(), Color::white());
  EXPECT_EQ(label.frame().origin, (Point{16, (36 - label.frame().height()) / 2}));
  // The pill sits above the overlays.
  EXPECT_EQ(server().stackingOrder().front(), pill->windowNumber());

  // A click on either screen ends the pick on both.
  auto pid = server().launchApplication("Preview");
  // A window on the second screen: the click lands only there, yet the checks below show the
  // overlays on both screens are gone.
  auto number = server().openWindow(pid, Rect(1600, 300, 400, 300));
  desktop().click({1700, 500});
  ASSERT_EQ(picked.size(), 1u);
  // A WindowInfo holds the window number, the owner's pid, its list bounds and the owner's name,
  // all compared here.
  EXPECT_EQ(picked[0], (WindowInfo{number, pid, Rect(1600, 300, 400, 300), "Preview"}));
  expectIdle();
  EXPECT_EQ(cancels->count(), 0);
  EXPECT_TRUE(desktop().announcements().empty());
  // The test still holds the pill, so it can see the window was ordered out and not merely dropped
  // by the picker.
  EXPECT_FALSE(pill->isVisible());
}

// With two monitors the instruction shows where the user looks: on the monitor under the
// pointer, whichever holds the key window. A pointer off every screen (in the gap beside a
// shorter one) leaves it on the main screen.
TEST_F(WindowPickerTest, ThePillShowsOnTheScreenUnderThePointer) {
  // The right screen is shorter, its top 180 below the left one's.
  desktop().setScreens({Rect(0, 0, 1440, 900), Rect(1440, 0, 1280, 720)});
  // Each case gives a pointer in screen coordinates, plus the pill centre x and the top of the
  // screen the pill should land on. The right screen spans x 1440 to 2720 and y 0 to 720.
  struct Case {
    const char* where;
    Point pointer;
    double midX;
    double top;
  } cases[] = {
      {"the middle of the right screen", {2000, 300}, 1440 + 640, 720},
      {"the right screen's first column and top row", {1440, 720}, 1440 + 640, 720},
      {"the left screen's last column", {1439, 500}, 720, 900},
      {"the left screen's top row", {300, 900}, 720, 900},
      {"the gap above the right screen", {2000, 800}, 720, 900},
  };
  // The cases pin the edges. x 1440 and y 720 (the top row) belong to the right screen, x 1439 to
  // the left one, and y 800 above the 720-high right screen is on no screen, so the pill falls
  // back to the main screen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    desktop().moveMouse(c.pointer);
    beginPick();
    ASSERT_EQ(picker().overlays().size(), 2u);
    auto pill = picker().instructionPanel();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->frame().midX(), c.midX);
    // The pill's bottom is 80 below that screen's top and its top is 36 above that. For the right
    // screen: 720 - 80 + 36 = 676.
    EXPECT_EQ(pill->frame().maxY(), c.top - 80 + 36);
    // Ends the pick so the next case starts from an idle picker.
    picker().dismiss();
  }
}

// One window to open: its owning application, its bounds in window-list coordinates, its window
// layer (0 unless given) and an optional name.
struct Spec {
  const char* app;
  Rect bounds;
  int layer = 0;
  std::optional<std::string> name = std::nullopt;
};

TEST_F(WindowPickerTest, HitTestsTheWindowListFrontToBackSkippingWhatCannotBeTagged) {
  server().setScreenCaptureAccess(true);  // window names are listed
  struct Case {
    const char* name;
    std::vector<Spec> windows;  // opened back to front
    Point click;
    std::optional<std::size_t> expected;  // index into `windows`; nothing: cancelled
  } cases[] = {
      {"the desktop background", {{"Mail", Rect(100, 100, 300, 300)}}, {700, 700}, std::nullopt},
      {"the topmost of two windows",
       {{"Mail", Rect(100, 100, 300, 300)}, {"Notes", Rect(200, 200, 300, 300)}},
       {250, 250},
       1},
      {"the lower one outside the upper one",
       {{"Mail", Rect(100, 100, 300, 300)}, {"Notes", Rect(200, 200, 300, 300)}},
       {150, 150},
       0},
      {"49 points wide", {{"Mail", Rect(100, 100, 49, 300)}}, {120, 200}, std::nullopt},
      {"49 points high", {{"Mail", Rect(100, 100, 300, 49)}}, {120, 120}, std::nullopt},
      {"50 points square", {{"Mail", Rect(100, 100, 50, 50)}}, {120, 120}, 0},
      {"a window covering the whole desktop is skipped",
       {{"Mail", Rect(100, 100, 300, 300)}, {"Shade", Rect(0, 0, 1440, 900)}},
       {150, 150},
       0},
      {"a menu-bar or Dock item", {{"Clock", Rect(100, 0, 80, 60), 25}}, {120, 10}, std::nullopt},
      {"the Finder desktop",
       {{"Mail", Rect(100, 100, 300, 300)}, {"Finder", Rect(10, 10, 2100, 800)}},
       {150, 150},
       0},
      {"a named Finder window", {{"Finder", Rect(10, 10, 2100, 800), 0, "Home"}}, {150, 150}, 0},
      {"a narrower Finder window", {{"Finder", Rect(10, 10, 2000, 800)}}, {150, 150}, 0},
      {"the top-left edge counts", {{"Mail", Rect(100, 100, 300, 300)}}, {100, 100}, 0},
      {"the bottom-right edge does not",
       {{"Mail", Rect(100, 100, 300, 300)}},
       {400, 400},
       std::nullopt},
  };
  // Windows open back to front, so the later window in a case is in front. Each case checks both
  // sides of one rule: sizes below 50 are rejected, a full-desktop window or a layer-25 item is
  // passed over, an unnamed 2100-wide Finder window is passed over while a named one or a
  // 2000-wide one is picked, and bounds are half-open (100 hits, 400 misses).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WindowInfo> opened;
    for (const auto& w : c.windows) {
      auto pid = server().launchApplication(w.app);
      // The expected WindowInfo for each window is recorded as it opens, so a case can name its
      // answer by index.
      opened.push_back({server().openWindow(pid, w.bounds, w.name, w.layer), pid, w.bounds, w.app});
    }
    picked.clear();
    // Taken per case, since the count runs on across cases in this loop.
    int cancelsBefore = cancels->count();
    beginPick();
    clickAt(c.click);
    // A hit must mean exactly one completion call and no cancellation; a miss must mean no call
    // and exactly one cancellation.
    if (c.expected) {
      ASSERT_EQ(picked.size(), 1u);
      EXPECT_EQ(picked[0], opened[*c.expected]);
      EXPECT_EQ(cancels->count(), cancelsBefore);
    } else {
      EXPECT_TRUE(picked.empty());
      EXPECT_EQ(cancels->count(), cancelsBefore + 1);
    }
    expectIdle();
    // Quitting the owners clears their windows, so the next case's list holds only its own.
    for (const auto& w : opened) server().quitApplication(w.ownerPID);
  }
}

TEST_F(WindowPickerTest, SkipsThisApplicationsWindowsAndMalformedEntries) {
  // One of ours over a foreign window: the click goes through to the foreign one.
  auto mail = openWindow(Rect(100, 100, 400, 400), "Mail");
  // A window of this process, placed in front of part of Mail and converted from list to screen
  // coordinates.
  auto ours = std::make_shared<Window>(toScreen(Rect(150, 150, 200, 200)), StyleMask::titled);
  ours->orderFrontRegardless();
  beginPick();
  // The click at (200, 200) is inside both windows; only Mail is picked, so windows owned by this
  // process are never candidates.
  clickAt({200, 200});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], mail);

  // Entries as a damaged list might carry them; only the last one is a taggable window.
  auto entry = [](Value pid, Value number, std::optional<Value> layer, Value bounds,
                  std::optional<Value> owner) {
    // Layer and owner name are optional so the last entry can leave both out.
    Value::Dictionary d{{std::string(WindowList::ownerPIDKey), pid},
                        {std::string(WindowList::numberKey), number},
                        {std::string(WindowList::boundsKey), bounds}};
    if (layer) d.emplace(WindowList::layerKey, *layer);
    if (owner) d.emplace(WindowList::ownerNameKey, *owner);
    return Value(d);
  };
  Value box = WindowList::boundsDictionary(Rect(0, 0, 800, 800));
  // Every entry covers the click point, and the earlier ones are in front, so any that were not
  // skipped would be picked before the last one.
  server().overrideWindowList(Value(Value::Array{
      Value("not a dictionary"),
      entry(Value(0), Value(7u), Value(0), box, Value("Kernel")),
      entry(Value(-1), Value(8u), Value(0), box, Value("Group")),
      entry(Value(env().processInfo->processIdentifier()), Value(9u), Value(0), box, Value("Us")),
      entry(Value("501"), Value(10u), Value(0), box, Value("Text pid")),
      entry(Value(501), Value(-3), Value(0), box, Value("Negative number")),
      entry(Value(501), Value(11u), Value("0"), box, Value("Text layer")),
      entry(Value(501), Value(12u), Value(0), Value(Value::Dictionary{}), Value("No bounds")),
      entry(Value(501), Value(13u), std::nullopt, box, std::nullopt),
  }));
  beginPick();
  clickAt({200, 200});
  // Two picks in all: Mail from the first pick, and this list's last entry from the second.
  ASSERT_EQ(picked.size(), 2u);
  // No layer counts as layer 0; no owner name reads "Unknown".
  EXPECT_EQ(picked[1], (WindowInfo{13, 501, Rect(0, 0, 800, 800), "Unknown"}));
  // Both picks found a window, so neither posted a cancellation.
  EXPECT_EQ(cancels->count(), 0);
}

TEST_F(WindowPickerTest, TheCoveringTestComparesInWindowListCoordinatesWithAScreenBelow) {
  // The second screen lies below the primary one: the desktop spans screen y -800 to 900.
  desktop().setScreens({Rect(0, 0, 1440, 900), Rect(0, -800, 1440, 800)});
  auto mail = openWindow(Rect(100, 1000, 400, 400), "Mail");
  // In window-list coordinates the two screens together run from y 0 to 1700, since the lower
  // screen's y -800 to 0 becomes 900 to 1700. Shade matches that union exactly, so it counts as
  // covering the desktop and is skipped; the click at list y 1100 then reaches Mail.
  openWindow(Rect(0, 0, 1440, 1700), "Shade");
  beginPick();
  clickAt({200, 1100});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], mail);
}

TEST_F(WindowPickerTest, EveryEndWithoutAWindowPostsOneCancellationAndRunsNoCompletion) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> end;
  } cases[] = {
      {"Esc while this application has the keyboard", [] { Application::shared().activate(); },
       [this] { desktop().pressKey(KeyCode::escape); }},
      {"Esc while another application is frontmost",
       [this] {
         // With accessibility trusted, Esc still cancels while another application is frontmost
         // and this one does not have the keyboard.
         desktop().accessibility().setTrusted(true);
         desktop().activateForeignApplication(server().launchApplication("Terminal"));
       },
       [this] { desktop().pressKey(KeyCode::escape); }},
      {"a click on no eligible window", [] {},
       [this] {
         clickAt({700, 700});
       }},
      {"an unreadable window list", [this] { server().setWindowListUnavailable(true); },
       [this] {
         clickAt({150, 150});
       }},
      {"a window list that is no list", [this] { server().overrideWindowList(Value("garbage")); },
       [this] {
         clickAt({150, 150});
       }},
      {"no screen at the click", [] {},
       [this] {
         // With no screens there is nothing to click, so the click handler is called directly.
         desktop().setScreens(std::vector<Rect>{});
         picker().handleClick();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so the count starts at zero and earlier announcements are
    // gone.
    TearDown();
    SetUp();
    // Clicks at (150, 150) land inside this window. The unreadable-list and non-list cases
    // therefore fail only because the list cannot be read, not because nothing is there.
    openWindow(Rect(100, 100, 300, 300), "Mail");
    c.prepare();
    beginPick();
    c.end();
    EXPECT_EQ(cancels->count(), 1);
    EXPECT_TRUE(picked.empty());
    // Said to a screen reader, whose user hears the overlay go.
    EXPECT_EQ(desktop().announcements(), std::vector<std::string>{"Cancelled"});
    expectIdle();
    // Nothing is left listening: a later Esc, wherever it goes, posts nothing.
    desktop().accessibility().setTrusted(true);
    // The first Esc goes while another application may be frontmost (trusted); the second comes
    // after activating this one, so both ways of hearing Esc are checked.
    desktop().pressKey(KeyCode::escape);
    Application::shared().activate();
    desktop().pressKey(KeyCode::escape);
    EXPECT_EQ(cancels->count(), 1);
  }
}

TEST_F(WindowPickerTest, EscIsConsumedAndOtherKeysPassOn) {
  Application::shared().activate();
  beginPick();
  std::vector<std::uint16_t> seen;
  // Added after beginPick, this monitor sees only key-downs the picker let through. Returning the
  // event passes it on.
  auto after = Application::shared().addLocalMonitor(eventMaskFor(EventType::keyDown),
                                                     [&](const Event& e) -> std::optional<Event> {
                                                       seen.push_back(e.keyCode);
                                                       return e;
                                                     });
  desktop().pressKey(0);  // "a"
  EXPECT_FALSE(picker().overlays().empty());
  desktop().pressKey(KeyCode::escape);
  // Only key code 0 arrived, so the picker swallowed Esc and let "a" through.
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(cancels->count(), 1);
  Application::shared().removeMonitor(after);

  // A hit without a completion ends the pick quietly.
  openWindow(Rect(100, 100, 300, 300), "Mail");
  // No completion. The click hits Mail, yet no cancellation is posted: the count stays at the 1
  // from the Esc above.
  picker().beginPick(nullptr);
  clickAt({150, 150});
  expectIdle();
  EXPECT_EQ(cancels->count(), 1);
}

TEST_F(WindowPickerTest, ASecondPickTakesOverTheFirstWithoutLeavingItsPillOrMonitors) {
  auto mail = openWindow(Rect(100, 100, 300, 300), "Mail");
  Application::shared().activate();
  int firstCalls = 0;
  picker().beginPick([&](const WindowInfo&) { ++firstCalls; });
  // Kept so the test can see the first pick's pill was hidden when the second took over.
  auto firstPill = picker().instructionPanel();
  beginPick();
  EXPECT_FALSE(firstPill->isVisible());
  EXPECT_EQ(picker().overlays().size(), 2u);

  // One Esc ends both, with one cancellation; later ones post nothing.
  desktop().pressKey(KeyCode::escape);
  EXPECT_EQ(cancels->count(), 1);
  expectIdle();
  // No monitor from either pick remains, so this Esc changes nothing.
  desktop().pressKey(KeyCode::escape);
  EXPECT_EQ(cancels->count(), 1);

  // One click ends both and only the newer completion runs.
  picker().beginPick([&](const WindowInfo&) { ++firstCalls; });
  beginPick();
  clickAt({150, 150});
  // The first pick's completion was replaced, not queued: it never runs.
  EXPECT_EQ(firstCalls, 0);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], mail);
  expectIdle();
  // Every window this application owns is hidden, so no pill or overlay from either pick is left
  // on screen.
  for (const auto& w : Application::shared().windows()) EXPECT_FALSE(w->isVisible());
}

TEST_F(WindowPickerTest, ACompletionMayStartTheNextPick) {
  auto mail = openWindow(Rect(100, 100, 300, 300), "Mail");
  // The completion starts a new pick from inside itself.
  picker().beginPick([&](const WindowInfo&) { beginPick(); });
  clickAt({150, 150});
  // After the click, the inner pick is still active, with its completion and its one overlay in
  // place. The first pick ended without tearing down the pick its completion started.
  EXPECT_TRUE(picker().hasCompletion());
  EXPECT_EQ(picker().overlays().size(), 1u);
  // This click goes to the inner pick, whose completion records Mail; the first completion
  // recorded nothing itself.
  clickAt({150, 150});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], mail);
  expectIdle();
}

}  // namespace
}  // namespace flagrig
