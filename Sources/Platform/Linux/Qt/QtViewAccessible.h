#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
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

// Words offered read-only through the text interface: no selection, no cursor; typing goes
// through the keyboard.
class QtReadOnlyAccessibleText : public QAccessibleTextInterface {
 public:
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
};

// The controls of a desktop-layer view that a form hosts, as assistive technology reads them:
// every visible button, checkbox, colour well, pop-up (with a child per item), segmented control
// (with a selectable child per segment), slider (with its value), colour wheel (its colour its
// description), text field and label below the view, in tree order, named by the view's
// accessibility label or by what it shows, framed where it is on screen. The view paints itself
// where `anchor` (the form's widget of the node, or a window's own widget) lies, so positions
// are taken from there. Each control offers the action a click performs, run on the main loop
// as the click's. `focused` names the view that has the keyboard focus, if any. The list is read
// afresh on every query: a view that rebuilds its controls shows the new ones at once.
class QtViewAccessibleChildren final {
 public:
  QtViewAccessibleChildren(QAccessibleInterface* parent, QWidget* anchor, std::weak_ptr<View> root,
                           std::function<const View*()> focused = {});
  ~QtViewAccessibleChildren();
  QtViewAccessibleChildren(const QtViewAccessibleChildren&) = delete;
  QtViewAccessibleChildren& operator=(const QtViewAccessibleChildren&) = delete;

  int count();
  QAccessibleInterface* child(int index);
  int indexOf(const QAccessibleInterface* child);
  QAccessibleInterface* childAt(int x, int y);
  // The element that stands for the view; null when it is none.
  QAccessibleInterface* elementFor(const View* view);

 private:
  void refresh();

  QAccessibleInterface* parent_;
  QPointer<QWidget> anchor_;
  std::weak_ptr<View> root_;
  std::function<const View*()> focused_;
  std::vector<QtViewElement*> elements_;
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
// Says a text to readers wherever the focus is: a notification of the application that shows
// (what Orca reads at once). Nothing while no reader listens.
void announceToReaders(const QString& text);

// The host widget property that makes a window an alert for readers: its message.
inline constexpr const char* kAlertMessageProperty = "flagrigAlertMessage";
// The host widget property that names a window for readers in place of its title.
inline constexpr const char* kAccessibleNameProperty = "flagrigAccessibleName";

}  // namespace platform::linuxbackend
