/*
 * Exercises the tag appearance editor end to end through the shared test shell: it builds a
 * TagEditorView, finds its controls among the editor's direct subviews by type, title, image or
 * tag, drives them, and checks the result in the shared TagManager, the stored defaults, the
 * shared colour panel and the desktop's hot-key registrations. Each palette entry owns two colour
 * wells, tagged 2·i for the background and 2·i+1 for the text, and the tests rely on that
 * numbering throughout. The editor's content height report and the alert for a taken default hot
 * key arrive through the run loop, so most tests run it until idle before looking. Hot-key
 * recording is driven by sending key events through the application's local monitors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../Shell/ShellTest.h"
#include "Flagrig/Tagging/HexAccessoryView.h"
#include "Flagrig/Tagging/TagDefaultsKeys.h"
#include "Flagrig/Tagging/TagEditorView.h"
#include "Flagrig/Tagging/TagManager.h"
#include "Flagrig/Tagging/TagNotifications.h"
#include "Flagrig/Tagging/TagPalette.h"
#include "Flagrig/Tagging/TagPanel.h"
#include "Flagrig/Tagging/WindowPicker.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/SharedInstance.h"

namespace flagrig {
namespace {

using namespace platform;

// Key code the recorder tests send; the expected titles show it as "K".
constexpr std::uint16_t keyK = 40;

// Fixture whose helpers read the editor's layout, the palette as written to defaults, and what the
// application's key monitors let through.
class TagEditorTest : public testing::ShellTest {
 protected:
  // Runs the loop until idle so that queued work from construction, such as the height report or
  // an alert, has happened before the test looks.
  std::shared_ptr<TagEditorView> makeEditor() {
    auto editor = TagEditorView::make();
    runUntilIdle();
    return editor;
  }

  // Looks only at the view's direct subviews, not deeper, so controls nested inside a preview or
  // another container are not found.
  template <class T>
  static std::vector<T*> all(View& view) {
    std::vector<T*> found;
    for (const auto& v : view.subviews())
      if (auto* t = dynamic_cast<T*>(v.get())) found.push_back(t);
    return found;
  }
  // First direct button whose title matches exactly, or null; tests use a null result to show that
  // a button is absent.
  static Button* button(View& view, std::string_view title) {
    for (auto* b : all<Button>(view))
      if (b->title() == title) return b;
    return nullptr;
  }
  // Row delete buttons carry no title, so they are found by their image name and come back in
  // subview order, one per palette row.
  static std::vector<Button*> deleteButtons(View& view) {
    std::vector<Button*> found;
    for (auto* b : all<Button>(view))
      if (b->image() && b->image()->name() == "minus.circle.fill") found.push_back(b);
    return found;
  }
  // Wells are addressed by tag, 2·i for entry i's background and 2·i+1 for its text, so a tag of 5
  // is the third entry's text well.
  static ColorWell* well(View& view, long tag) {
    for (auto* w : all<ColorWell>(view))
      if (w->tag() == tag) return w;
    return nullptr;
  }
  // Fills the palette by cycling the default entries, so 20 rows repeat the eight defaults; the
  // palette passes through TagManager, as the editor's changes do.
  void setPaletteSize(std::size_t n) {
    std::vector<PaletteEntry> palette;
    for (std::size_t i = 0; i < n; ++i) palette.push_back(TagManager::defaultPalette()[i % 8]);
    TagManager::shared().setPalette(palette);
  }
  // The six stored numbers of each stored palette entry.
  std::vector<std::vector<double>> storedPalette() {
    std::vector<std::vector<double>> result;
    auto stored = defaults().object(TagDefaultsKeys::palette);
    // No stored value, or a value that is not an array, gives an empty result, which lets a test
    // tell "nothing written" from a written palette.
    if (!stored || !stored->asArray()) return result;
    for (const auto& element : *stored->asArray()) {
      std::vector<double> numbers;
      // Every element is read as an array of doubles; in the stored values the first three numbers
      // follow the background's red, green and blue, and the text stays 1, 1, 1 while it is
      // untouched.
      for (const auto& n : *element.asArray()) numbers.push_back(*n.exactly<double>());
      result.push_back(numbers);
    }
    return result;
  }
  // Returns the event if it got past every earlier monitor and an empty optional if one of them
  // consumed it, which is how the recorder tests see a key being swallowed.
  std::optional<Event> sendKey(std::uint16_t code, std::uint64_t flags) {
    // Whatever the local monitors pass on reaches this one, added after them.
    std::optional<Event> passedOn;
    auto probe = app().addLocalMonitor(eventMaskFor(EventType::keyDown),
                                       [&](const Event& e) -> std::optional<Event> {
                                         passedOn = e;
                                         return e;
                                       });
    // The probe is removed again right after sending, so it never adds to the monitor counts the
    // tests compare.
    app().sendEvent(Event::key(EventType::keyDown, code, flags, ""));
    app().removeMonitor(probe);
    return passedOn;
  }
};

// Worked number for eight rows: 320 + 34 + 96 for the font, shape and big-tags rows, + 18 for the
// header, + 18 for the default line, + 36 gives 522. One row gives 242, so the 280 floor applies.
TEST_F(TagEditorTest, ContentHeightFollowsThePaletteAndIsReportedLater) {
  // 40 per row, 34 to the font row, 32 each to shape, big tags and the header, the header and
  // the default line (12 high at 10 points) each + 6, 36 below the shortcut; never below 280.
  const double header = Font::systemFont(10, FontWeight::semibold).lineHeight() + 6;
  const double line = Font::systemFont(10).lineHeight() + 6;
  for (std::size_t n : {1u, 2u, 3u, 8u, 20u}) {
    SCOPED_TRACE(n);
    setPaletteSize(n);
    auto editor = TagEditorView::make();
    std::vector<double> reports;
    editor->onContentHeightChange = [&](double h) { reports.push_back(h); };
    double expected = std::max(40.0 * n + 34 + 32 + 32 + 32 + header + line + 36, 280.0);
    EXPECT_DOUBLE_EQ(editor->contentHeight(), expected);
    EXPECT_DOUBLE_EQ(editor->frame().height(), expected);
    // The editor sizes its frame during construction but only queues the callback, so a handler
    // set after make() still hears exactly one report.
    EXPECT_TRUE(reports.empty()) << "the report is queued, never made inside the layout";
    runUntilIdle();
    EXPECT_EQ(reports, std::vector<double>{expected});
  }
  setPaletteSize(8);
  // Checks the eight-row worked number against the literal, independent of the font metrics used
  // in the loop.
  EXPECT_DOUBLE_EQ(TagEditorView::make()->contentHeight(), 522);
}

// Square shape and Menlo are set before building so the previews, the pop-up and the segmented
// control show non-default choices.
TEST_F(TagEditorTest, RowsShowEachEntryOpaqueWithItsPreview) {
  TagManager::shared().setTagShape(TagShape::square);
  TagManager::shared().setFont(TagFont::menlo);
  auto editor = makeEditor();
  const auto& palette = TagManager::shared().palette();
  // Eight default entries, two wells each, give sixteen wells.
  ASSERT_EQ(all<ColorWell>(*editor).size(), 16u);
  for (long i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    auto* bg = well(*editor, 2 * i);
    auto* fg = well(*editor, 2 * i + 1);
    ASSERT_TRUE(bg && fg);
    // Rows are 40 apart; each well is 28 square and sits 12 below its row's top, with the text
    // well 36 to the right of the background well.
    EXPECT_EQ(bg->frame(), Rect(28, 40.0 * i + 12, 28, 28));
    EXPECT_EQ(fg->frame(), Rect(64, 40.0 * i + 12, 28, 28));
    // The well shows the background fully opaque even though the stored entry keeps its lower
    // background alpha.
    EXPECT_EQ(bg->color(), palette[i].background.withAlphaComponent(1));
  }
  // Previews: plain views with a layer, one per row.
  std::vector<View*> previews;
  for (const auto& v : editor->subviews())
    if (typeid(*v) == typeid(View) && v->layer()) previews.push_back(v.get());
  ASSERT_EQ(previews.size(), 8u);
  // Row 2's preview starts at 40·2 + 8 = 88, is 24 high, and runs from x 104 to 4 short of the 380
  // editor width.
  EXPECT_EQ(previews[2]->frame(), Rect(104, 88, 380 - 108, 24));
  EXPECT_EQ(previews[2]->layer()->cornerRadius(), 0);
  EXPECT_EQ(previews[2]->layer()->backgroundColor(), palette[2].background);
  auto* sample = dynamic_cast<TextField*>(previews[2]->subviews().at(0).get());
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->stringValue(), "Sample Label");
  EXPECT_EQ(sample->font(), nsFont(TagFont::menlo, 11));

  auto* fonts = all<PopUpButton>(*editor).at(0);
  EXPECT_EQ(fonts->itemTitles(),
            (std::vector<std::string>{"System", "SF Mono", "Menlo", "Helvetica Neue", "Monaco"}));
  EXPECT_EQ(fonts->indexOfSelectedItem(), 2);
  EXPECT_EQ(all<SegmentedControl>(*editor).at(0)->selectedSegment(), 2);
  EXPECT_EQ(button(*editor, "Big tags")->state(), ControlState::off);
  // The hotkey button starts at x 84 on its row; the Clear button's position later in the file is
  // measured from this button's right edge.
  EXPECT_EQ(button(*editor, "Ctrl+Shift+`")->frame().x(), 84);
  // The default line names the combination as the button and the status menu do.
  auto labels = all<TextField>(*editor);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](TextField* label) {
    return label->stringValue() == "Default: Ctrl+Shift+`";
  }));
}

// With two entries both delete buttons are active; after one removal the last is disabled, and
// direct calls with any index still leave one entry.
TEST_F(TagEditorTest, DeleteNeedsTwoEntriesAndNeverEmptiesThePalette) {
  setPaletteSize(2);
  auto editor = makeEditor();
  auto buttons = deleteButtons(*editor);
  ASSERT_EQ(buttons.size(), 2u);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto* b = buttons[i];
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->contentTintColor(), Color::systemRed().withAlphaComponent(0.7));
    EXPECT_EQ(b->image()->accessibilityDescription(), "Remove");
    // Told apart by what they remove, numbered as the wells are.
    EXPECT_EQ(b->accessibilityLabel(), "Remove color " + std::to_string(i + 1));
  }
  const auto second = TagManager::shared().palette()[1];
  // Removing row 0 shifts the old second entry to index 0, and the palette written to defaults
  // shrinks with it.
  buttons[0]->performClick();
  ASSERT_EQ(TagManager::shared().palette().size(), 1u);
  EXPECT_EQ(TagManager::shared().palette()[0].background, second.background);
  EXPECT_EQ(storedPalette().size(), 1u);

  // The editor rebuilds its rows after a change, so the buttons are fetched again instead of
  // reusing the stale pointers.
  buttons = deleteButtons(*editor);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_FALSE(buttons[0]->isEnabled());
  EXPECT_EQ(buttons[0]->contentTintColor(), Color::tertiaryLabel());
  // Even when asked directly, and for indexes outside the palette.
  for (long index : {0L, -1L, 5L}) {
    Button fake;
    fake.setTag(index);
    editor->deleteColor(fake);
  }
  EXPECT_EQ(TagManager::shared().palette().size(), 1u);
}

// Font, shape and big tags are set to non-defaults first so the reset can be shown to touch only
// the colours.
TEST_F(TagEditorTest, AddAndResetWriteTheWholePalette) {
  TagManager::shared().setFont(TagFont::monaco);
  TagManager::shared().setTagShape(TagShape::square);
  TagManager::shared().setBigTags(true);
  auto editor = makeEditor();
  // Deleting row 0 three times leaves five of the eight defaults; adding then makes six.
  for (int i = 0; i < 3; ++i) deleteButtons(*editor)[0]->performClick();
  button(*editor, "+ Add Color")->performClick();
  ASSERT_EQ(TagManager::shared().palette().size(), 6u);
  EXPECT_EQ(TagManager::shared().palette().back().background,
            Color::sRGB(0.5, 0.5, 0.5, TagPalette::backgroundAlpha));
  // A new entry is mid grey on white text; the stored form holds the background opaque, so only
  // the in-memory colour carries the background alpha.
  EXPECT_EQ(storedPalette().back(), (std::vector<double>{0.5, 0.5, 0.5, 1, 1, 1}));
  auto* add = button(*editor, "+ Add Color");
  EXPECT_DOUBLE_EQ(add->frame().maxX(), 380 - 4);
  // The add button follows the last row: six rows of 40 put it at y 240, right-aligned 4 short of
  // the 380 width.
  EXPECT_DOUBLE_EQ(add->frame().y(), 40 * 6);

  // Reset writes the full default palette to defaults, not just the rows that were removed.
  button(*editor, "Reset to Defaults")->performClick();
  auto stored = storedPalette();
  ASSERT_EQ(stored.size(), 8u);
  EXPECT_EQ(stored[0], (std::vector<double>{0.24, 0.6, 0.9, 1, 1, 1}));
  EXPECT_EQ(stored[7], (std::vector<double>{0.1, 0.68, 0.65, 1, 1, 1}));
  EXPECT_EQ(TagManager::shared().palette().size(), 8u);
  // The rest of the appearance and the hotkey stay.
  EXPECT_EQ(TagManager::shared().tagFont(), TagFont::monaco);
  EXPECT_EQ(TagManager::shared().tagShape(), TagShape::square);
  EXPECT_TRUE(TagManager::shared().bigTags());
  // 50 with control and shift is the default hot key elsewhere in this file; resetting the palette
  // must not disturb it.
  EXPECT_EQ(TagManager::shared().hotkeyCode(), 50);
  EXPECT_EQ(all<ColorWell>(*editor).size(), 16u);
}

// Backgrounds taken from the panel always get the palette's background alpha, 0.95 here, and texts
// are forced opaque, whatever alpha the panel sends.
TEST_F(TagEditorTest, ColoursFromThePanelKeepTheirAlphaRule) {
  auto editor = makeEditor();
  auto& panel = ColorPanel::shared();
  panel.setShowsAlpha(true);
  well(*editor, 2)->activate();
  desktop().chooseColorInPanel(Color::sRGB(0.1, 0.2, 0.3, 0.4));
  // The panel's 0.4 alpha is replaced, not blended: the colour components pass through unchanged.
  EXPECT_EQ(TagManager::shared().palette()[1].background, Color::sRGB(0.1, 0.2, 0.3, 0.95));
  // Well tag 2 is entry 1's background, so the second stored entry changes and its text numbers
  // stay 1, 1, 1.
  EXPECT_EQ(storedPalette()[1], (std::vector<double>{0.1, 0.2, 0.3, 1, 1, 1}));

  // The new layout's well for the same entry stays the panel's target: a second colour (a
  // drag in the wheel goes on) lands on the same entry.
  ASSERT_TRUE(panel.activeWell());
  EXPECT_EQ(panel.activeWell()->tag(), 2);
  desktop().chooseColorInPanel(Color::sRGB(0.7, 0.6, 0.5, 0.2));
  EXPECT_EQ(TagManager::shared().palette()[1].background, Color::sRGB(0.7, 0.6, 0.5, 0.95));

  // Tag 5 is entry 2's text well; switching wells must not leave entry 1 receiving the next
  // colour.
  well(*editor, 5)->activate();
  desktop().chooseColorInPanel(Color::sRGB(0, 0, 0, 0.3));
  EXPECT_EQ(TagManager::shared().palette()[2].text, Color::sRGB(0, 0, 0, 1));
  EXPECT_EQ(TagManager::shared().palette()[1].background, Color::sRGB(0.7, 0.6, 0.5, 0.95));

  // Once the user closed the panel, the next action leaves it closed.
  panel.orderOut();
  // Any editor action would normally refresh the panel's target; once the user has closed it, that
  // refresh must not reopen or re-target it.
  button(*editor, "+ Add Color")->performClick();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(panel.activeWell());
}

// The panel edits the entry it was opened for: a row deleted above it moves that entry up,
// and the panel with it; deleting the entry itself, or resetting the palette, lets the panel go.
TEST_F(TagEditorTest, TheColourPanelFollowsItsEntryWhenRowsAreDeleted) {
  auto& panel = ColorPanel::shared();
  const Color chosen = Color::sRGB(0.2, 0.4, 0.6);
  // Runs the same sequence once for the background well and once for the text well of the third
  // entry, starting each pass from the default palette.
  for (bool text : {false, true}) {
    SCOPED_TRACE(text ? "text well" : "background well");
    TagManager::shared().setPalette(TagManager::defaultPalette());
    auto editor = makeEditor();
    const auto before = TagManager::shared().palette();
    // The third entry's well; then the first row goes.
    well(*editor, 2 * 2 + (text ? 1 : 0))->activate();
    // Deleting row 0 moves the entry from index 2 to index 1, so its well tag drops by two, from 4
    // to 2 or from 5 to 3.
    deleteButtons(*editor).at(0)->performClick();
    ASSERT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.activeWell());
    // The panel stays open on the moved well instead of closing or pointing at whatever entry now
    // sits at the old index.
    EXPECT_EQ(panel.activeWell()->tag(), 2 * 1 + (text ? 1 : 0));
    desktop().chooseColorInPanel(chosen);
    auto palette = TagManager::shared().palette();
    ASSERT_EQ(palette.size(), 7u);
    const PaletteEntry edited = palette[1];
    EXPECT_EQ(text ? edited.text : edited.background,
              chosen.withAlphaComponent(text ? 1 : TagPalette::backgroundAlpha));
    EXPECT_EQ(text ? edited.background : edited.text, text ? before[2].background : before[2].text);
    EXPECT_EQ(palette[0], before[1]) << "the entry now above it is untouched";
    EXPECT_EQ(palette[2], before[3]) << "the entry that follows it is untouched";

    // The row below it goes: nothing moves.
    deleteButtons(*editor).at(3)->performClick();
    // The palette now has seven entries; removing index 3 lies below the edited entry at 1, so its
    // tags stay 2 or 3.
    ASSERT_TRUE(panel.activeWell());
    EXPECT_EQ(panel.activeWell()->tag(), 2 * 1 + (text ? 1 : 0));

    // Its own row goes: the panel closes and edits nothing.
    deleteButtons(*editor).at(1)->performClick();
    EXPECT_FALSE(panel.activeWell());
    EXPECT_FALSE(panel.isVisible());
    palette = TagManager::shared().palette();
    desktop().chooseColorInPanel(Color::sRGB(0.9, 0.1, 0.1));
    EXPECT_EQ(TagManager::shared().palette(), palette);
    button(*editor, "+ Add Color")->performClick();
    EXPECT_FALSE(panel.activeWell()) << "nor does it come back with the next action";
  }
  // Resetting replaces every entry: the panel lets go as well.
  auto editor = makeEditor();
  well(*editor, 0)->activate();
  button(*editor, "Reset to Defaults")->performClick();
  EXPECT_FALSE(panel.activeWell());
  desktop().chooseColorInPanel(Color::sRGB(0.9, 0.1, 0.1));
  EXPECT_EQ(TagManager::shared().palette(), TagManager::defaultPalette());
}

// Drives the hex accessory directly: each entered value becomes the active well's background and
// the field keeps the text as typed, case included.
TEST_F(TagEditorTest, TheHexFieldSetsTheEntryAndKeepsItsText) {
  ColorPanel::shared().setShowsAlpha(false);
  auto hex = std::make_shared<HexAccessoryView>();
  ColorPanel::shared().setAccessoryView(hex);
  auto editor = makeEditor();
  well(*editor, 0)->activate();
  // Entering a second value after the first checks that the field is not rewritten to a normalised
  // form by the colour change it caused.
  for (const char* text : {"#1E90FF", "#ff8800"}) {
    hex->hexField()->setStringValue(text);
    hex->hexEntered();
    EXPECT_EQ(hex->hexField()->stringValue(), text);
  }
  // "#ff8800" gives 1, 136/255 and 0, stored with the background alpha while the well shows the
  // same colour opaque.
  EXPECT_EQ(TagManager::shared().palette()[0].background,
            Color::sRGB(1, 136 / 255.0, 0, TagPalette::backgroundAlpha));
  EXPECT_EQ(well(*editor, 0)->color(), Color::sRGB(1, 136 / 255.0, 0));
}

// By keyboard alone: Space on a well hands the keyboard to the panel; Tab reaches the hex field
// with what it shows selected, typing replaces it and Return sets the entry.
TEST_F(TagEditorTest, TheHexFieldTakesATypedValueByKeyboardAlone) {
  // Alpha is off so the panel's own controls match the tab order this test counts on.
  ColorPanel::shared().setShowsAlpha(false);
  auto hex = std::make_shared<HexAccessoryView>();
  ColorPanel::shared().setAccessoryView(hex);
  auto editor = makeEditor();
  auto window = std::make_shared<Window>(Rect(100, 100, 420, 400), StyleMask::titled);
  window->contentView()->addSubview(editor);
  Application::shared().activate();
  window->makeKeyAndOrderFront();
  // Performing the well's keyboard action opens the panel and makes it key, with the hex field
  // already showing the well's colour.
  well(*editor, 0)->performKeyboardAction();
  auto& panel = ColorPanel::shared();
  ASSERT_TRUE(panel.isKeyWindow());
  EXPECT_EQ(hex->hexField()->stringValue(), "#3D99E5");
  // Two tabs move from the panel's first control to the hex field, which arrives fully selected so
  // typing replaces the old value.
  desktop().pressKey(KeyCode::tab);
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel.firstResponder(), hex->hexField());
  EXPECT_TRUE(hex->hexField()->isAllSelected());
  desktop().type("#1E90FF");
  EXPECT_EQ(hex->hexField()->stringValue(), "#1E90FF");
  desktop().pressKey(KeyCode::returnKey);
  EXPECT_EQ(TagManager::shared().palette()[0].background,
            Color::sRGB(30 / 255.0, 144 / 255.0, 1, TagPalette::backgroundAlpha));
  EXPECT_EQ(hex->hexField()->stringValue(), "#1E90FF");
  // Esc closes the panel.
  desktop().pressKey(KeyCode::escape);
  EXPECT_FALSE(panel.isVisible());
}

// One real tag is created first so the test can see each setting reach a tag that already exists,
// not only tags created later.
TEST_F(TagEditorTest, FontShapeAndBigTagsApplyToExistingTags) {
  auto info = openWindow(Rect(200, 200, 500, 400));
  TagManager::shared().createTag(info);
  runUntilIdle();
  auto panel = TagManager::shared().tags().at(0).panel;
  auto editor = makeEditor();

  auto* fonts = all<PopUpButton>(*editor).at(0);
  // Item 3 is "Helvetica Neue" in the pop-up's order, and the index itself is what is written to
  // defaults.
  fonts->selectItem(3);
  fonts->sendAction();
  EXPECT_EQ(defaults().object(TagDefaultsKeys::font), Value(3));
  EXPECT_EQ(panel->textField()->font(), nsFont(TagFont::helvetica, 11));

  auto* shapes = all<SegmentedControl>(*editor).at(0);
  // Segment 0 is the pill shape, whose normal tag rounds its corners by 13.
  shapes->setSelectedSegment(0);
  shapes->sendAction();
  EXPECT_EQ(defaults().object(TagDefaultsKeys::shape), Value(0));
  EXPECT_EQ(panel->contentView()->layer()->cornerRadius(), 13);

  // Big tags resizes the existing panel to the big layout and raises the pill radius to 21; the
  // checkbox follows the stored state.
  button(*editor, "Big tags")->performClick();
  EXPECT_EQ(defaults().object(TagDefaultsKeys::bigTags), Value(true));
  EXPECT_TRUE(TagManager::shared().bigTags());
  EXPECT_EQ(panel->frame().height(), TagPanel::bigLayout.height);
  EXPECT_EQ(panel->contentView()->layer()->cornerRadius(), 21);
  EXPECT_EQ(button(*editor, "Big tags")->state(), ControlState::on);

  // A selection outside the cases changes nothing.
  SegmentedControl none;
  // A control with nothing selected sends an index outside the known cases, and the handlers leave
  // both settings as they were.
  editor->shapeChanged(none);
  PopUpButton empty;
  editor->fontChanged(empty);
  EXPECT_EQ(TagManager::shared().tagShape(), TagShape::pill);
  EXPECT_EQ(TagManager::shared().tagFont(), TagFont::helvetica);
}

// One recorder case: the key and flags sent, the code and modifiers expected afterwards, and the
// button title that should follow.
struct RecordCase {
  const char* name;
  std::uint16_t code;
  std::uint64_t flags;
  std::uint16_t expectedCode;
  std::uint64_t expectedMods;
  const char* expectedTitle;
};

TEST_F(TagEditorTest, TheRecorderTakesTheFirstKeyWithAModifier) {
  using namespace ModifierFlag;
  // A case is accepted only with control, option, command or shift and a known key code; caps lock
  // is dropped from the stored modifiers, and Esc or a key without a code falls back to the
  // current setting.
  const RecordCase cases[] = {
      {"control-option-K", keyK, control | option, keyK, control | option, "Ctrl+Alt+K"},
      {"command-shift-A", 0, command | shift | capsLock, 0, command | shift, "Super+Shift+A"},
      {"a plain key", keyK, 0, 50, control | shift, "Ctrl+Shift+`"},
      {"Esc with a modifier", KeyCode::escape, control, 50, control | shift, "Ctrl+Shift+`"},
      {"caps lock only", keyK, capsLock, 50, control | shift, "Ctrl+Shift+`"},
      {"function only", 96, function | numericPad, 50, control | shift, "Ctrl+Shift+`"},
      {"control-F5", 96, control, 96, control, "Ctrl+F5"},
      // A key the layout has no code for (ü, Print, F35) could never be pressed as a hot key.
      {"control and a key without a code", KeyCode::unknown, control, 50, control | shift,
       "Ctrl+Shift+`"},
  };
  // Each case starts from the 50 control-shift default and a fresh editor, so a rejected key must
  // leave exactly that combination.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restoring the hot key before building means the editor reads the default for every case,
    // even after an earlier case changed it.
    TagManager::shared().setHotkey(50, control | shift);
    auto editor = makeEditor();
    const auto monitors = app().monitorCount();
    editor->hotkeyButton()->performClick();
    EXPECT_EQ(editor->hotkeyButton()->title(), "Press shortcut...");
    EXPECT_FALSE(editor->hotkeyButton()->isEnabled());
    // Clicking installs exactly one key monitor, which the recorder removes again when it takes a
    // key.
    EXPECT_EQ(app().monitorCount(), monitors + 1);

    // The first key is consumed whether or not it is accepted, so a rejected key does not leak to
    // the rest of the application either.
    EXPECT_FALSE(sendKey(c.code, c.flags)) << "the key is consumed";
    EXPECT_EQ(TagManager::shared().hotkeyCode(), c.expectedCode);
    EXPECT_EQ(TagManager::shared().hotkeyModifiers(), c.expectedMods);
    EXPECT_EQ(app().monitorCount(), monitors);
    EXPECT_EQ(editor->hotkeyButton()->title(), c.expectedTitle);
    EXPECT_TRUE(editor->hotkeyButton()->isEnabled());
    // With the monitor gone, the same key passes through to the probe.
    EXPECT_TRUE(sendKey(c.code, c.flags)) << "only the first key";
  }
  // Registered at once, in the hot-key bits.
  ASSERT_EQ(desktop().hotKeys().registrations().size(), 1u);
  // Only the final combination is registered; the last case kept the default, so its code is 50.
  EXPECT_EQ(desktop().hotKeys().registrations()[0].keyCode, 50u);
}

// The recorded combination is registered with the desktop's hot-key service and written to
// defaults at once, with no separate save step.
TEST_F(TagEditorTest, ARecordedCombinationIsRegisteredAndPressingItStartsAPick) {
  auto editor = makeEditor();
  editor->hotkeyButton()->performClick();
  sendKey(keyK, ModifierFlag::control | ModifierFlag::option);
  const auto& regs = desktop().hotKeys().registrations();
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].keyCode, keyK);
  EXPECT_EQ(regs[0].modifiers, HotKeyModifier::control | HotKeyModifier::option);
  EXPECT_EQ(defaults().object(TagDefaultsKeys::hotkeyCode), Value(keyK));
  // The stored modifiers are compared as the raw number the recorder writes, not as the hot-key
  // modifier set.
  EXPECT_EQ(defaults().object(TagDefaultsKeys::hotkeyMods), Value(0xC0000));

  // The keyboard's control-option-K reaches the hot-key centre, which starts a pick; the old
  // combination no longer does.
  desktop().pressKey(50, ModifierFlag::control | ModifierFlag::shift);
  // The replaced combination no longer starts a pick, so no overlays appear.
  EXPECT_TRUE(WindowPicker::shared().overlays().empty());
  const auto elsewhere = desktop().keysSentElsewhere().size();
  // The new combination starts a pick, and the press is not also delivered to the frontmost
  // application.
  desktop().pressKey(keyK, ModifierFlag::control | ModifierFlag::option);
  EXPECT_FALSE(WindowPicker::shared().overlays().empty());
  EXPECT_EQ(desktop().keysSentElsewhere().size(), elsewhere) << "the hot key took the press";
}

// Destroying an editor mid-recording must remove its monitor, or the next key anywhere would be
// swallowed.
TEST_F(TagEditorTest, AnEditorClosedWhileRecordingRemovesItsMonitor) {
  auto editor = makeEditor();
  const auto monitors = app().monitorCount();
  editor->hotkeyButton()->performClick();
  ASSERT_TRUE(editor->isRecordingHotkey());
  // A rebuild meanwhile keeps waiting for the combination.
  button(*editor, "+ Add Color")->performClick();
  // Rebuilding the rows keeps the recorder waiting, and the button still asks for a shortcut.
  EXPECT_EQ(editor->hotkeyButton()->title(), "Press shortcut...");
  // Dropping the last reference destroys the editor, and with it the monitor it installed.
  editor.reset();
  EXPECT_EQ(app().monitorCount(), monitors);
  EXPECT_TRUE(sendKey(keyK, ModifierFlag::control)) << "the next key is not swallowed";
  EXPECT_EQ(TagManager::shared().hotkeyCode(), 50);
}

// Clearing removes the stored code, the registration and the Clear button itself, and the hotkey
// button then reads "None".
TEST_F(TagEditorTest, ClearForgetsTheHotkeyAndShowsNone) {
  auto editor = makeEditor();
  ASSERT_TRUE(button(*editor, "Clear"));
  // Clear sits 6 to the right of the hotkey button, whose width never drops below 100 so longer
  // titles fit.
  EXPECT_DOUBLE_EQ(button(*editor, "Clear")->frame().x(),
                   editor->hotkeyButton()->frame().maxX() + 6);
  EXPECT_GE(editor->hotkeyButton()->frame().width(), 100);
  // The click both updates defaults and unregisters; the checks below read both.
  button(*editor, "Clear")->performClick();
  EXPECT_EQ(editor->hotkeyButton()->title(), "None");
  EXPECT_FALSE(button(*editor, "Clear"));
  EXPECT_FALSE(defaults().object(TagDefaultsKeys::hotkeyCode));
  EXPECT_TRUE(desktop().hotKeys().registrations().empty());
}

// When the default combination is already taken, the editor raises an alert once idle; its first
// button opens the settings window and a yellow highlight marks the hotkey button for a while.
TEST_F(TagEditorTest, ATakenDefaultLeadsTheUserToAHighlightedHotkeyButton) {
  desktop().hotKeys().takeCombination(50, HotKeyModifier::control | HotKeyModifier::shift);
  auto editor = TagEditorView::make();
  // The response is queued before the run loop shows the alert, so the alert is answered without
  // blocking.
  desktop().respondToNextAlert(ModalResponse::firstButton);
  runUntilIdle();
  ASSERT_EQ(desktop().alerts().size(), 1u);
  // The log must show the settings window being opened twice by the end of this sequence.
  EXPECT_EQ(log->count("settings.showWindow"), 2);
  // The highlight is inserted as the first subview, so it lies behind the controls it surrounds.
  auto* highlight = editor->subviews().front().get();
  Rect b = editor->hotkeyButton()->frame();
  EXPECT_EQ(highlight->frame(), Rect(b.x() - 8, b.y() - 6, b.width() + 16, b.height() + 12));
  EXPECT_EQ(highlight->layer()->backgroundColor(), Color::systemYellow().withAlphaComponent(0.25));
  EXPECT_EQ(highlight->layer()->cornerRadius(), 6);
  const auto count = editor->subviews().size();
  // After 1.2 seconds the highlight has been taken out again, leaving one subview fewer.
  advance(1.2);
  EXPECT_EQ(editor->subviews().size(), count - 1);

  // Recording another taken combination stores it but registers nothing, quietly.
  desktop().hotKeys().takeCombination(keyK, HotKeyModifier::control | HotKeyModifier::option);
  // A second taken combination is recorded as usual; registration fails but the choice is still
  // kept.
  editor->hotkeyButton()->performClick();
  sendKey(keyK, ModifierFlag::control | ModifierFlag::option);
  EXPECT_EQ(TagManager::shared().hotkeyCode(), keyK);
  // Only the first taken default raises an alert; a failed registration after recording stays
  // silent.
  EXPECT_FALSE(TagManager::shared().isHotkeyRegistered());
  runUntilIdle();
  EXPECT_EQ(desktop().alerts().size(), 1u);
}

// Each malformed stored value is read as if absent: the editor shows the default choice and does
// not overwrite what is stored.
TEST_F(TagEditorTest, BrokenStoredSettingsShowAsDefaultsAndAreNotWrittenBack) {
  struct Broken {
    const char* key;
    Value value;
  };
  // Covers wrong types, wrong element types, a too-short entry, unknown names and numbers outside
  // a key code or modifier range.
  const Broken broken[] = {
      {"flagrig.palette", Value("red")},
      {"flagrig.palette", Value(Value::Array{Value(Value::Array{Value("x"), Value(1)})})},
      {"flagrig.palette", Value(Value::Array{Value(Value::Array{1, 2, 3})})},
      {"flagrig.font", Value(Value::Array{})},
      {"flagrig.font", Value("bold")},
      {"flagrig.shape", Value(Value::Dictionary{})},
      {"flagrig.shape", Value("square-ish")},
      {"flagrig.bigTags", Value(Value::Array{})},
      {"flagrig.hotkeyCode", Value("K")},
      {"flagrig.hotkeyCode", Value(70000)},
      {"flagrig.hotkeyMods", Value(-5)},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.key);
    // Shared instances are rebuilt for each case so TagManager reads defaults again instead of
    // keeping the previous case's state.
    resetSharedInstances();
    defaults().removeObject(TagDefaultsKeys::hotkeyCode);
    defaults().removeObject(TagDefaultsKeys::hotkeyMods);
    // Marking the first launch as seeded, with both hotkey keys removed, keeps a default hot key
    // from being written, so the button reads "None".
    defaults().set(TagDefaultsKeys::hotkeyFirstLaunchSeeded, Value(true));
    defaults().set(b.key, b.value);
    auto editor = makeEditor();
    EXPECT_EQ(all<ColorWell>(*editor).size(), 16u);
    EXPECT_EQ(all<PopUpButton>(*editor).at(0)->indexOfSelectedItem(), 0);
    EXPECT_EQ(all<SegmentedControl>(*editor).at(0)->selectedSegment(), 0);
    EXPECT_EQ(button(*editor, "Big tags")->state(), ControlState::off);
    EXPECT_EQ(editor->hotkeyButton()->title(), "None");
    // Comparing with the broken value itself shows that opening the editor left the stored value
    // as it was.
    EXPECT_EQ(defaults().object(b.key), b.value) << "opening the editor writes nothing";
    defaults().removeObject(b.key);
  }
  // A change writes only clean values.
  defaults().set(TagDefaultsKeys::palette,
                 Value(Value::Array{Value(Value::Array{7.0, -3.0, 0.5, 1e300, 0.0, 0.25, 9.0})}));
  // The stored entry has out-of-range numbers and a seventh value; rebuilding the instances makes
  // TagManager read it.
  resetSharedInstances();
  auto editor = makeEditor();
  button(*editor, "+ Add Color")->performClick();
  // Writing clamps each number to 0–1 and keeps six: 7 becomes 1, -3 becomes 0, 1e300 becomes 1,
  // and the trailing 9 is dropped; the added grey entry follows.
  EXPECT_EQ(storedPalette(),
            (std::vector<std::vector<double>>{{1, 0, 0.5, 1, 0, 0.25}, {0.5, 0.5, 0.5, 1, 1, 1}}));
}

}  // namespace
}  // namespace flagrig
