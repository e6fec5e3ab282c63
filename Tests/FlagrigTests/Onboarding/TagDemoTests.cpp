/*
 * Tests the tag demo: its observable stage model, the shared window controller that presents the
 * demo and hides it around a window pick, the view's layout and wording, and the completion flag
 * kept in defaults. The fixture installs the controller with accessibility trusted.
 * presentWithPicks wires a Tag-a-window callback that counts and starts TagManager's pick, plus a
 * finish callback that counts. Taps, clicks and Escape each run the loop until idle, so the pick,
 * the model's stage change and the re-render have all settled before the checks. Launch-route
 * tests go through the shell's launch(), and the stored flag decides whether the demo appears.
 */
#include <gtest/gtest.h>

#include "../Shell/ShellTest.h"
#include "Flagrig/Onboarding/TagDemoModel.h"
#include "Flagrig/Onboarding/TagDemoView.h"
#include "Flagrig/Onboarding/TagDemoWindowController.h"
#include "Flagrig/Tagging/TagManager.h"
#include "Flagrig/Tagging/TagNotifications.h"
#include "Flagrig/Tagging/WindowPicker.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Sim/SimKeyboardLayout.h"

namespace flagrig {
namespace {

using namespace platform;
namespace forms = platform::forms;
using Stage = TagDemoStage;

// Setting the current stage again (intro at the start, then success twice) notifies nobody.
// Removing the first observer by its token leaves only the second, which alone sees the return to
// intro; one observer remains.
TEST(TagDemoModelTest, OnlyARealChangeNotifiesEachObserverOnce) {
  TagDemoModel model;
  std::vector<Stage> first, second;
  auto a = model.observe([&](Stage s) { first.push_back(s); });
  model.observe([&](Stage s) { second.push_back(s); });
  model.setStage(Stage::intro);  // the initial stage
  model.setStage(Stage::success);
  model.setStage(Stage::success);
  model.removeObserver(a);
  model.setStage(Stage::intro);
  EXPECT_EQ(first, std::vector<Stage>{Stage::success});
  EXPECT_EQ(second, (std::vector<Stage>{Stage::success, Stage::intro}));
  EXPECT_EQ(model.observerCount(), 1u);
}

class TagDemoTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ax().setTrusted(true);
    TagDemoWindowController::install();
  }
  TagDemoWindowController& demo() { return TagDemoWindowController::shared(); }
  std::shared_ptr<Window> window() { return demo().window(); }
  forms::FormHost& host() { return *demo().host(); }
  // Runs the loop before the tap so the tree is current, and after it so the tap's effects settle.
  // Returns whether the host found a button with that title.
  bool tap(std::string_view title) {
    runUntilIdle();
    bool tapped = host().tap(title);
    runUntilIdle();
    return tapped;
  }
  void presentWithPicks() {
    // The comma operator counts the request and then starts the pick in one expression.
    demo().present([this] { ++picksAsked, TagManager::startTaggingPick(); },
                   [this] { ++finished; });
    runUntilIdle();
  }
  // A click in the middle of a foreign window, as the pick's user makes it.
  void clickOn(const WindowInfo& info) {
    desktop().click(toScreen(Point(info.bounds.midX(), info.bounds.midY())));
    runUntilIdle();
  }
  void escape() {
    desktop().pressKey(KeyCode::escape);
    runUntilIdle();
  }
  // Reads the flag through the defaults' boolean reading of whatever is stored, which the
  // wrong-typed flag test relies on.
  bool completeStored() { return defaults().boolForKey(TagDemoWindowController::completeKey); }

  int picksAsked = 0;
  int finished = 0;
};

// Centring is checked only horizontally, within a point of the visible frame's middle. Presenting
// also makes the app a regular app and records a single shown event.
TEST_F(TagDemoTest, PresentShowsTheIntroCentredInFront) {
  presentWithPicks();
  ASSERT_TRUE(window()->isVisible());
  EXPECT_EQ(app().keyWindow(), window());
  EXPECT_EQ(window()->title(), "Flagrig");
  EXPECT_EQ(window()->contentRect().size, Size(460, 420));
  Rect screen = Screen::main()->visibleFrame();
  Rect frame = window()->frame();
  EXPECT_NEAR(frame.midX(), screen.midX(), 1);
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  EXPECT_EQ(demo().model().stage(), Stage::intro);
  EXPECT_TRUE(host().find(forms::NodeKind::text, TagDemoView::introTitle));
  EXPECT_TRUE(host().find(forms::NodeKind::button, TagDemoView::skipTitle));
  EXPECT_FALSE(host().find(forms::NodeKind::button, TagDemoView::doneTitle));
  EXPECT_EQ(trackedEvents(), std::vector<std::string>{"tag_demo_shown"});
}

// Both stages fill the 460 x 420 window: the main button (and the intro's skip link below it)
// end at the bottom padding, the mark starts below the top padding and the least top space,
// and the two flexible spaces share the rest evenly.
TEST_F(TagDemoTest, BothStagesPutTheirButtonsAtTheBottomOfTheWindow) {
  // mark is the key of the top illustration. last is the lowest button: the skip link on intro,
  // and Done itself on success.
  struct Case {
    Stage stage;
    const char* mark;
    const char* button;
    const char* last;
  };
  const Case cases[] = {
      {Stage::intro, "brand", TagDemoView::tagAWindowTitle, TagDemoView::skipTitle},
      {Stage::success, "check", TagDemoView::doneTitle, TagDemoView::doneTitle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    demo().show(c.stage);
    runUntilIdle();
    auto layout =
        forms::FormLayout::layout(host().tree(), {TagDemoView::width, TagDemoView::height});
    auto frameOf = [&](const forms::Node* node) {
      EXPECT_TRUE(node);
      const Rect* frame = node ? layout.frameOf(node->identity()) : nullptr;
      EXPECT_TRUE(frame);
      return frame ? *frame : Rect();
    };
    // Frames are keyed by identity paths, and a key matches only as a whole final component: "top"
    // matches ".../top" but not ".../stop".
    auto keyed = [&](std::string_view key) {
      for (const auto& [identity, frame] : layout.frames) {
        if (identity.size() > key.size() && identity.ends_with(key) &&
            identity[identity.size() - key.size() - 1] == '/')
          return frame;
      }
      ADD_FAILURE() << "no node keyed " << key;
      return Rect();
    };
    EXPECT_EQ(layout.size, Size(460, 420));
    Rect button = frameOf(host().find(forms::NodeKind::button, c.button));
    Rect last = frameOf(host().find(forms::NodeKind::button, c.last));
    // 420 - 24 = 396 is where the lowest button ends. The main button spans x 32 to 428 of the
    // 460-wide window.
    EXPECT_NEAR(last.maxY(), 420 - 24, 0.5) << "at the bottom padding";
    // The link's frame holds its 12 points above, right below the button.
    EXPECT_NEAR(last.y(), c.last == c.button ? button.y() : button.maxY(), 0.5);
    EXPECT_NEAR(button.x(), 32, 0.5) << "full width inside the side padding";
    EXPECT_NEAR(button.maxX(), 460 - 32, 0.5);
    Rect mark = keyed(c.mark);
    Rect top = keyed("top");
    Rect middle = keyed("middle");
    // The top spacer starts at 20 with the mark right below it. Both flexible spacers reach at
    // least 12 and 16 and are equal, and the middle one ends where the main button begins.
    EXPECT_NEAR(top.y(), 20, 0.5);
    EXPECT_NEAR(mark.y(), top.maxY(), 0.5);
    EXPECT_GE(top.height(), 12);
    EXPECT_GE(middle.height(), 16);
    EXPECT_NEAR(top.height(), middle.height(), 0.5) << "the flexible spaces share the room";
    EXPECT_NEAR(middle.maxY(), button.y(), 0.5);
  }
}

// Each case starts from a fresh intro with no tags, acts, then checks the stage, the visibility,
// that the picker and its key monitors are gone, and whether the window became key again. The
// render count grows exactly in the cases that end at success.
TEST_F(TagDemoTest, TheStageTable) {
  // The foreign window the picks click on.
  auto notes = openWindow(Rect(200, 200, 500, 400));
  struct Case {
    const char* how;
    std::function<void()> act;
    Stage stage;
    bool visible;
    // Brought forward again (key), rather than left where it was.
    bool comesForward;
  };
  const Case cases[] = {
      {"tag a window, then a click tags one",
       [&] {
         tap(TagDemoView::tagAWindowTitle);
         EXPECT_FALSE(window()->isVisible());
         EXPECT_TRUE(demo().isHiddenForPicker());
         clickOn(notes);
       },
       Stage::success, true, true},
      {"tag a window, then Esc", [&] { tap(TagDemoView::tagAWindowTitle), escape(); }, Stage::intro,
       true, true},
      {"the hotkey's pick while the intro shows",
       [&] {
         TagManager::startTaggingPick();
         clickOn(notes);
       },
       Stage::success, true, true},
      {"a pick cancelled while the demo shows",
       [&] {
         TagManager::startTaggingPick();
         escape();
       },
       Stage::intro, true, false},
      {"a tag made at the success stage",
       [&] {
         TagManager::startTaggingPick();
         clickOn(notes);
         TagManager::shared().removeAll();
         TagManager::startTaggingPick();
         clickOn(notes);
       },
       Stage::success, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Tags are cleared, so the case's click makes a new tag rather than meeting an existing one.
    TagManager::shared().removeAll();
    presentWithPicks();
    int rendersBefore = host().renderCount();
    c.act();
    runUntilIdle();
    EXPECT_EQ(demo().model().stage(), c.stage);
    EXPECT_EQ(window()->isVisible(), c.visible);
    EXPECT_FALSE(demo().isHiddenForPicker());
    EXPECT_FALSE(WindowPicker::shared().isPicking());
    EXPECT_FALSE(WindowPicker::shared().hasKeyMonitors()) << "the pick's Esc monitors stay";
    if (c.comesForward) {
      EXPECT_EQ(app().keyWindow(), window());
    }
    EXPECT_EQ(host().renderCount() > rendersBefore, c.stage == Stage::success);
    EXPECT_EQ(host().find(forms::NodeKind::button, TagDemoView::doneTitle) != nullptr,
              c.stage == Stage::success);
  }
  // None of these actions finishes the demo.
  EXPECT_EQ(finished, 0);
}

// A panel stands at any edge of the screen: the success stage says where the tray shows the
// status item, by the third of its screen it is in, or only the tray where that is not known
// (a tray that does not say, an item hidden or in the middle of a screen or off every screen).
TEST_F(TagDemoTest, TheSuccessStageSaysWhereTheStatusItemIs) {
  // Two screens side by side with bottom-left origins. The second spans x 1440 to 2720 and y 0 to
  // 800, so (2000, 850) lies above it and off every screen. (1450, 4) sits in its left third at
  // the bottom, and (700, 876) is in the first screen's middle third at the top.
  desktop().setScreens({Rect(0, 0, 1440, 900), Rect(1440, 0, 1280, 800)});
  auto item = StatusBar::system().statusItem(StatusItem::squareLength);
  const std::string start = "Flagrig lives in your panel. Look for the tag icon ";
  struct Case {
    const char* what;
    std::optional<Rect> frame;
    bool hidden;
    std::string place;
  } cases[] = {
      {"a tray that does not say", std::nullopt, false, "in your panel's tray"},
      {"a panel at the bottom", Rect(1400, 0, 24, 24), false, "at the bottom right of the screen"},
      {"a panel at the top", Rect(1400, 876, 24, 24), false, "at the top right of the screen"},
      {"the top's middle", Rect(700, 876, 24, 24), false, "at the top of the screen"},
      {"a panel at the left", Rect(0, 440, 24, 24), false, "at the left edge of the screen"},
      {"the other screen's bottom left", Rect(1450, 4, 24, 24), false,
       "at the bottom left of the screen"},
      {"the middle of a screen", Rect(700, 440, 24, 24), false, "in your panel's tray"},
      {"off every screen", Rect(2000, 850, 24, 24), false, "in your panel's tray"},
      {"an item the panel hides", Rect(1400, 0, 24, 24), true, "in your panel's tray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop().setStatusItemFrame(c.frame);
    desktop().setStatusItemsHiddenByMenuBar(c.hidden);
    // The model notifies only on a real change, so switching to intro first makes each case's
    // success a fresh drawing that rereads the item's frame.
    demo().show(Stage::intro);
    demo().show(Stage::success);
    runUntilIdle();
    EXPECT_TRUE(host().find(forms::NodeKind::text, start + c.place + "."))
        << "no \"" << start + c.place << ".\"";
  }
  // The status item is removed so it does not outlive the test.
  StatusBar::system().removeStatusItem(item);
}

// Once the window is closed, a pick's tag leaves the model at intro and the window hidden.
TEST_F(TagDemoTest, ATagMadeWhileTheDemoIsClosedChangesNothing) {
  auto notes = openWindow(Rect(200, 200, 500, 400));
  presentWithPicks();
  window()->performClose();
  runUntilIdle();
  TagManager::startTaggingPick();
  clickOn(notes);
  EXPECT_EQ(demo().model().stage(), Stage::intro);
  EXPECT_FALSE(window()->isVisible());
}

// The window hides only when a pick really starts. A missing callback, a callback that starts
// nothing, or a pick with no screens to open on all keep it visible.
TEST_F(TagDemoTest, TagAWindowHidesTheDemoOnlyOnceAPickHasStarted) {
  struct Case {
    const char* how;
    std::function<void()> onTagAWindow;
    bool hides;
  };
  const Case cases[] = {
      {"no callback", nullptr, false},
      {"a callback that starts no pick", [] {}, false},
      {"a pick that cannot open (no screens)",
       [&] {
         desktop().setScreens(std::vector<std::shared_ptr<Screen>>{});
         TagManager::startTaggingPick();
       },
       false},
      {"a pick", [] { TagManager::startTaggingPick(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Screens are restored and any pick dismissed at the start of every case, since the no-screens
    // case clears the screens.
    desktop().setScreens({Rect(0, 0, 1440, 900)});
    WindowPicker::shared().dismiss();
    demo().present(c.onTagAWindow, [] {});
    runUntilIdle();
    tap(TagDemoView::tagAWindowTitle);
    EXPECT_EQ(window()->isVisible(), !c.hides);
    EXPECT_EQ(demo().isHiddenForPicker(), c.hides);
  }
}

// Skip and Done store the completion flag and track their event; the close button and Ctrl+W
// finish without storing or tracking. Done's case also tracks tag_created first, from the pick
// that reached success.
TEST_F(TagDemoTest, OnFinishedRunsOnceHoweverTheWindowCloses) {
  struct Case {
    const char* how;
    std::function<void()> close;
    bool stores;
    const char* event;
  };
  auto notes = openWindow(Rect(200, 200, 500, 400));
  const Case cases[] = {
      {"Skip for now", [&] { tap(TagDemoView::skipTitle); }, true, "tag_demo_skipped"},
      {"Done",
       [&] {
         TagManager::startTaggingPick();
         clickOn(notes);
         EXPECT_TRUE(tap(TagDemoView::doneTitle));
       },
       true, "tag_demo_completed"},
      {"the close button", [&] { window()->performClose(); }, false, nullptr},
      {"Ctrl+W",
       [&] {
         desktop().pressKey(sim::SimKeyboardLayout::keyStrokeFor('w')->keyCode,
                            ModifierFlag::control);
       },
       false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TagManager::shared().removeAll();
    defaults().removeObject(TagDemoWindowController::completeKey);
    finished = 0;
    presentWithPicks();
    auto before = trackedEvents().size();
    c.close();
    runUntilIdle();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(completeStored(), c.stores);
    auto events = trackedEvents();
    // Only events added during this case are compared, counted from the size taken before closing.
    std::vector<std::string> added(events.begin() + static_cast<long>(before), events.end());
    std::vector<std::string> expected;
    if (c.event) expected.push_back(c.event);
    if (std::string_view(c.how) == "Done") expected.insert(expected.begin(), "tag_created");
    EXPECT_EQ(added, expected);
    // Nothing is left behind: no callbacks, no observers; a second close calls nothing.
    EXPECT_FALSE(demo().hasCallbacks());
    EXPECT_FALSE(demo().hasObservers());
    // Reopening and closing again proves the finish callback does not run a second time.
    window()->makeKeyAndOrderFront();
    window()->performClose();
    runUntilIdle();
    EXPECT_EQ(finished, 1);
  }
}

// Presenting again while at success resets to intro, recentres the moved window and swaps in the
// new callbacks. Only the second finish counts, and the tap reaches the new pick callback.
TEST_F(TagDemoTest, PresentingAgainReplacesTheCallbacksAndReArmsTheFinish) {
  auto notes = openWindow(Rect(200, 200, 500, 400));
  int firstFinished = 0;
  demo().present([] {}, [&] { ++firstFinished; });
  TagManager::startTaggingPick();
  clickOn(notes);
  ASSERT_EQ(demo().model().stage(), Stage::success);
  window()->setFrameOrigin({0, 0});
  presentWithPicks();
  EXPECT_EQ(demo().model().stage(), Stage::intro);
  EXPECT_NEAR(window()->frame().midX(), Screen::main()->visibleFrame().midX(), 1) << "recentred";
  tap(TagDemoView::tagAWindowTitle);
  EXPECT_EQ(picksAsked, 1) << "the new callback";
  escape();
  window()->performClose();
  runUntilIdle();
  EXPECT_EQ(firstFinished, 0);
  EXPECT_EQ(finished, 1);
}

// In review mode the demo still shows both stages, and Done still closes the window. It stores no
// flag, starts no pick, observes no model and tracks no events.
TEST_F(TagDemoTest, ReviewModeRecordsNothingAndObservesNothing) {
  demo().setReviewMode(true);
  demo().show(Stage::success);
  runUntilIdle();
  EXPECT_TRUE(host().find(forms::NodeKind::button, TagDemoView::doneTitle));
  EXPECT_FALSE(demo().hasObservers());
  tap(TagDemoView::doneTitle);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_FALSE(completeStored());

  demo().show(Stage::intro);
  runUntilIdle();
  tap(TagDemoView::tagAWindowTitle);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(WindowPicker::shared().isPicking());
  tap(TagDemoView::skipTitle);
  EXPECT_FALSE(completeStored());
  EXPECT_TRUE(trackedEvents().empty());
}

// The launch route of a first launch, with the real demo, as a user goes through it.
TEST_F(TagDemoTest, AFirstLaunchTagsAWindowAndOpensTheStatusMenuAfterDone) {
  auto notes = openWindow(Rect(200, 200, 500, 400));
  auto delegate = launch();
  ASSERT_TRUE(window()->isVisible());
  EXPECT_TRUE(tap(TagDemoView::tagAWindowTitle));
  EXPECT_FALSE(window()->isVisible());
  clickOn(notes);
  ASSERT_EQ(TagManager::shared().tags().size(), 1u);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(tap(TagDemoView::doneTitle));
  EXPECT_TRUE(completeStored());
  auto presses = [&] {
    int n = 0;
    for (const auto& op : ax().operations()) n += op.ends_with("AXPress");
    return n;
  };
  // The status menu opens through an accessibility press: none at 0.44 s after Done, one by 0.46
  // s.
  advance(0.44);
  EXPECT_EQ(presses(), 0);
  advance(0.02);
  EXPECT_EQ(presses(), 1) << "the status menu opens 0.45 s after Done";

  // The next launch shows no demo.
  TagManager::shared().removeAll();
  // With the flag stored and the tags cleared, the second launch keeps the demo hidden.
  auto again = launch();
  EXPECT_FALSE(window()->isVisible());
}

// A stored flag of the wrong type reads as the platform reads a boolean; anything it cannot
// read as true offers the demo, and finishing it stores a real boolean.
TEST_F(TagDemoTest, AWrongTypedFlagNeitherCrashesNorSticks) {
  // Values read as true, "YES" and 1, count as complete and hide the demo. An array, another word
  // and 0 show it, and skipping then overwrites the value with a real boolean.
  struct Case {
    const char* how;
    Value stored;
    bool shows;
  };
  const Case cases[] = {
      {"an array", Value(Value::Array{Value(true)}), true},
      {"a word", Value("garbage"), true},
      {"zero", Value(0), true},
      {"\"YES\"", Value("YES"), false},
      {"one", Value(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // TearDown then SetUp gives each case a fresh fixture, so launch() sees only that case's
    // stored value.
    TearDown();
    SetUp();
    defaults().set(TagDemoWindowController::completeKey, c.stored);
    auto delegate = launch();
    EXPECT_EQ(window()->isVisible(), c.shows);
    if (!c.shows) continue;
    EXPECT_TRUE(tap(TagDemoView::skipTitle));
    auto stored = defaults().object(TagDemoWindowController::completeKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind(), Value::Kind::boolean);
    EXPECT_TRUE(completeStored());
  }
}

}  // namespace
}  // namespace flagrig
