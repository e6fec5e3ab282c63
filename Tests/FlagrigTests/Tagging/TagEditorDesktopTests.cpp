// The tag appearance editor on a real X desktop: drawn by the Qt backend, driven with xdotool.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <map>
#include <string>

#include "Flagrig/Tagging/ColorHex.h"
#include "Flagrig/Tagging/HexAccessoryView.h"
#include "Flagrig/Tagging/TagEditorView.h"
#include "Flagrig/Tagging/TagManager.h"
#include "Flagrig/Tagging/TagPalette.h"
#include "Flagrig/Tagging/TagPanel.h"
#include "Flagrig/Tagging/WindowPicker.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Linux/Qt/QtViewPainter.h"
#include "PlatformTests/Linux/Qt/QtDesktopTest.h"

namespace flagrig {
namespace {

using namespace platform;

class TagEditorDesktopTest : public platform::testing::QtDesktopTest {
 protected:
  // The root (X screen) position of a point of a view, in the view's own coordinates.
  std::pair<int, int> rootPoint(const View& view, Point local) {
    Point inWindow = view.convertToWindow(local);
    Rect content = view.window()->contentRect();
    Rect root = desktop().toRoot(Rect(content.x() + inWindow.x, content.y() + inWindow.y, 0, 0));
    return {static_cast<int>(root.x()), static_cast<int>(root.y())};
  }
  bool click(const View& view, Point local) {
    auto [x, y] = rootPoint(view, local);
    return clickAt(QPoint(x, y));
  }
  bool clickCentre(const View& view) {
    return click(view, {view.bounds().width() / 2, view.bounds().height() / 2});
  }
  template <class T>
  T* find(View& parent, const std::function<bool(T&)>& matches) {
    for (const auto& v : parent.subviews())
      if (auto* t = dynamic_cast<T*>(v.get()); t && matches(*t)) return t;
    return nullptr;
  }
  Button* button(std::string_view title) {
    return find<Button>(*editor, [&](Button& b) { return b.title() == title; });
  }
  ColorWell* well(long tag) {
    return find<ColorWell>(*editor, [&](ColorWell& w) { return w.tag() == tag; });
  }
  QColor pixelOf(const QImage& shot, const View& view, Point local) {
    auto [x, y] = rootPoint(view, local);
    return shot.pixelColor(x, y);
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<TagEditorView> editor;
};

TEST_F(TagEditorDesktopTest, EditingThePaletteShapeSizeAndHotkeyOnTheDesktop) {
  auto& panel = desktop().colorPanel();
  ColorPanel::setPickerMask(ColorPanelMask::wheel);
  panel.setShowsAlpha(false);
  auto hex = std::make_shared<HexAccessoryView>();
  panel.setAccessoryView(hex);

  pid_t xtermPid = 0;
  std::uint32_t xterm = startXterm("tagged-by-the-editor", 700, 300, &xtermPid);
  ASSERT_NE(xterm, 0u);
  auto& manager = TagManager::shared();
  manager.clearHotkey();
  ASSERT_TRUE(manager.createTag(WindowInfo{xterm, xtermPid, Rect(700, 300, 400, 200), "XTerm"}));
  auto tagPanel = manager.tags().at(0).panel;

  window =
      std::make_shared<Window>(Rect(80, 80, 420, 600), StyleMask::titled | StyleMask::closable);
  window->setTitle("Tag editor");
  window->setReleasedWhenClosed(false);
  editor = TagEditorView::make(Rect(0, 0, 420, 620));
  // As the settings form does: the editor's top stays at the top of the window while its height
  // follows the palette.
  auto place = [this] {
    editor->setFrameOrigin({0, window->contentView()->frame().height() - editor->frame().height()});
  };
  editor->onContentHeightChange = [place](double) { place(); };
  window->contentView()->addSubview(editor);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return window->isVisible() && topLevelOf(window->windowNumber()); }));
  runFor(0.3);
  place();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(window->windowNumber())}));

  // The first row's preview in the palette's first colour.
  auto* firstWell = well(0);
  ASSERT_TRUE(firstWell);
  ASSERT_TRUE(runUntil([&] {
    QImage shot = screenshot("editor");
    return !shot.isNull() &&
           platform::testing::near(pixelOf(shot, *editor, {380, 20}), QColor(61, 153, 229), 30);
  })) << "the preview of the first entry is drawn";

  // "+ Add Color" adds a ninth entry.
  ASSERT_TRUE(clickCentre(*button("+ Add Color")));
  ASSERT_TRUE(runUntil([&] { return manager.palette().size() == 9; }));

  // Its background well opens the colour panel; the hex field sets the colour.
  ASSERT_TRUE(clickCentre(*well(16)));
  ASSERT_TRUE(runUntil([&] { return panel.isVisible() && topLevelOf(panel.windowNumber()); }));
  // The window manager may still be placing the panel after it was mapped: click its field
  // once it has held still for a moment.
  for (int tries = 0; tries < 40; ++tries) {
    auto [x0, y0] = rootPoint(*hex->hexField(), {0, 0});
    runFor(0.25);
    auto [x1, y1] = rootPoint(*hex->hexField(), {0, 0});
    if (x0 == x1 && y0 == y1) break;
  }
  ASSERT_TRUE(clickCentre(*hex->hexField()));
  ASSERT_TRUE(runUntil([&] { return hex->hexField()->isEditing(); }));
  // The field shows the well's colour; the user selects it all and types over it.
  ASSERT_TRUE(runUntil([&] { return hex->hexField()->stringValue() == "#7F7F7F"; }));
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "#E0301E"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  const Color chosen = Color::sRGB(0xE0 / 255.0, 0x30 / 255.0, 0x1E / 255.0);
  ASSERT_TRUE(runUntil([&] {
    return manager.palette().size() == 9 &&
           manager.palette()[8].background ==
               chosen.withAlphaComponent(TagPalette::backgroundAlpha);
  })) << "the hex value reaches the ninth entry";
  ASSERT_TRUE(runUntil([&] {
    QImage shot = screenshot("editor-hex-colour");
    return !shot.isNull() && platform::testing::near(pixelOf(shot, *editor, {380, 8 * 40 + 20}),
                                                     QColor(224, 48, 30), 30);
  })) << "its preview shows the new colour";

  // Another shape and big tags: the tag on the xterm follows at once. (The floating colour
  // panel is closed first, as it may cover the editor.)
  panel.orderOut();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(window->windowNumber())}));
  auto* shapes = find<SegmentedControl>(*editor, [](SegmentedControl&) { return true; });
  ASSERT_TRUE(shapes);
  double squareX =
      shapes->widthForSegment(0) + shapes->widthForSegment(1) + shapes->widthForSegment(2) / 2;
  ASSERT_TRUE(click(*shapes, {squareX, shapes->bounds().height() / 2}));
  ASSERT_TRUE(runUntil([&] { return manager.tagShape() == TagShape::square; }));
  EXPECT_EQ(tagPanel->contentView()->layer()->cornerRadius(), 0);
  ASSERT_TRUE(click(*button("Big tags"), {7, 7}));
  ASSERT_TRUE(runUntil([&] { return manager.bigTags(); }));
  EXPECT_EQ(tagPanel->frame().height(), TagPanel::bigLayout.height);
  screenshot("editor-square-big");

  // Recording control-option-K registers it with the X server; pressing it starts a pick.
  ASSERT_TRUE(clickCentre(*editor->hotkeyButton()));
  ASSERT_TRUE(runUntil([&] { return editor->isRecordingHotkey(); }));
  ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
  ASSERT_TRUE(runUntil([&] { return manager.hotkeyCode() == 40; }));
  EXPECT_EQ(manager.hotkeyModifiers(), ModifierFlag::control | ModifierFlag::option);
  EXPECT_TRUE(manager.isHotkeyRegistered());
  EXPECT_EQ(editor->hotkeyButton()->title(), "Ctrl+Alt+K");
  screenshot("editor-hotkey-recorded");
  ASSERT_TRUE(xdotool({"key", "ctrl+alt+k"}));
  EXPECT_TRUE(runUntil([&] { return !WindowPicker::shared().overlays().empty(); }))
      << "the new hotkey starts a pick";
  screenshot("editor-hotkey-pick");
  WindowPicker::shared().dismiss();
  manager.clearHotkey();
  window->orderOut();
  panel.orderOut();
}

// Keys the keyboard has but the platform has no code for (F35, Print, ü, a compose key) are
// refused while recording, as a key without modifiers is: recording ends and the hotkey stays.
// A function key with a code (F5) is taken, and pressing it starts a pick.
TEST_F(TagEditorDesktopTest, RecordingRefusesAKeyThatCouldNeverBePressedAsAHotkey) {
  auto& manager = TagManager::shared();
  manager.setHotkey(40, ModifierFlag::control | ModifierFlag::option);
  ASSERT_TRUE(manager.isHotkeyRegistered());
  window =
      std::make_shared<Window>(Rect(80, 80, 420, 600), StyleMask::titled | StyleMask::closable);
  window->setTitle("Tag editor");
  window->setReleasedWhenClosed(false);
  editor = TagEditorView::make(Rect(0, 0, 420, 620));
  editor->setFrameOrigin({0, window->contentView()->frame().height() - editor->frame().height()});
  window->contentView()->addSubview(editor);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return window->isVisible() && topLevelOf(window->windowNumber()); }));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(window->windowNumber())}));

  // A keyboard with these keys, as a user's may have (xdotool's own remapping per key races
  // with the toolkit reading the new map).
  ASSERT_EQ(xdesktop().run({"xmodmap", "-e", "keycode 200 = F35", "-e", "keycode 201 = udiaeresis",
                            "-e", "keycode 202 = Multi_key"}),
            0);
  std::vector<Event> seen;
  auto probe = desktop().application().addLocalMonitor(
      eventMaskFor(EventType::keyDown), [&](const Event& event) -> std::optional<Event> {
        seen.push_back(event);
        return event;
      });
  // The new map has reached the toolkit once ü gives its character.
  ASSERT_TRUE(xdotool({"key", "udiaeresis"}));
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back().characters == "\u00fc"; }));

  for (const char* key : {"ctrl+F35", "ctrl+Print", "ctrl+udiaeresis", "ctrl+Multi_key"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(clickCentre(*editor->hotkeyButton()));
    ASSERT_TRUE(runUntil([&] { return editor->isRecordingHotkey(); }));
    seen.clear();
    ASSERT_TRUE(xdotool({"key", key}));
    ASSERT_TRUE(runUntil([&] { return !editor->isRecordingHotkey(); }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().keyCode, KeyCode::unknown);
    EXPECT_EQ(manager.hotkeyCode(), 40);
    EXPECT_EQ(manager.hotkeyModifiers(), ModifierFlag::control | ModifierFlag::option);
    EXPECT_TRUE(manager.isHotkeyRegistered());
    EXPECT_EQ(editor->hotkeyButton()->title(), "Ctrl+Alt+K");
  }
  runFor(0.2);
  screenshot("editor-hotkey-refused");

  ASSERT_TRUE(clickCentre(*editor->hotkeyButton()));
  ASSERT_TRUE(runUntil([&] { return editor->isRecordingHotkey(); }));
  ASSERT_TRUE(xdotool({"key", "ctrl+F5"}));
  ASSERT_TRUE(runUntil([&] { return manager.hotkeyCode() == 96; }));
  EXPECT_EQ(manager.hotkeyModifiers(), ModifierFlag::control);
  EXPECT_TRUE(manager.isHotkeyRegistered());
  EXPECT_EQ(editor->hotkeyButton()->title(), "Ctrl+F5");
  runFor(0.2);
  screenshot("editor-hotkey-f5");
  ASSERT_TRUE(xdotool({"key", "ctrl+F5"}));
  EXPECT_TRUE(runUntil([&] { return !WindowPicker::shared().overlays().empty(); }))
      << "the recorded function key starts a pick";
  WindowPicker::shared().dismiss();
  desktop().application().removeMonitor(probe);
  manager.clearHotkey();
  window->orderOut();
}

// Each font choice draws a face of its own on this desktop (the original platform's names are
// drawn by stand-ins), monospaced where its name says so, and the editor's font pop-up checks
// the stored choice.
TEST_F(TagEditorDesktopTest, EachFontChoiceDrawsItsOwnFaceAndThePopUpChecksTheStoredOne) {
  std::map<std::string, TagFont> byFamily;
  for (TagFont font : allTagFonts) {
    SCOPED_TRACE(std::string(title(font)));
    QFontInfo info(platform::linuxbackend::toQFont(nsFont(font, tagLabelSize)));
    std::string family = info.family().toStdString();
    EXPECT_TRUE(byFamily.emplace(family, font).second) << family << " is drawn for two choices";
    bool monospaced = font == TagFont::mono || font == TagFont::menlo || font == TagFont::monaco;
    EXPECT_EQ(info.fixedPitch(), monospaced) << family;
  }

  auto& manager = TagManager::shared();
  manager.setFont(TagFont::menlo);
  window =
      std::make_shared<Window>(Rect(80, 80, 420, 600), StyleMask::titled | StyleMask::closable);
  window->setTitle("Tag editor");
  window->setReleasedWhenClosed(false);
  editor = TagEditorView::make(Rect(0, 0, 420, 620));
  editor->setFrameOrigin({0, window->contentView()->frame().height() - editor->frame().height()});
  window->contentView()->addSubview(editor);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return window->isVisible() && topLevelOf(window->windowNumber()); }));
  auto* fonts = find<PopUpButton>(*editor, [](PopUpButton&) { return true; });
  ASSERT_TRUE(fonts);
  fonts->performKeyboardAction();
  QMenu* menu = nullptr;
  ASSERT_TRUE(runUntil(
      [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  ASSERT_TRUE(runUntil([&] { return !menu->actions().isEmpty(); }));
  std::vector<std::string> checked;
  for (QAction* action : menu->actions())
    if (action->isChecked()) checked.push_back(action->text().toStdString());
  EXPECT_EQ(checked, std::vector<std::string>{"Menlo"});
  runFor(0.3);
  screenshot("editor-font-menu");
  menu->close();
  // Choosing each in turn redraws the previews in its face.
  for (std::size_t i = 0; i < allTagFonts.size(); ++i) {
    fonts = find<PopUpButton>(*editor, [](PopUpButton&) { return true; });
    ASSERT_TRUE(fonts);
    ASSERT_TRUE(fonts->menu()->itemAt(i)->perform());
    ASSERT_TRUE(runUntil([&] { return manager.tagFont() == allTagFonts[i]; }));
    runFor(0.2);
    screenshot("editor-font-" + std::to_string(i));
  }
  window->orderOut();
}

// One colour reads as one value: the hex field shows it, and a reader hears the same "#RRGGBB"
// from the well that opened the panel and from the panel's wheel (the palette's blue has a
// component, 0.9, that truncates to E5 and would round to E6).
TEST_F(TagEditorDesktopTest, AColourReadsAsTheSameHexInTheFieldTheWellAndTheWheel) {
  auto& panel = desktop().colorPanel();
  auto hex = std::make_shared<HexAccessoryView>();
  panel.setAccessoryView(hex);
  window =
      std::make_shared<Window>(Rect(80, 80, 420, 600), StyleMask::titled | StyleMask::closable);
  window->setTitle("Tag editor");
  window->setReleasedWhenClosed(false);
  editor = TagEditorView::make(Rect(0, 0, 420, 620));
  editor->setFrameOrigin({0, window->contentView()->frame().height() - editor->frame().height()});
  window->contentView()->addSubview(editor);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return window->isVisible() && topLevelOf(window->windowNumber()); }));
  auto* blue = well(0);
  ASSERT_TRUE(blue);
  ASSERT_EQ(blue->color(), Color::sRGB(0.24, 0.6, 0.9));
  blue->performKeyboardAction();
  ASSERT_TRUE(runUntil([&] { return panel.isVisible() && topLevelOf(panel.windowNumber()); }));
  ASSERT_TRUE(runUntil([&] { return !hex->hexField()->stringValue().empty(); }));

  auto elementIn = [](const Window& w, const QString& name) -> QAccessibleInterface* {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->winId() != w.windowNumber()) continue;
      QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(top);
      for (int i = 0; frame && i < frame->childCount(); ++i)
        if (frame->child(i)->text(QAccessible::Name) == name) return frame->child(i);
    }
    return nullptr;
  };
  QAccessibleInterface* wellElement = elementIn(*window, QStringLiteral("Background color 1"));
  QAccessibleInterface* wheel = elementIn(panel, QStringLiteral("Color wheel"));
  ASSERT_TRUE(wellElement && wheel);
  const std::string shown = "#3D99E5";
  EXPECT_EQ(ColorHex::hexString(blue->color()), shown);
  EXPECT_EQ(hex->hexField()->stringValue(), shown);
  EXPECT_EQ(wellElement->text(QAccessible::Value).toStdString(), shown);
  EXPECT_EQ(wellElement->text(QAccessible::Description).toStdString(), "blue, " + shown);
  EXPECT_EQ(wheel->text(QAccessible::Value).toStdString(), shown);
  EXPECT_EQ(wheel->text(QAccessible::Description).toStdString(), shown);
  panel.close();
  window->orderOut();
}

}  // namespace
}  // namespace flagrig
