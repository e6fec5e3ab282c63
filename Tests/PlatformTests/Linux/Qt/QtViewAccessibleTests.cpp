// A view of the desktop layer hosted in a form, read by assistive technology: its controls are
// the children of the form's element, named, framed where they lie on screen, and current after
// the view rebuilds them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AccessibleRequests.h"
#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/View.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtFormRenderer.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"
#include "QtFormWindowTest.h"

namespace platform::forms {
namespace {

using linuxbackend::QtFormRenderer;
using platform::testing::QtDesktopTest;

class QtViewAccessibleTest : public platform::testing::QtFormWindowTest {
 protected:
  void SetUp() override {
    QtDesktopTest::SetUp();
    editor = std::make_shared<View>(Rect(0, 0, 300, 160));
    editor->setFlipped(true);
    add = platform::Button::withTitle("Add");
    add->setFrame(Rect(10, 8, 60, 20));
    editor->addSubview(add);
    remove = platform::Button::withImage(Image::systemSymbol("minus.circle.fill", "Remove"));
    remove->setFrame(Rect(80, 8, 16, 16));
    remove->setBordered(false);
    editor->addSubview(remove);
    well = std::make_shared<platform::ColorWell>(Rect(110, 4, 28, 28));
    well->setColor(Color::sRGB(224 / 255.0, 48 / 255.0, 30 / 255.0));
    well->setAccessibilityLabel("Background color 1");
    editor->addSubview(well);
    // A caption beside the pop-up that carries the same name.
    auto caption = platform::TextField::labelWithString("Font");
    caption->setFrame(Rect(10, 44, 40, 14));
    editor->addSubview(caption);
    fonts = std::make_shared<platform::PopUpButton>(Rect(60, 40, 120, 24));
    fonts->addItems({"System", "Rounded"});
    fonts->selectItem(1);
    fonts->setAccessibilityLabel("Font");
    editor->addSubview(fonts);
    shapes = platform::SegmentedControl::withLabels({"Pill", "Rounded", "Square"},
                                                    SegmentTracking::selectOne);
    shapes->setSelectedSegment(0);
    shapes->sizeToFit();
    shapes->setFrameOrigin({60, 72});
    shapes->setAccessibilityLabel("Shape");
    editor->addSubview(shapes);
    big = platform::Button::checkbox("Big tags");
    big->setState(ControlState::on);
    big->sizeToFit();
    big->setFrameOrigin({10, 104});
    editor->addSubview(big);
    auto hidden = platform::Button::withTitle("Hidden");
    hidden->setFrame(Rect(200, 104, 60, 20));
    hidden->setHidden(true);
    editor->addSubview(hidden);
    // A plain view only groups: its label is read, the view itself is not.
    auto preview = std::make_shared<View>(Rect(150, 130, 140, 24));
    auto sample = platform::TextField::labelWithString("Sample Label");
    sample->setFrame(Rect(12, 4, 100, 16));
    preview->addSubview(sample);
    editor->addSubview(preview);

    host = FormHost::make([this](FormHost&) {
      return Form({Section("Tags", {NativeView(editor)
                                        .key("editor")
                                        .accessibilityLabel("Tag appearance")
                                        .frame({.height = 160, .maxWidth = infinity})})});
    });
    auto screen = desktop().screens().front()->frame();
    window = std::make_shared<Window>(Rect(100, screen.height() - 460, 380, 400),
                                      StyleMask::titled | StyleMask::closable);
    window->setTitle("Editor");
    presentAndWait();
    auto hosted = host->findAll(NodeKind::nativeView);
    ASSERT_EQ(hosted.size(), 1u);
    anchor = renderer->widgetFor(hosted.front()->identity());
    ASSERT_TRUE(anchor);
    element = QAccessible::queryAccessibleInterface(anchor);
    ASSERT_TRUE(element);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < element->childCount(); ++i)
      out.push_back(element->child(i)->text(QAccessible::Name).toStdString());
    return out;
  }
  QAccessibleInterface* named(const std::string& name) const {
    for (int i = 0; i < element->childCount(); ++i) {
      if (element->child(i)->text(QAccessible::Name).toStdString() == name)
        return element->child(i);
    }
    return nullptr;
  }
  // Where a rectangle of the flipped editor lies on screen.
  QRect onScreen(Rect r) const {
    return QRect(anchor->mapToGlobal(QPoint(static_cast<int>(r.x()), static_cast<int>(r.y()))),
                 QSize(static_cast<int>(r.width()), static_cast<int>(r.height())));
  }

  std::shared_ptr<View> editor;
  std::shared_ptr<platform::Button> add, remove, big;
  std::shared_ptr<platform::ColorWell> well;
  std::shared_ptr<platform::SegmentedControl> shapes;
  std::shared_ptr<platform::PopUpButton> fonts;
  QWidget* anchor = nullptr;
  QAccessibleInterface* element = nullptr;
};

TEST_F(QtViewAccessibleTest, TheHostedControlsAreNamedRoledAndFramedWhereTheyAre) {
  EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "Tag appearance");
  // Tree order; the caption that repeats the pop-up's label and the hidden button are not read.
  EXPECT_EQ(names(), (std::vector<std::string>{"Add", "Remove", "Background color 1", "Font",
                                               "Shape", "Big tags", "Sample Label"}));
  EXPECT_EQ(named("Add")->role(), QAccessible::Button);
  EXPECT_EQ(named("Add")->rect(), onScreen(add->frame()));
  EXPECT_EQ(named("Remove")->rect(), onScreen(remove->frame()));
  // A label inside a plain, unflipped view: y counted from that view's top.
  EXPECT_EQ(named("Sample Label")->rect(), onScreen(Rect(150 + 12, 130 + 24 - 4 - 16, 100, 16)));
  EXPECT_EQ(named("Background color 1")->text(QAccessible::Value).toStdString(), "#E0301E");
  // A well tells its colour in words a user knows, and exactly.
  EXPECT_EQ(named("Background color 1")->text(QAccessible::Description).toStdString(),
            "red, #E0301E");
  EXPECT_EQ(named("Font")->role(), QAccessible::ComboBox);
  EXPECT_EQ(named("Font")->text(QAccessible::Value).toStdString(), "Rounded");
  auto* box = named("Big tags");
  EXPECT_EQ(box->role(), QAccessible::CheckBox);
  EXPECT_TRUE(box->state().checked);
  big->setState(ControlState::off);
  EXPECT_FALSE(box->state().checked);
  remove->setEnabled(false);
  EXPECT_TRUE(named("Remove")->state().disabled);
}

// The colours of the default palette, its text colour, the grey of a new entry, and the ends of
// the range read by the names a user knows.
TEST(ColorWordsTest, ReadsAColourByANameAUserKnowsAndItsHexValue) {
  struct Case {
    double r, g, b;
    const char* words;
  };
  // The hex value is the one the colour panel's hex field shows, truncated: 0.9 reads E5.
  for (const Case& c : std::vector<Case>{{0.24, 0.6, 0.9, "blue, #3D99E5"},
                                         {0.3, 0.75, 0.45, "green, #4CBF72"},
                                         {0.92, 0.5, 0.15, "orange, #EA7F26"},
                                         {0.78, 0.24, 0.24, "red, #C63D3D"},
                                         {0.58, 0.3, 0.72, "purple, #934CB7"},
                                         {0.88, 0.75, 0.05, "yellow, #E0BF0C"},
                                         {0.9, 0.38, 0.55, "pink, #E5608C"},
                                         {0.1, 0.68, 0.65, "teal, #19ADA5"},
                                         {1, 1, 1, "white, #FFFFFF"},
                                         {0.5, 0.5, 0.5, "grey, #7F7F7F"},
                                         {0, 0, 0, "black, #000000"},
                                         {0.05, 0.1, 0.4, "dark blue, #0C1966"},
                                         {0.45, 0.25, 0.05, "brown, #723F0C"},
                                         {0.7, 0.85, 1, "light blue, #B2D8FF"}}) {
    EXPECT_EQ(linuxbackend::colorWords(Color::sRGB(c.r, c.g, c.b)).toStdString(), c.words);
  }
}

TEST_F(QtViewAccessibleTest, ASegmentsFrameIsWhereAClickSelectsIt) {
  auto* shape = named("Shape");
  ASSERT_TRUE(shape);
  ASSERT_EQ(shape->childCount(), 3);
  EXPECT_EQ(shape->child(2)->text(QAccessible::Name).toStdString(), "Square");
  EXPECT_TRUE(shape->child(0)->state().selected);
  EXPECT_EQ(shape->indexOfChild(shape->child(1)), 1);
  QRect square = shape->child(2)->rect();
  EXPECT_TRUE(shape->rect().contains(square));
  EXPECT_EQ(square.right(), shape->rect().right());
  QPoint centre = square.center();
  ASSERT_TRUE(clickAt(centre));
  ASSERT_TRUE(runUntil([&] { return shapes->selectedSegment() == 2; }));
  EXPECT_TRUE(shape->child(2)->state().selected);
}

// A reader may hold an item's element from before the pop-up lost that item: choosing it then
// is refused, as a click could not choose it either, not answered true while nothing happens.
TEST_F(QtViewAccessibleTest, AnItemThePopUpNoLongerHasIsRefused) {
  using platform::testing::bridgeDoAction;
  const QString& press = linuxbackend::AccessibleAction::press;
  auto* font = named("Font");
  ASSERT_TRUE(font);
  ASSERT_EQ(font->childCount(), 2);
  QAccessibleInterface* rounded = font->child(1);
  fonts->removeAllItems();
  fonts->addItems({"Mono"});
  EXPECT_EQ(bridgeDoAction(rounded, press), false);
  EXPECT_EQ(bridgeDoAction(font->child(0), press), true);
}

// A labelled button still tells what it shows when that is words (a shortcut button its
// combination), but a glyph its label stands for ("×" of a button labelled "Close") is no second
// label.
TEST_F(QtViewAccessibleTest, ALabelledButtonTellsItsTitleOnlyWhenItIsWords) {
  struct Case {
    const char* title;
    const char* label;
    const char* description;
  };
  for (const Case& c : {Case{"\u00d7", "Close", ""}, Case{"+", "Add", ""},
                        Case{"\u2303\u2325K", "Shortcut", "\u2303\u2325K"},
                        Case{"Ctrl+Alt+K", "Hotkey", "Ctrl+Alt+K"}, Case{"3", "Count", "3"}}) {
    SCOPED_TRACE(c.label);
    auto button = platform::Button::withTitle(c.title);
    button->setFrame(Rect(200, 8, 20, 20));
    button->setAccessibilityLabel(c.label);
    editor->addSubview(button);
    auto* read = named(c.label);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Description).toStdString(), c.description);
    button->removeFromSuperview();
  }
}

TEST_F(QtViewAccessibleTest, AViewThatRebuildsItsControlsIsReadAfresh) {
  ASSERT_TRUE(named("Add"));
  editor->removeAllSubviews();
  add.reset();
  remove.reset();
  big.reset();
  well.reset();
  shapes.reset();
  auto fresh = platform::Button::withTitle("+ Add Color");
  fresh->setFrame(Rect(20, 30, 90, 20));
  editor->addSubview(fresh);
  EXPECT_EQ(names(), std::vector<std::string>{"+ Add Color"});
  EXPECT_EQ(named("+ Add Color")->rect(), onScreen(fresh->frame()));
  EXPECT_EQ(element->indexOfChild(named("+ Add Color")), 0);
  EXPECT_EQ(element->childAt(onScreen(fresh->frame()).center().x(),
                             onScreen(fresh->frame()).center().y()),
            named("+ Add Color"));
  // The form's element goes with its window, and its children with it.
  window->close();
  runFor(0.1);
}

using platform::testing::askEverything;

// The elements of a window drawn from views (a tag's field and button, the colour panel's
// slider and wheel), asked everything by id after their view was removed,
// after their window was closed and released, and after Qt deleted its native window: under
// AddressSanitizer a read of anything freed fails.
TEST_F(QtDesktopTest, TheElementsOfAWindowDrawnFromViewsReadNothingFreedOnceTheyAreGone) {
  auto panel = std::make_shared<Panel>(Rect(300, 300, 260, 200), StyleMask::titled);
  auto field = std::make_shared<platform::TextField>(Rect(10, 10, 100, 20));
  field->setStringValue("deploy box");
  field->setAccessibilityLabel("Label");
  auto close = platform::Button::withTitle("Close");
  close->setFrame(Rect(120, 10, 60, 20));
  auto slider = std::make_shared<Slider>(Rect(200, 10, 18, 150));
  slider->setAccessibilityLabel("Brightness");
  auto wheel = std::make_shared<ColorWheel>(Rect(10, 40, 150, 150));
  wheel->setAccessibilityLabel("Color wheel");
  for (const auto& view : std::vector<std::shared_ptr<View>>{field, close, slider, wheel})
    panel->contentView()->addSubview(view);
  panel->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*panel); }));
  panel->makeFirstResponder(field);
  QWidget* native = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->winId() == panel->windowNumber()) native = w;
  }
  ASSERT_TRUE(native);
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(native);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->childCount(), 4);
  std::vector<QAccessible::Id> ids{QAccessible::uniqueId(frame)};
  for (int i = 0; i < frame->childCount(); ++i)
    ids.push_back(QAccessible::uniqueId(frame->child(i)));
  auto askAll = [&] {
    for (auto id : ids) askEverything(id, /*evenWhenInvalid=*/true);
  };

  // Qt deletes a native window only on a later turn of the loop.
  auto deleteDeferred = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
  slider->removeFromSuperview();
  slider.reset();
  wheel->removeFromSuperview();
  wheel.reset();
  askAll();
  EXPECT_EQ(frame->childCount(), 2);
  askAll();

  panel->close();
  field.reset();
  close.reset();
  panel.reset();
  askAll();
  deleteDeferred();
  askAll();
  EXPECT_EQ(QAccessible::accessibleInterface(ids.front()), nullptr);
}

// The element of a window's native window.
QAccessibleInterface* frameOf(const Window& window) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->winId() == window.windowNumber()) return QAccessible::queryAccessibleInterface(w);
  }
  return nullptr;
}

// A reader's request to an element may be what finds its control gone: it asks the element's
// parent where the element stands. The element outlives that request, reads as invalid and
// does nothing, and is gone once Qt's deferred deletions run; whether its control was hidden,
// taken out of the window (and kept), or the window was given another content view that holds
// it (read there as a new element).
TEST_F(QtDesktopTest, AnElementWhoseControlWentOutlivesTheRequestThatFoundItGone) {
  struct Case {
    const char* what;
    std::function<void(Panel&, const std::shared_ptr<platform::Button>&)> change;
    int shownAfter;
  };
  const std::vector<Case> cases{
      {"hidden", [](Panel&, const auto& close) { close->setHidden(true); }, 0},
      {"taken out", [](Panel&, const auto& close) { close->removeFromSuperview(); }, 0},
      {"in another content view",
       [](Panel& panel, const auto& close) {
         auto content = std::make_shared<View>(panel.contentView()->frame());
         close->removeFromSuperview();
         content->addSubview(close);
         panel.setContentView(content);
       },
       1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int closes = 0;
    auto panel = std::make_shared<Panel>(Rect(300, 300, 200, 40), StyleMask::titled);
    auto close = platform::Button::withTitle("Close", [&closes](Control&) { ++closes; });
    close->setFrame(Rect(120, 10, 60, 20));
    panel->contentView()->addSubview(close);
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return placedAsModelled(*panel); }));
    QAccessibleInterface* frame = frameOf(*panel);
    ASSERT_TRUE(frame && frame->childCount() == 1);
    const QAccessible::Id id = QAccessible::uniqueId(frame->child(0));

    c.change(*panel, close);
    askEverything(id, /*evenWhenInvalid=*/true);
    QAccessibleInterface* element = QAccessible::accessibleInterface(id);
    ASSERT_TRUE(element);
    EXPECT_FALSE(element->isValid());
    EXPECT_EQ(frame->indexOfChild(element), -1);
    EXPECT_EQ(frame->childCount(), c.shownAfter);
    if (c.shownAfter) {
      EXPECT_NE(frame->child(0), element);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    askEverything(id, /*evenWhenInvalid=*/true);
    bool drained = false;
    env().mainLoop->post([&drained] { drained = true; });
    ASSERT_TRUE(runUntil([&] { return drained; }));
    EXPECT_EQ(closes, 0);
    panel->close();
  }
}

// A window takes the keyboard from a reader's action as from a click: on screen, but not once
// closed (Qt would hand it the keyboard as it next shows, from under the user's typing), nor
// under another window's modal session (whose keys would then reach nothing). A refused action
// answers false.
TEST_F(QtDesktopTest, AWindowTakesTheKeyboardFromAReaderOnlyWhereAClickCould) {
  using platform::testing::bridgeDoAction;
  const QString setFocus = QAccessibleActionInterface::setFocusAction();
  auto other = std::make_shared<Window>(Rect(100, 300, 240, 120), StyleMask::titled);
  other->setTitle("Other");
  auto colours = std::make_shared<Panel>(
      Rect(400, 300, 200, 120), StyleMask::titled | StyleMask::closable | StyleMask::utilityWindow);
  colours->setTitle("Colors");
  colours->orderFront();
  other->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*colours) && placedAsModelled(*other); }));
  QAccessibleInterface* panelFrame = frameOf(*colours);
  QAccessibleInterface* otherFrame = frameOf(*other);
  ASSERT_TRUE(panelFrame && otherFrame);
  auto widget = [](QAccessibleInterface* frame) { return static_cast<QWidget*>(frame->object()); };
  auto active = [&](QAccessibleInterface* frame) { return widget(frame)->isActiveWindow(); };
  // A click reaches a window once Qt has it exposed, which may come after the server maps it.
  auto exposed = [&](QAccessibleInterface* frame) {
    QWindow* handle = widget(frame)->windowHandle();
    return handle && handle->isExposed();
  };
  ASSERT_TRUE(runUntil([&] { return exposed(panelFrame) && exposed(otherFrame); }));
  EXPECT_EQ(bridgeDoAction(panelFrame, setFocus), true);
  ASSERT_TRUE(runUntil([&] { return active(panelFrame); }));

  colours->orderOut();
  other->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return active(otherFrame); }));
  EXPECT_EQ(bridgeDoAction(panelFrame, setFocus), false);

  Alert alert;
  alert.setMessageText("Replace the palette?");
  alert.addButton("OK");
  std::optional<bool> underAlert;
  env().mainLoop->post([&] {
    underAlert = bridgeDoAction(otherFrame, setFocus);
    alert.buttons()[0]->performClick();
  });
  EXPECT_EQ(alert.runModal(), ModalResponse::firstButton);
  EXPECT_EQ(underAlert, false);
  EXPECT_EQ(bridgeDoAction(otherFrame, setFocus), true);
  other->close();
  colours->close();
}

}  // namespace
}  // namespace platform::forms
