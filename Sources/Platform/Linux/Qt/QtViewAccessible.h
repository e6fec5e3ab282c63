#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class Color;
class View;
enum class WindowChange;
}  // namespace platform

namespace platform::linuxbackend {

class QtViewElement;
class QtWindowHost;

// The names of the actions our elements offer on the accessibility bus: the ones screen readers
// know from the other toolkits of the desktop.
namespace AccessibleAction {
inline const QString press = QStringLiteral("press");
inline const QString toggle = QStringLiteral("toggle");
inline const QString jump = QStringLiteral("jump");
inline const QString showMenu = QStringLiteral("showMenu");
}  // namespace AccessibleAction

// Tells readers that an element became visible or not. Qt's AT-SPI bridge counts an element
// scrolled out of view as neither showing nor visible, but tells readers only of SHOWING: a
// reader that keeps states (Orca) would keep an element scrolled into view as invisible, and
// leave it out of its flat review. The signal goes out as the bridge's own do, on its connection
// to the accessibility bus; nothing without one.
void tellVisible(QAccessibleInterface* element, bool visible);

// Tells readers an element's new name or description. Qt's bridge sends the element in place of
// the words, which readers cannot speak (Orca reads a focused control's new name or
// description from the event); this sends the words.
void tellRenamed(QAccessibleInterface* element, QAccessible::Text what);

// A colour as a reader says it: a plain name a user knows and its hex value ("blue, #3D99E5").
QString colorWords(const Color& color);

// Scrolled out of a scroll area around the widget that draws it (`anchor`), at `global` on the
// screen: on its form, not on screen.
bool scrolledOutOfView(const QWidget* anchor, const QRect& global);

// Drops an element we registered with Qt's cache.
void releaseAccessible(QAccessibleInterface* element);

// Whether a click could find the widget now: shown, in a window that is mapped (neither
// minimised nor unmapped by another client) and exposed.
bool clickableOnScreen(const QWidget* widget);

// Whether the widget's window has the keyboard: a control reads as focused only then, as Qt's
// own widgets do (not while a dialog of its window, or another application, has the keyboard).
bool hasKeyboard(const QWidget* widget);

// The action names an element offers, so that a refused action answers false.
//
// Qt's AT-SPI bridge answers a reader's DoAction from two reads of the names in one request: the
// first finds the name at the reader's index (an index out of range ends in an error), the
// second checks that the name is still offered, runs the action and answers true, or answers
// false without running it. Every request begins by asking whether the element is valid. So an
// element whose action a click could not do now offers its names to a request's first read, and
// withholds them from the reads after it.
class QtActionOffer {
 public:
  // A request begins: the element's isValid().
  void beginRequest() const { reads_ = 0; }
  QStringList names(QStringList offered, bool refused) const {
    if (++reads_ > 1 && refused) return {};
    return offered;
  }

 private:
  mutable int reads_ = 0;
};

// An element whose value a reader may set: whether it takes this one now (a finite number, where
// a click could reach it).
class QtSettableValue {
 public:
  virtual ~QtSettableValue() = default;
  virtual bool takesValue(double value) const = 0;
};

// An element with no children and no object of its own (an option, an announcement): the
// answers every such leaf gives.
class QtAccessibleLeaf : public QAccessibleInterface {
 public:
  explicit QtAccessibleLeaf(QAccessibleInterface* parent) : parent_(parent) {}
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override { return parent_; }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}

 protected:
  QAccessibleInterface* parent_;
};

// Words offered read-only through the text interface: no selection, no cursor, and the whole
// text one run without attributes (a reader that reads run by run gets all of it; an empty run
// at each offset lost it the last character). Typing goes through the keyboard.
class QtReadOnlyAccessibleText : public QAccessibleTextInterface {
 public:
  // The words, read afresh at every request.
  virtual QString words() const = 0;

  QString text(int start, int end) const override;
  int characterCount() const override { return static_cast<int>(words().size()); }
  QString attributes(int offset, int* start, int* end) const override;
  // Qt's own never ends for the text's end (-1, or a caret after the last character) by words,
  // sentences or lines: there the piece is the one the last character is in. Nor by words at
  // the first character when that begins no word ("#7F7F7F"): the piece there is found here.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override;
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
};

// The controls of a view hosted in one of our windows (a form's hosted view, or a window's
// content view), as assistive technology reads them:
// every visible button, checkbox, colour well, pop-up (with a child per item), segmented control
// (with a selectable child per segment), slider (with its value), colour wheel (its colour its
// description), text field and label below the view, in tree order, named by the view's
// accessibility label or by what it shows, framed where it is on screen. The view paints itself
// where `anchor` (the form's widget of the node, or a window's own widget) lies, so positions
// are taken from there. Each control offers the action a click performs, run on the main loop
// as the click's. `focused` names the view that has the keyboard focus, if any; `reachable`
// whether a click could reach the view's controls at all (a form's dialog or another window's
// modal session keeps them from it). The view is the one `root` gives now, and the list is read
// afresh on every query: a view that rebuilds its controls shows the new ones at once, and
// another view in its place (a form that renders another, a window given another content view)
// shows its own. An element of a control that went (hidden or removed, or its view no longer the
// one hosted) reads as invalid and is deleted on a later turn of the loop, as Qt deletes a
// removed widget's element: the query may be part of a reader's request to that very element
// (asking its parent where it stands).
class QtViewAccessibleChildren final {
 public:
  using Root = std::function<std::shared_ptr<View>()>;
  QtViewAccessibleChildren(QAccessibleInterface* parent, QWidget* anchor, Root root,
                           std::function<const View*()> focused = {},
                           std::function<bool()> reachable = {});
  ~QtViewAccessibleChildren();
  QtViewAccessibleChildren(const QtViewAccessibleChildren&) = delete;
  QtViewAccessibleChildren& operator=(const QtViewAccessibleChildren&) = delete;

  int count();
  QAccessibleInterface* child(int index);
  int indexOf(const QAccessibleInterface* child);
  QAccessibleInterface* childAt(int x, int y);
  // The element that stands for the view; null when it is none.
  QAccessibleInterface* elementFor(const View* view);
  // Where a reader's focus goes while the view has the focus (a segmented control's chosen
  // segment); null when the view is none of the controls.
  QAccessibleInterface* focusTargetFor(const View* view);

 private:
  void refresh();
  QtViewElement* find(const View* view);
  void retire(QtViewElement* element);

  QAccessibleInterface* parent_;
  QPointer<QWidget> anchor_;
  Root root_;
  // The view whose controls the elements are.
  std::weak_ptr<View> shown_;
  std::function<const View*()> focused_;
  std::function<bool()> reachable_;
  std::vector<QtViewElement*> elements_;
  // The elements dropped since Qt's deferred deletions last ran, deleted as they run next.
  QPointer<QObject> retired_;
};

// Installs, once, what makes our native windows readers' frames (or alerts), named by their title
// (or by their content view's accessibility label), whose children are a form's widgets or the
// controls of the window's views.
void installWindowAccessibility();

// What readers are told of a window drawn from views, only while one listens: the view that has
// the keyboard as the focus (a tag's label, the colour panel's slider), a name that changed, a
// slider's new value, the wheel's new colour.
void reportKeyViewFocus(QtWindowHost& host);
void reportWindowChange(QtWindowHost& host, WindowChange change);
void reportViewChange(QtWindowHost& host, const View& view);
// Says a text to readers wherever the focus is (a pick cancelled, a form's text that appeared,
// the texts a window opens with): a notification of the application that shows, which Orca
// reads at once. Nothing while no reader listens.
void announceToReaders(const QString& text);

// The host widget property that makes a window an alert for readers: its message.
inline constexpr const char* kAlertMessageProperty = "flagrigAlertMessage";
// The host widget property that names a window for readers in place of its title.
inline constexpr const char* kAccessibleNameProperty = "flagrigAccessibleName";

}  // namespace platform::linuxbackend
