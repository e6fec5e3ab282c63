#include "Platform/Linux/Qt/QtViewAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTextBoundaryFinder>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/View.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtReaderRequests.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtWindowHost.h"

namespace platform::linuxbackend {

namespace {

// The view's rectangle in the root's coordinates, y down from the root's top left; nothing
// when the view is no longer below the root.
std::optional<QRectF> rectInRoot(const View& view, const View& root) {
  QRectF rect(0, 0, view.frame().width(), view.frame().height());
  const View* at = &view;
  while (at != &root) {
    const View* up = at->superview();
    if (!up) return std::nullopt;
    Rect f = at->frame();
    rect.translate(f.x(), up->isFlipped() ? f.y() : up->frame().height() - f.maxY());
    at = up;
  }
  return rect;
}

}  // namespace

QString colorWords(const Color& color) {
  auto srgb = color.toSRGB().value_or(color);
  double r = std::clamp(srgb.redComponent(), 0.0, 1.0),
         g = std::clamp(srgb.greenComponent(), 0.0, 1.0),
         b = std::clamp(srgb.blueComponent(), 0.0, 1.0);
  double high = std::max({r, g, b}), low = std::min({r, g, b});
  double lightness = (high + low) / 2, chroma = high - low;
  double saturation = chroma == 0 ? 0 : chroma / (1 - std::abs(2 * lightness - 1));
  QString name;
  if (lightness < 0.12) {
    name = QStringLiteral("black");
  } else if (lightness > 0.94 || (saturation < 0.12 && lightness > 0.85)) {
    name = QStringLiteral("white");
  } else if (saturation < 0.12) {
    name = lightness < 0.35  ? QStringLiteral("dark grey")
           : lightness > 0.7 ? QStringLiteral("light grey")
                             : QStringLiteral("grey");
  } else {
    double hue = high == r   ? std::fmod((g - b) / chroma + 6, 6.0)
                 : high == g ? (b - r) / chroma + 2
                             : (r - g) / chroma + 4;
    hue *= 60;
    struct Range {
      double upTo;
      const char* name;
    };
    static constexpr Range hues[] = {{15, "red"},     {40, "orange"}, {68, "yellow"},
                                     {160, "green"},  {195, "teal"},  {255, "blue"},
                                     {290, "purple"}, {345, "pink"},  {361, "red"}};
    for (const auto& range : hues) {
      if (hue < range.upTo) {
        name = QLatin1String(range.name);
        break;
      }
    }
    // Orange and yellow in the dark read as brown; any hue pale or deep says so.
    if ((name == QLatin1String("orange") || name == QLatin1String("yellow")) && lightness < 0.3)
      name = QStringLiteral("brown");
    else if (lightness < 0.3)
      name = QStringLiteral("dark ") + name;
    else if (lightness > 0.78)
      name = QStringLiteral("light ") + name;
  }
  return name + QStringLiteral(", ") + qs(color.hexString());
}

namespace {

// What a view shows that names it.
QString shownName(const View& view) {
  if (auto* button = dynamic_cast<const Button*>(&view)) {
    if (!button->title().empty()) return qs(button->title());
    if (button->image()) return qs(button->image()->accessibilityDescription());
    return {};
  }
  if (auto* popUp = dynamic_cast<const PopUpButton*>(&view))
    return qs(popUp->titleOfSelectedItem());
  if (auto* field = dynamic_cast<const TextField*>(&view)) return qs(field->stringValue());
  return {};
}

// Whether a text says something in words or numbers, not only in symbols ("×", "+").
bool hasWords(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// The colour a wheel reads as: that of the colour panel it belongs to, the one the panel's hex
// field shows (the wheel's marker, through hue and saturation, can be a hair off it).
Color shownColor(const ColorWheel& wheel) {
  if (auto* panel = dynamic_cast<const ColorPanel*>(wheel.window())) return panel->color();
  return wheel.color();
}

bool isEditableField(const View& view) {
  auto* field = dynamic_cast<const TextField*>(&view);
  return field && field->isEditable();
}

}  // namespace

bool scrolledOutOfView(const QWidget* anchor, const QRect& global) {
  if (global.isEmpty()) return false;
  for (const QWidget* up = anchor; up; up = up->parentWidget()) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(up);
    if (!area || !area->viewport()) continue;
    QRect shown(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    if (!shown.intersects(global)) return true;
  }
  return false;
}

void releaseAccessible(QAccessibleInterface* element) {
  // After the application the cache that owns it is gone, and took it along.
  if (QCoreApplication::instance())
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

bool clickableOnScreen(const QWidget* widget) {
  if (!widget || !widget->isVisible()) return false;
  const QWidget* top = widget->window();
  if (top->isMinimized()) return false;
  const QWindow* handle = top->windowHandle();
  return handle && handle->isExposed();
}

bool hasKeyboard(const QWidget* widget) {
  return widget && widget->isActiveWindow();
}

namespace {

// Sends an AT-SPI event about an element as the bridge's own go out, on its connection to the
// accessibility bus: the element's path, the kind of change, two numbers and a value.
void sendObjectEvent(QAccessibleInterface* element, const QString& member, const QString& kind,
                     int detail, const QVariant& value) {
  if (!element || !element->isValid()) return;
  QDBusConnection bus(QStringLiteral("a11y"));
  if (!bus.isConnected()) return;
  QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                 QString::number(QAccessible::uniqueId(element));
  auto reference = [&](const QString& at) {
    QDBusArgument argument;
    argument.beginStructure();
    argument << bus.baseService() << QDBusObjectPath(at);
    argument.endStructure();
    return argument;
  };
  QDBusMessage signal =
      QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), member);
  signal << kind << detail << 0
         << QVariant::fromValue(
                QDBusVariant(value.isValid() ? value : QVariant::fromValue(reference(path))))
         << QVariant::fromValue(reference(QStringLiteral("/org/a11y/atspi/accessible/root")));
  bus.send(signal);
}

}  // namespace

void tellVisible(QAccessibleInterface* element, bool visible) {
  sendObjectEvent(element, QStringLiteral("StateChanged"), QStringLiteral("visible"),
                  visible ? 1 : 0, QVariant());
}

void tellRenamed(QAccessibleInterface* element, QAccessible::Text what) {
  if (!element || (what != QAccessible::Name && what != QAccessible::Description)) return;
  sendObjectEvent(element, QStringLiteral("PropertyChange"),
                  what == QAccessible::Name ? QStringLiteral("accessible-name")
                                            : QStringLiteral("accessible-description"),
                  0, element->text(what));
}

namespace {

// Whether a click could reach a control of a view drawn where `anchor` lies: enabled, shown
// below the root, its window on screen and not under another window's modal session, and
// whatever holds the view lets clicks through (`around`).
bool clickable(const View& view, const View& root, const QWidget* anchor,
               const std::function<bool()>& around) {
  auto* control = dynamic_cast<const Control*>(&view);
  if (!control || !control->isEnabled()) return false;
  if (view.isHiddenOrHasHiddenAncestor() || !view.isDescendantOf(root)) return false;
  if (!clickableOnScreen(anchor) || (around && !around())) return false;
  Window* w = view.window();
  return w && w->isVisible() && Application::shared().acceptsEventsFor(*w);
}

}  // namespace

QString QtReadOnlyAccessibleText::text(int start, int end) const {
  QString all = words();
  const int count = static_cast<int>(all.size());
  start = std::clamp(start, 0, count);
  end = end < 0 ? count : std::clamp(end, start, count);
  return all.mid(start, end - start);
}

QString QtReadOnlyAccessibleText::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* start, int* end) const {
  const int count = characterCount();
  if (offset == -1) offset = count;
  if (offset == count && count > 0 && type != QAccessible::CharBoundary) offset = count - 1;
  const bool byWords = type == QAccessible::WordBoundary;
  if ((!byWords && type != QAccessible::SentenceBoundary) || offset < 0 || offset >= count)
    return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
  // Qt's own never ends either where the first character begins no word ("#7F7F7F", a text
  // that begins with spaces): looking back for the piece's start it passes the text's. The same
  // search, from the text's start at the farthest.
  const QString all = words();
  QTextBoundaryFinder finder(byWords ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence,
                             all);
  auto bounds = [&finder] {
    return (finder.boundaryReasons() &
            (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem)) != 0;
  };
  finder.setPosition(offset);
  while (finder.position() > 0 && !bounds()) finder.toPreviousBoundary();
  *start = finder.position();
  while (finder.toNextBoundary() > 0 && finder.position() < count && !bounds()) {
  }
  *end = finder.position() < 0 ? count : finder.position();
  return all.mid(*start, *end - *start);
}

QString QtReadOnlyAccessibleText::attributes(int offset, int* start, int* end) const {
  const int count = characterCount();
  const bool inside = offset >= 0 && offset < count;
  *start = inside ? 0 : offset;
  *end = inside ? count : offset;
  return {};
}

// One control of the view, or one part of it: a segment of a segmented control, an item of a
// pop-up's menu.
class QtViewElement final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleValueInterface,
                            public QtSettableValue,
                            public QtReadOnlyAccessibleText {
 public:
  QtViewElement(QAccessibleInterface* parent, QWidget* anchor,
                QtViewAccessibleChildren::Root hosted, std::weak_ptr<View> root,
                std::weak_ptr<View> view, std::function<const View*()> focused,
                std::function<bool()> reachable, int part = -1)
      : parent_(parent),
        anchor_(anchor),
        hosted_(std::move(hosted)),
        root_(std::move(root)),
        view_(std::move(view)),
        focused_(std::move(focused)),
        reachable_(std::move(reachable)),
        part_(part) {}
  ~QtViewElement() override {
    for (auto* s : parts_) releaseAccessible(s);
  }

  View* view() const { return view_.lock().get(); }
  // No longer one of its parent's children: invalid, with its parts, until it is deleted.
  void retire() {
    retired_ = true;
    for (auto* s : parts_) s->retire();
  }
  // Where a reader's focus goes while the control has it: a segmented control's chosen
  // segment, which reads with its name and place; the control itself otherwise.
  QAccessibleInterface* focusTarget() {
    if (auto* segments = dynamic_cast<const SegmentedControl*>(view());
        segments && part_ < 0 && segments->selectedSegment() >= 0) {
      if (auto* segment = child(static_cast<int>(segments->selectedSegment()))) return segment;
    }
    return this;
  }

  bool isValid() const override {
    offer_.beginRequest();
    return !retired_ && anchor_ && !view_.expired() && isHosted();
  }
  // Its view is still the one hosted where it was read.
  bool isHosted() const {
    auto root = root_.lock();
    return root && (!hosted_ || hosted_() == root);
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return anchor_ && anchor_->window() ? anchor_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override { return parent_; }
  int childCount() const override {
    if (part_ >= 0) return 0;
    View* v = view();
    if (auto* segments = dynamic_cast<const SegmentedControl*>(v))
      return static_cast<int>(segments->segmentCount());
    if (auto* popUp = dynamic_cast<const PopUpButton*>(v))
      return static_cast<int>(popUp->numberOfItems());
    return 0;
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (static_cast<int>(parts_.size()) <= index) {
      auto* s = new QtViewElement(const_cast<QtViewElement*>(this), anchor_, hosted_, root_, view_,
                                  focused_, reachable_, static_cast<int>(parts_.size()));
      QAccessible::registerAccessibleInterface(s);
      parts_.push_back(s);
    }
    return parts_[static_cast<std::size_t>(index)];
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto found = std::find(parts_.begin(), parts_.end(), child);
    return found == parts_.end() ? -1 : static_cast<int>(found - parts_.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!dynamic_cast<const SegmentedControl*>(view())) return nullptr;
    for (int i = 0; i < childCount(); ++i) {
      if (child(i)->rect().contains(x, y)) return child(i);
    }
    return nullptr;
  }
  // What a click on the control does, as the names of its actions.
  QStringList offered() const {
    View* v = view();
    // A slider and the wheel are worked through their value and keys, not a press.
    if (!v || role() == QAccessible::StaticText || role() == QAccessible::EditableText ||
        role() == QAccessible::Slider || role() == QAccessible::ColorChooser ||
        (part_ < 0 && dynamic_cast<const SegmentedControl*>(v)))
      return {};
    if (part_ < 0 && dynamic_cast<const PopUpButton*>(v)) return {AccessibleAction::showMenu};
    if (role() == QAccessible::CheckBox) return {AccessibleAction::toggle};
    return {AccessibleAction::press};
  }
  bool reachable() const {
    if (retired_) return false;
    auto v = view_.lock();
    auto root = root_.lock();
    return v && root && isHosted() && partExists(*v) && clickable(*v, *root, anchor_, reachable_);
  }
  // A segment or a pop-up's item is still one of its control's: a reader may hold one from
  // before the pop-up lost it.
  bool partExists(const View& v) const {
    if (part_ < 0) return true;
    if (auto* segments = dynamic_cast<const SegmentedControl*>(&v))
      return part_ < static_cast<int>(segments->segmentCount());
    if (auto* popUp = dynamic_cast<const PopUpButton*>(&v))
      return part_ < static_cast<int>(popUp->numberOfItems());
    return false;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && dynamic_cast<const Slider*>(view()))
      return static_cast<QAccessibleValueInterface*>(this);
    // A field's words, and a pop-up's chosen item (readers take a combo box's value from there).
    if (type == QAccessible::TextInterface && part_ < 0 &&
        (dynamic_cast<const TextField*>(view()) || dynamic_cast<const PopUpButton*>(view())))
      return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }

  using QtReadOnlyAccessibleText::text;
  QString text(QAccessible::Text t) const override {
    auto v = view_.lock();
    if (!v) return {};
    if (part_ >= 0) {
      if (t != QAccessible::Name) return {};
      if (auto* segments = dynamic_cast<const SegmentedControl*>(v.get());
          segments && part_ < static_cast<int>(segments->segmentCount()))
        return qs(segments->label(static_cast<std::size_t>(part_)));
      if (auto* popUp = dynamic_cast<const PopUpButton*>(v.get());
          popUp && part_ < static_cast<int>(popUp->numberOfItems()))
        return qs(popUp->menu()->itemAt(static_cast<std::size_t>(part_))->title());
      return {};
    }
    const QString shown = shownName(*v);
    const bool editable =
        dynamic_cast<const TextField*>(v.get()) && role() == QAccessible::EditableText;
    switch (t) {
      case QAccessible::Name:
        // An editable field's words are its content, not its name.
        if (editable) return qs(v->accessibilityLabel());
        return v->accessibilityLabel().empty() ? shown : qs(v->accessibilityLabel());
      case QAccessible::Description:
        // The wheel's colour is what it shows; readers hear it change as it turns.
        if (auto* wheel = dynamic_cast<const ColorWheel*>(v.get()))
          return qs(shownColor(*wheel).hexString());
        // A colour well tells its colour; a labelled control still tells what it shows (a
        // shortcut button its combination).
        if (auto* well = dynamic_cast<const ColorWell*>(v.get())) return colorWords(well->color());
        // A pop-up's choice is its value, read as such. A glyph the label stands for (the "×"
        // of "Close") is no second label.
        if (v->accessibilityLabel().empty() || editable ||
            dynamic_cast<const PopUpButton*>(v.get()) || !hasWords(shown))
          return {};
        return shown;
      case QAccessible::Value:
        if (auto* well = dynamic_cast<const ColorWell*>(v.get()))
          return qs(well->color().hexString());
        if (auto* wheel = dynamic_cast<const ColorWheel*>(v.get()))
          return qs(shownColor(*wheel).hexString());
        if (auto* slider = dynamic_cast<const Slider*>(v.get()))
          return QString::number(std::lround(slider->doubleValue()));
        if (auto* popUp = dynamic_cast<const PopUpButton*>(v.get()))
          return qs(popUp->titleOfSelectedItem());
        if (editable) return shown;
        return {};
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    auto v = view_.lock();
    auto root = root_.lock();
    if (!v || !root || !anchor_) return {};
    auto inRoot = rectInRoot(*v, *root);
    if (!inRoot) return {};
    QRectF r = *inRoot;
    if (auto* segments = dynamic_cast<const SegmentedControl*>(v.get()); segments && part_ >= 0) {
      // The natural widths scaled to the frame, as the control hit-tests them.
      double natural = 0, before = 0;
      for (std::size_t i = 0; i < segments->segmentCount(); ++i) {
        double w = segments->widthForSegment(i);
        if (static_cast<int>(i) < part_) before += w;
        natural += w;
      }
      if (natural <= 0) return {};
      double scale = r.width() / natural;
      r = QRectF(r.x() + before * scale, r.y(),
                 segments->widthForSegment(static_cast<std::size_t>(part_)) * scale, r.height());
    }
    return r.translated(anchor_->mapToGlobal(QPoint(0, 0))).toAlignedRect();
  }

  QAccessible::Role role() const override {
    View* v = view();
    // A segmented control reads as a group of radio buttons, one per segment.
    if (part_ >= 0)
      return dynamic_cast<const PopUpButton*>(v) ? QAccessible::MenuItem : QAccessible::RadioButton;
    if (auto* button = dynamic_cast<const Button*>(v)) {
      switch (button->buttonType()) {
        case ButtonType::checkbox:
          return QAccessible::CheckBox;
        case ButtonType::radio:
          return QAccessible::RadioButton;
        default:
          return QAccessible::Button;
      }
    }
    if (dynamic_cast<const ColorWell*>(v)) return QAccessible::Button;
    if (dynamic_cast<const ColorWheel*>(v)) return QAccessible::ColorChooser;
    if (dynamic_cast<const Slider*>(v)) return QAccessible::Slider;
    if (dynamic_cast<const PopUpButton*>(v)) return QAccessible::ComboBox;
    if (dynamic_cast<const SegmentedControl*>(v)) return QAccessible::Grouping;
    if (auto* field = dynamic_cast<const TextField*>(v))
      return field->isEditable() ? QAccessible::EditableText : QAccessible::StaticText;
    return QAccessible::Client;
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    auto v = view_.lock();
    if (!v) {
      s.invalid = true;
      return s;
    }
    if (auto* control = dynamic_cast<const Control*>(v.get())) s.disabled = !control->isEnabled();
    if (part_ >= 0) {
      if (auto* segments = dynamic_cast<const SegmentedControl*>(v.get())) {
        s.selectable = s.checkable = true;
        s.selected = s.checked = segments->selectedSegment() == part_;
        s.focusable = !s.disabled;
        // The control's focus is on its chosen segment.
        s.focused =
            s.selected && s.focusable && focused_ && focused_() == v.get() && hasKeyboard(anchor_);
        s.offscreen = scrolledOutOfView(anchor_, rect());
      } else if (auto* popUp = dynamic_cast<const PopUpButton*>(v.get())) {
        s.selectable = true;
        s.selected = popUp->indexOfSelectedItem() == part_;
        s.checkable = true;
        s.checked = s.selected;
        // The items show only while the menu is open, which is a window of its own.
        s.invisible = true;
      }
      return s;
    }
    if (auto* button = dynamic_cast<const Button*>(v.get());
        button && (button->buttonType() == ButtonType::checkbox ||
                   button->buttonType() == ButtonType::radio)) {
      s.checkable = true;
      s.checked = button->state() == ControlState::on;
    }
    if (dynamic_cast<const PopUpButton*>(v.get())) s.hasPopup = true;
    if (auto* field = dynamic_cast<const TextField*>(v.get()); field && field->isEditable())
      s.editable = true;
    s.focusable = !s.disabled && role() != QAccessible::StaticText;
    s.focused = s.focusable && focused_ && focused_() == v.get() && hasKeyboard(anchor_);
    s.offscreen = scrolledOutOfView(anchor_, rect());
    return s;
  }

  // Actions: what a click does, once, on the main loop as the click's; refused (and answered
  // false) where a click could not reach the control.
  QStringList actionNames() const override { return offer_.names(offered(), !reachable()); }
  void doAction(const QString& name) override {
    if (!offered().contains(name) || !reachable() || !hasEnvironment()) return;
    std::weak_ptr<View> weak = view_, root = root_;
    QPointer<QWidget> anchor = anchor_;
    env().mainLoop->post([weak, root, anchor, around = reachable_, part = part_] {
      auto v = weak.lock();
      auto r = root.lock();
      auto* control = dynamic_cast<Control*>(v.get());
      // Again on the click's own turn: the control may have gone, or its window left the screen
      // (an alert that has ended must not end the modal session that came after it).
      if (!control || !r || !clickable(*v, *r, anchor, around)) return;
      if (part < 0) return control->performKeyboardAction();
      if (auto* segments = dynamic_cast<SegmentedControl*>(control)) {
        segments->clickSegment(part);
      } else if (auto* popUp = dynamic_cast<PopUpButton*>(control);
                 popUp && part < static_cast<int>(popUp->numberOfItems())) {
        popUp->menu()->itemAt(static_cast<std::size_t>(part))->perform();
      }
    });
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // A slider's value, in its own units.
  QVariant currentValue() const override {
    auto* slider = dynamic_cast<const Slider*>(view());
    return slider ? QVariant(slider->doubleValue()) : QVariant();
  }
  bool takesValue(double value) const override {
    return dynamic_cast<const Slider*>(view()) && std::isfinite(value) && reachable();
  }
  void setCurrentValue(const QVariant& value) override {
    bool number = false;
    double wanted = value.toDouble(&number);
    if (!number || !takesValue(wanted) || !hasEnvironment()) return;
    std::weak_ptr<View> weak = view_, root = root_;
    QPointer<QWidget> anchor = anchor_;
    // As a drag would set it: on the main loop, where a click could reach the slider.
    env().mainLoop->post([weak, root, anchor, around = reachable_, wanted] {
      auto v = weak.lock();
      auto r = root.lock();
      auto* slider = dynamic_cast<Slider*>(v.get());
      if (!slider || !r || !clickable(*v, *r, anchor, around)) return;
      double before = slider->doubleValue();
      slider->setDoubleValue(wanted);
      if (slider->doubleValue() != before) slider->sendAction();
    });
  }
  QVariant maximumValue() const override {
    auto* slider = dynamic_cast<const Slider*>(view());
    return slider ? QVariant(slider->maxValue()) : QVariant();
  }
  QVariant minimumValue() const override {
    auto* slider = dynamic_cast<const Slider*>(view());
    return slider ? QVariant(slider->minValue()) : QVariant();
  }
  QVariant minimumStepSize() const override {
    auto* slider = dynamic_cast<const Slider*>(view());
    return slider ? QVariant(slider->keyboardStep()) : QVariant();
  }

  // A field's words, or a pop-up's chosen item.
  QString words() const override {
    if (auto* field = dynamic_cast<const TextField*>(view())) return qs(field->stringValue());
    if (auto* popUp = dynamic_cast<const PopUpButton*>(view()))
      return qs(popUp->titleOfSelectedItem());
    return {};
  }

 private:
  QAccessibleInterface* parent_;
  QPointer<QWidget> anchor_;
  QtViewAccessibleChildren::Root hosted_;
  std::weak_ptr<View> root_;
  std::weak_ptr<View> view_;
  std::function<const View*()> focused_;
  std::function<bool()> reachable_;
  int part_;
  bool retired_ = false;
  QtActionOffer offer_;
  mutable std::vector<QtViewElement*> parts_;
};

namespace {

// The elements a refresh dropped; deleted with this on a later turn of the loop.
class QtRetiredElements final : public QObject {
 public:
  ~QtRetiredElements() override {
    for (auto* e : elements) releaseAccessible(e);
  }
  std::vector<QtViewElement*> elements;
};

}  // namespace

QtViewAccessibleChildren::QtViewAccessibleChildren(QAccessibleInterface* parent, QWidget* anchor,
                                                   Root root, std::function<const View*()> focused,
                                                   std::function<bool()> reachable)
    : parent_(parent),
      anchor_(anchor),
      root_(std::move(root)),
      focused_(std::move(focused)),
      reachable_(std::move(reachable)) {}

QtViewAccessibleChildren::~QtViewAccessibleChildren() {
  for (auto* e : elements_) releaseAccessible(e);
  // They read their parent, which goes with these.
  delete retired_.data();
}

void QtViewAccessibleChildren::retire(QtViewElement* element) {
  element->retire();
  if (!retired_) {
    retired_ = new QtRetiredElements;
    retired_->deleteLater();
  }
  static_cast<QtRetiredElements*>(retired_.data())->elements.push_back(element);
}

void QtViewAccessibleChildren::refresh() {
  std::vector<std::shared_ptr<View>> found;
  auto root = root_ ? root_() : nullptr;
  if (root != shown_.lock()) {
    // Another view in its place: its controls are new elements.
    for (auto* e : elements_) retire(e);
    elements_.clear();
    shown_ = root;
  }
  // Controls are leaves; plain views only group what they hold.
  std::function<void(const View&)> walk = [&](const View& at) {
    for (const auto& sub : at.subviews()) {
      if (sub->isHidden() || sub->alphaValue() <= 0) continue;
      if (dynamic_cast<const Control*>(sub.get())) {
        if (!sub->accessibilityLabel().empty() || !shownName(*sub).isEmpty() ||
            dynamic_cast<const ColorWell*>(sub.get()) ||
            dynamic_cast<const SegmentedControl*>(sub.get()) || isEditableField(*sub))
          found.push_back(sub);
        continue;
      }
      walk(*sub);
    }
  };
  if (root) walk(*root);
  // A caption that repeats a control's own label would be read twice ("Font, Font, System").
  std::vector<std::string> labels;
  for (const auto& view : found) {
    if (!view->accessibilityLabel().empty()) labels.push_back(view->accessibilityLabel());
  }
  std::erase_if(found, [&](const std::shared_ptr<View>& view) {
    auto* field = dynamic_cast<const TextField*>(view.get());
    return field && !field->isEditable() && view->accessibilityLabel().empty() &&
           std::find(labels.begin(), labels.end(), field->stringValue()) != labels.end();
  });

  std::vector<QtViewElement*> next;
  next.reserve(found.size());
  for (const auto& view : found) {
    auto same = std::find_if(elements_.begin(), elements_.end(),
                             [&](QtViewElement* e) { return e && e->view() == view.get(); });
    if (same != elements_.end()) {
      next.push_back(*same);
      *same = nullptr;
      continue;
    }
    auto* e = new QtViewElement(parent_, anchor_, root_, root, view, focused_, reachable_);
    QAccessible::registerAccessibleInterface(e);
    next.push_back(e);
  }
  for (auto* gone : elements_) {
    if (gone) retire(gone);
  }
  elements_ = std::move(next);
}

int QtViewAccessibleChildren::count() {
  refresh();
  return static_cast<int>(elements_.size());
}

QAccessibleInterface* QtViewAccessibleChildren::child(int index) {
  refresh();
  if (index < 0 || index >= static_cast<int>(elements_.size())) return nullptr;
  return elements_[static_cast<std::size_t>(index)];
}

int QtViewAccessibleChildren::indexOf(const QAccessibleInterface* child) {
  refresh();
  auto found = std::find(elements_.begin(), elements_.end(), child);
  return found == elements_.end() ? -1 : static_cast<int>(found - elements_.begin());
}

QAccessibleInterface* QtViewAccessibleChildren::childAt(int x, int y) {
  refresh();
  // Topmost first: later subviews lie above earlier ones.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if ((*it)->rect().contains(x, y)) return *it;
  }
  return nullptr;
}

QtViewElement* QtViewAccessibleChildren::find(const View* view) {
  refresh();
  auto found = std::find_if(elements_.begin(), elements_.end(),
                            [&](QtViewElement* e) { return e->view() == view; });
  return found == elements_.end() ? nullptr : *found;
}

QAccessibleInterface* QtViewAccessibleChildren::elementFor(const View* view) {
  return find(view);
}

QAccessibleInterface* QtViewAccessibleChildren::focusTargetFor(const View* view) {
  QtViewElement* element = find(view);
  return element ? element->focusTarget() : nullptr;
}

namespace {

// One of our native windows: a frame named by its title, or an alert whose message is its
// description. A form draws its window with widgets, which are the children; other windows
// (a tag, an alert, the colour panel) draw views, whose controls are.
class QtWindowAccessible final : public QAccessibleWidget {
 public:
  // Made when a reader first asks for the window: the name it gets then is the one it knows.
  explicit QtWindowAccessible(QtWindowHost* host)
      : QAccessibleWidget(host, QAccessible::Window), reportedName_(text(QAccessible::Name)) {}

  QAccessible::Role role() const override {
    return host() && host()->property(kAlertMessageProperty).isValid() ? QAccessible::AlertMessage
                                                                       : QAccessible::Window;
  }
  QString text(QAccessible::Text t) const override {
    Window* model = host() ? host()->model() : nullptr;
    if (t == QAccessible::Name && host()->property(kAccessibleNameProperty).isValid())
      return host()->property(kAccessibleNameProperty).toString();
    if (t == QAccessible::Name && model) return qs(model->accessibilityTitle());
    if (t == QAccessible::Description && host())
      return host()->property(kAlertMessageProperty).toString();
    return QAccessibleWidget::text(t);
  }
  bool isValid() const override {
    offer_.beginRequest();
    return QAccessibleWidget::isValid();
  }
  // Taking the keyboard, as a click on the window does: refused (and answered false) where a
  // click could not reach it (hidden, where Qt would hand it the keyboard once it is shown
  // again, or under another window's modal session, whose keys would then go nowhere).
  QStringList actionNames() const override {
    return offer_.names(QAccessibleWidget::actionNames(), !reachable());
  }
  void doAction(const QString& name) override {
    if (reachable()) QAccessibleWidget::doAction(name);
  }
  int childCount() const override {
    return drawsViews() ? views().count() : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    return drawsViews() ? views().child(index) : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return drawsViews() ? views().indexOf(child) : QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return drawsViews() ? views().childAt(x, y) : QAccessibleWidget::childAt(x, y);
  }
  // The element of one of the window's views; null for a form's window or a view not read.
  QAccessibleInterface* elementFor(const View* view) const {
    return drawsViews() && view ? views().elementFor(view) : nullptr;
  }
  // Where a reader's focus goes while the view has the keyboard, as in a form.
  QAccessibleInterface* focusTargetFor(const View* view) const {
    return drawsViews() && view ? views().focusTargetFor(view) : nullptr;
  }
  // Tells readers of a new name once, with its words: a window whose name follows what it
  // shows (a tag).
  void reportNameIfChanged() {
    QString name = text(QAccessible::Name);
    if (name == reportedName_) return;
    reportedName_ = name;
    tellRenamed(this, QAccessible::Name);
  }

 private:
  // A form puts its widgets on the window; a window without any draws its views itself.
  bool drawsViews() const {
    return host() && host()->model() &&
           host()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
  }
  QtViewAccessibleChildren& views() const {
    if (!views_) {
      std::weak_ptr<Window> window = host()->model()->weak_from_this();
      QPointer<QtWindowHost> at = host();
      views_ = std::make_unique<QtViewAccessibleChildren>(
          const_cast<QtWindowAccessible*>(this), host(),
          [at] { return at && at->model() ? at->model()->contentView() : nullptr; },
          [window]() -> const View* {
            auto w = window.lock();
            return w ? w->firstResponder().get() : nullptr;
          });
    }
    return *views_;
  }

  QtWindowHost* host() const { return static_cast<QtWindowHost*>(widget()); }
  bool reachable() const {
    Window* model = host() ? host()->model() : nullptr;
    return model && model->isVisible() && clickableOnScreen(host()) &&
           Application::shared().acceptsEventsFor(*model);
  }

  QtActionOffer offer_;
  mutable std::unique_ptr<QtViewAccessibleChildren> views_;
  QString reportedName_;
};

QAccessibleInterface* windowAccessibleFactory(const QString&, QObject* object) {
  if (auto* host = dynamic_cast<QtWindowHost*>(object)) return new QtWindowAccessible(host);
  return nullptr;
}

}  // namespace

namespace {

QtWindowAccessible* windowElement(QtWindowHost& host) {
  return dynamic_cast<QtWindowAccessible*>(QAccessible::queryAccessibleInterface(&host));
}

}  // namespace

void reportKeyViewFocus(QtWindowHost& host) {
  if (!QAccessible::isActive() || !host.isVisible() || !host.model()) return;
  auto responder = host.model()->firstResponder();
  auto* frame = responder ? windowElement(host) : nullptr;
  if (auto* element = frame ? frame->focusTargetFor(responder.get()) : nullptr) {
    QAccessibleEvent focus(element, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

void reportWindowChange(QtWindowHost& host, WindowChange change) {
  if (!QAccessible::isActive() || !host.model()) return;
  // A name that follows what the window shows changes while the user types; it is told once
  // the focus moves on, not at every key, and before the control the focus moved to.
  if (change == WindowChange::firstResponder || change == WindowChange::key ||
      change == WindowChange::title) {
    if (auto* frame = windowElement(host)) frame->reportNameIfChanged();
  }
  if (change == WindowChange::firstResponder && hasKeyboard(&host)) reportKeyViewFocus(host);
}

void reportViewChange(QtWindowHost& host, const View& view) {
  if (!QAccessible::isActive() || !host.model()) return;
  const bool slider = dynamic_cast<const Slider*>(&view) != nullptr;
  if (!slider && !dynamic_cast<const ColorWheel*>(&view)) return;
  auto* frame = windowElement(host);
  auto* element = frame ? frame->elementFor(&view) : nullptr;
  if (!element) return;
  if (slider) {
    QAccessibleValueChangeEvent changed(element, static_cast<const Slider&>(view).doubleValue());
    QAccessible::updateAccessibility(&changed);
  } else if (hasEnvironment()) {
    // On the next turn, once the panel has taken the colour the wheel picked.
    QAccessible::Id id = QAccessible::uniqueId(element);
    env().mainLoop->post([id] {
      if (QAccessible::isActive())
        tellRenamed(QAccessible::accessibleInterface(id), QAccessible::Description);
    });
  }
}

namespace {

// An announcement as readers take one: a notification of the application, with the text as its
// name, that shows once. It stays readable until the next one replaces it (a reader asks for
// its name after the event).
class QtAnnouncementAccessible final : public QtAccessibleLeaf {
 public:
  explicit QtAnnouncementAccessible(QString text)
      : QtAccessibleLeaf(QAccessible::queryAccessibleInterface(qApp)), text_(std::move(text)) {}
  bool isValid() const override { return true; }
  QWindow* window() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? text_ : QString();
  }
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }

 private:
  QString text_;
};

}  // namespace

void announceToReaders(const QString& text) {
  static QAccessible::Id shown = 0;
  if (!QAccessible::isActive() || text.isEmpty() || !qApp) return;
  if (shown && QAccessible::accessibleInterface(shown))
    QAccessible::deleteAccessibleInterface(shown);
  auto* announcement = new QtAnnouncementAccessible(text);
  shown = QAccessible::registerAccessibleInterface(announcement);
  QAccessibleEvent showing(announcement, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&showing);
}

namespace {

// Whether an event is the one Qt sends as the native window of one of ours takes or loses the
// focus: the bridge turns it into a window event with the window's state as it reads it then,
// which is still the old one (a window losing the keyboard is told as activated). The bridge
// tells the change again from the window's activation, rightly, as for any Qt window; this one
// would be a stale event of the opposite kind before it at every change.
bool isStaleActivation(QAccessibleEvent* event) {
  if (event->type() != QAccessible::StateChanged) return false;
  QAccessible::State onlyActive;
  onlyActive.active = true;
  return static_cast<QAccessibleStateChangeEvent*>(event)->changedStates() == onlyActive &&
         dynamic_cast<QtWindowHost*>(event->object()) != nullptr;
}

// Whether an element below `element` reads as focused (a form's control with the ring, a view
// with the keyboard).
bool holdsFocus(QAccessibleInterface* element, int depth = 0) {
  if (!element || depth > 40) return false;
  for (int i = 0; i < element->childCount(); ++i) {
    QAccessibleInterface* child = element->child(i);
    if (child && (child->state().focused || holdsFocus(child, depth + 1))) return true;
  }
  return false;
}

// Whether an event gives the focus to one of our windows while a control in it has the
// keyboard: Qt's focus is on the window, but readers are told of that control right after,
// and a window heard in between is read aloud as if the focus had left the control (a pop-up
// closed, the window taking the keyboard back).
bool isWindowFocusBeforeItsControl(QAccessibleEvent* event) {
  if (event->type() != QAccessible::Focus) return false;
  auto* host = dynamic_cast<QtWindowHost*>(event->object());
  return host && host->model() && holdsFocus(event->accessibleInterface());
}

QAccessible::UpdateHandler bridgeHandler = nullptr;

void tellReaders(QAccessibleEvent* event) {
  if (isStaleActivation(event) || isWindowFocusBeforeItsControl(event)) return;
  if (bridgeHandler) return bridgeHandler(event);
  // Qt's own way to the bridge is taken while no handler is installed.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(tellReaders);
}

}  // namespace

void installWindowAccessibility() {
  guardReaderRequests();
  static bool installed = false;
  if (installed) return;
  QAccessible::installFactory(windowAccessibleFactory);
  bridgeHandler = QAccessible::installUpdateHandler(tellReaders);
  installed = true;
}

}  // namespace platform::linuxbackend
