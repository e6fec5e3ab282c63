#include "Platform/Linux/Qt/QtFormAccessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Desktop/Control.h"
#include "Platform/Desktop/View.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtFormNodeWidget.h"
#include "Platform/Linux/Qt/QtFormRenderer.h"
#include "Platform/Linux/Qt/QtReaderRequests.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"

namespace platform::linuxbackend {

using forms::NodeKind;

namespace {

QAccessible::Role qtRole(forms::AccessibilityRole role) {
  using R = forms::AccessibilityRole;
  switch (role) {
    case R::button:
      return QAccessible::Button;
    case R::link:
      return QAccessible::Link;
    case R::toggle:
      return QAccessible::CheckBox;
    case R::picker:
      return QAccessible::ComboBox;
    case R::image:
      return QAccessible::Graphic;
    case R::header:
      return QAccessible::Heading;
    case R::group:
      return QAccessible::Grouping;
    case R::progress:
      return QAccessible::ProgressBar;
    case R::staticText:
    case R::automatic:
      break;
  }
  return QAccessible::StaticText;
}

bool readsAsText(const forms::AccessibilityElement& e) {
  using R = forms::AccessibilityRole;
  return e.role == R::staticText || e.role == R::header || e.role == R::group;
}

// What a reader hears an element called: a labelled value with its label ("Version,
// 1.0.0 (1)"), since readers take a label's words from its name.
QString spokenName(const forms::AccessibilityElement& e) {
  if (e.role == forms::AccessibilityRole::staticText && !e.value.empty())
    return qs(e.label.empty() ? e.value : e.label + ", " + e.value);
  return qs(e.label);
}

// Texts read one after the other, each a sentence of its own.
void appendSentence(QString& into, const QString& words) {
  QString piece = words.trimmed();
  if (piece.isEmpty()) return;
  if (!into.isEmpty()) {
    QChar last = into.back();
    if (last != u'.' && last != u'!' && last != u'?' && last != u'…' && last != u':') into += u'.';
    into += u' ';
  }
  into += piece;
}

// Marks a node's widget whose element a reader has been given.
constexpr const char* kReadProperty = "flagrigFormRead";

QWidget* formRootOf(QWidget* widget) {
  QWidget* w = widget ? widget->parentWidget() : nullptr;
  while (w && !w->property(kFormRendererProperty).isValid()) w = w->parentWidget();
  return w;
}

QtFormRenderer* formRendererOf(QWidget* widget) {
  QWidget* root = formRootOf(widget);
  return root ? static_cast<QtFormRenderer*>(root->property(kFormRendererProperty).value<void*>())
              : nullptr;
}

// Scrolled out of every scroll area around it: on the form but not on screen.
bool scrolledOutOfView(const QWidget* widget) {
  if (!widget->isVisible()) return false;
  return linuxbackend::scrolledOutOfView(widget->parentWidget(),
                                         QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

// An option of a picker: shown only in the picker's menu; pressing it chooses it, as the menu
// does.
class QtFormOptionAccessible final : public QtAccessibleLeaf, public QAccessibleActionInterface {
 public:
  QtFormOptionAccessible(QAccessibleInterface* parent, QtFormNodeWidget* widget, int index)
      : QtAccessibleLeaf(parent), widget_(widget), index_(index) {}
  bool isValid() const override {
    offer_.beginRequest();
    return widget_ && option();
  }
  QWindow* window() const override { return parent_->window(); }
  QString text(QAccessible::Text t) const override {
    auto* o = option();
    return t == QAccessible::Name && o ? qs(o->second) : QString();
  }
  QRect rect() const override { return parent_->rect(); }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    auto* o = option();
    if (!o) {
      s.invalid = true;
      return s;
    }
    s.selectable = s.checkable = true;
    s.selected = s.checked = o->first == widget_->node()->selection();
    s.disabled = parent_->state().disabled;
    s.invisible = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList actionNames() const override {
    return offer_.names({AccessibleAction::press}, !reachable());
  }
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  bool reachable() const { return option() && widget_->reachable(); }
  const std::pair<std::string, std::string>* option() const {
    if (!widget_ || !widget_->node()) return nullptr;
    const auto& options = widget_->node()->options();
    return index_ < static_cast<int>(options.size()) ? &options[static_cast<std::size_t>(index_)]
                                                     : nullptr;
  }
  QPointer<QtFormNodeWidget> widget_;
  int index_;
  QtActionOffer offer_;
};

}  // namespace

// A node as assistive technology reads it: the host's element for its identity, read again
// after every render (Qt keeps one interface per widget, and a kept widget may show new words:
// a status line that turns into an error).
// A static text also offers its words through the text interface: AT-SPI readers take a label's
// content from there, and a labelled value (an account's e-mail beside "Account") has no other
// way out, as AT-SPI has no value for a label.
// A control offers the action its click performs, run through the main loop as the click is;
// it is focusable, and focused while the form's focus ring is on it (the form's focus is not
// Qt's). A picker's options are its children.
class QtFormNodeAccessible final : public QAccessibleWidget, public QtReadOnlyAccessibleText {
 public:
  QtFormNodeAccessible(QWidget* widget, const forms::AccessibilityElement& element, int renderCount)
      : QAccessibleWidget(widget, qtRole(element.role)),
        element_(element),
        words_(wordsOf(element)),
        renderCount_(renderCount) {}
  ~QtFormNodeAccessible() override {
    for (auto* o : options_) releaseAccessible(o);
  }
  bool isValid() const override {
    offer_.beginRequest();
    return QAccessibleWidget::isValid();
  }
  QAccessible::Role role() const override { return qtRole(element().role); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // A picker's words are its chosen option: readers take a combo box's value from there.
    if (type == QAccessible::TextInterface &&
        (role() == QAccessible::StaticText || role() == QAccessible::ComboBox))
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // Refused, and answered false, where a click could not reach the control.
  QStringList actionNames() const override {
    auto* node = nodeWidget();
    return offer_.names(offered(), !node || !node->reachable());
  }
  void doAction(const QString& name) override {
    QPointer<QtFormNodeWidget> node = nodeWidget();
    if (!offered().contains(name) || !node || !node->reachable() || !hasEnvironment()) return;
    env().mainLoop->post([node] {
      if (node && node->reachable()) node->activate();
    });
  }
  // What a click on the control does, as the names of its actions: by the widget's kind, which
  // outlives its node (a removed control's action is refused, not unknown).
  QStringList offered() const {
    auto* node = nodeWidget();
    if (!node) return {};
    switch (node->kind()) {
      case NodeKind::button:
        return {AccessibleAction::press};
      case NodeKind::link:
        return {AccessibleAction::jump};
      case NodeKind::toggle:
        return {AccessibleAction::toggle};
      case NodeKind::picker:
        return {AccessibleAction::showMenu};
      default:
        return {};
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  // The element a reader's focus goes to while a hosted view's control has the form's focus.
  QAccessibleInterface* hostedFocusTarget(const View* view) const {
    return hosted_ ? hosted_->focusTargetFor(view) : nullptr;
  }
  QString words() const override {
    element();
    return words_;
  }
  using QtReadOnlyAccessibleText::text;
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return spokenName(element());
      case QAccessible::Description:
        return qs(element().hint);
      case QAccessible::Value:
        return qs(element().value);
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto& e = element();
    s.disabled = !e.enabled;
    if (e.role == forms::AccessibilityRole::toggle) {
      s.checkable = true;
      s.checked = e.value == "1";
    }
    if (e.role == forms::AccessibilityRole::picker) s.hasPopup = true;
    s.focusable = !s.disabled && !offered().isEmpty() && nodeWidget()->node();
    auto* renderer = formRendererOf(widget());
    s.focused = s.focusable && renderer && renderer->host() &&
                renderer->host()->focused() == e.identity && hasKeyboard(widget());
    s.offscreen = scrolledOutOfView(widget());
    return s;
  }
  // A hosted view's controls are its children (the view the node hosts now); the one with the
  // form's focus is focused.
  void hostView() {
    QPointer<QWidget> self = widget();
    QPointer<QtFormNodeWidget> node = nodeWidget();
    hosted_ = std::make_unique<QtViewAccessibleChildren>(
        this, widget(),
        [node] {
          return node && node->node() ? node->node()->nativeView() : std::shared_ptr<View>();
        },
        [self]() -> const View* {
          auto* renderer = self ? formRendererOf(self) : nullptr;
          return renderer && renderer->host() ? renderer->host()->focusedHostedControl() : nullptr;
        },
        [node] { return node && node->hostedViewReachable(); });
  }
  int childCount() const override {
    if (hosted_) return hosted_->count();
    auto* node = nodeWidget();
    return node && node->node() && node->kind() == NodeKind::picker
               ? static_cast<int>(node->node()->options().size())
               : 0;
  }
  QAccessibleInterface* child(int index) const override {
    if (hosted_) return hosted_->child(index);
    if (index < 0 || index >= childCount()) return nullptr;
    while (static_cast<int>(options_.size()) <= index) {
      auto* o = new QtFormOptionAccessible(const_cast<QtFormNodeAccessible*>(this), nodeWidget(),
                                           static_cast<int>(options_.size()));
      QAccessible::registerAccessibleInterface(o);
      options_.push_back(o);
    }
    return options_[static_cast<std::size_t>(index)];
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (hosted_) return hosted_->indexOf(child);
    auto found = std::find(options_.begin(), options_.end(), child);
    return found == options_.end() ? -1 : static_cast<int>(found - options_.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return hosted_ ? hosted_->childAt(x, y) : nullptr;
  }
  QAccessibleInterface* parent() const override {
    QWidget* root = rootOf(widget());
    return root ? QAccessible::queryAccessibleInterface(root) : QAccessibleWidget::parent();
  }
  // Its own area: a section's widget draws the whole section, whose heading is the strip above
  // its rows (the rows are elements of their own).
  QRect rect() const override {
    QRect area = QAccessibleWidget::rect();
    auto* node = nodeWidget();
    if (node && node->node() && node->kind() == NodeKind::section) {
      int heading =
          static_cast<int>(std::ceil(forms::FormLayout::sectionHeaderHeight(*node->node())));
      area.setHeight(std::min(area.height(), heading));
    }
    return area;
  }

 private:
  static QString wordsOf(const forms::AccessibilityElement& e) {
    return qs(e.value.empty() ? e.label : e.value);
  }
  static QWidget* rootOf(QWidget* widget) { return formRootOf(widget); }
  QtFormNodeWidget* nodeWidget() const { return dynamic_cast<QtFormNodeWidget*>(widget()); }
  // The element as the host reads it now; the one last read while the form is gone.
  const forms::AccessibilityElement& element() const {
    QWidget* root = rootOf(widget());
    if (!root) return element_;
    auto* renderer =
        static_cast<QtFormRenderer*>(root->property(kFormRendererProperty).value<void*>());
    if (!renderer || !renderer->host()) return element_;
    int count = renderer->host()->renderCount();
    if (count == renderCount_) return element_;
    renderCount_ = count;
    for (const auto& e : renderer->host()->accessibilityElements()) {
      if (e.identity == element_.identity) {
        element_ = e;
        words_ = wordsOf(e);
        break;
      }
    }
    return element_;
  }

  mutable forms::AccessibilityElement element_;
  mutable QString words_;
  mutable int renderCount_;
  std::unique_ptr<QtViewAccessibleChildren> hosted_;
  mutable std::vector<QtFormOptionAccessible*> options_;
  QtActionOffer offer_;
};

void QtFormOptionAccessible::doAction(const QString& name) {
  if (name != AccessibleAction::press || !reachable() || !hasEnvironment()) return;
  auto* o = option();
  std::string tag = o->first;
  QPointer<QtFormNodeWidget> widget = widget_;
  env().mainLoop->post([widget, tag] {
    if (widget && widget->reachable()) widget->choose(tag);
  });
}

// A widget whose children are the elements of a list of widgets, read afresh at every request; a
// reader's index past them finds nothing.
class QtWidgetListAccessible : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;
  int childCount() const override { return static_cast<int>(widgets().size()); }
  QAccessibleInterface* child(int index) const override {
    auto list = widgets();
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(list[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto list = widgets();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (child && child->object() == list[i]) return static_cast<int>(i);
    }
    return -1;
  }

 protected:
  virtual std::vector<QWidget*> widgets() const = 0;
};

// The form's root: its children are the host's elements in reading order, whatever widgets
// draw them (a combined row is one element; decorations are none).
class QtFormRootAccessible final : public QtWidgetListAccessible {
 public:
  QtFormRootAccessible(QWidget* root, QtFormRenderer& renderer)
      : QtWidgetListAccessible(root, QAccessible::Pane), renderer_(renderer) {}
  // The element whose own area holds the point.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QWidget* w : widgets()) {
      QAccessibleInterface* element = QAccessible::queryAccessibleInterface(w);
      if (element && element->rect().contains(x, y)) return element;
    }
    return nullptr;
  }

 private:
  std::vector<QWidget*> widgets() const override {
    std::vector<QWidget*> out;
    std::string last;
    for (const auto& e : renderer_.host()->accessibilityElements()) {
      if (e.identity == last) continue;
      last = e.identity;
      if (auto* w = renderer_.accessibleWidgetFor(e.identity); w && w->isVisible())
        out.push_back(w);
    }
    return out;
  }
  QtFormRenderer& renderer_;
};

namespace {

// A form's scroll area: its viewport and its visible scroll bars' containers, as Qt reads any
// scroll area, but a reader's index past them finds nothing (Qt's own reads past its list).
class QtScrollAreaAccessible final : public QtWidgetListAccessible {
 public:
  explicit QtScrollAreaAccessible(QAbstractScrollArea* area)
      : QtWidgetListAccessible(area, QAccessible::Client) {}

 private:
  std::vector<QWidget*> widgets() const override {
    std::vector<QWidget*> out;
    auto* area = static_cast<QAbstractScrollArea*>(widget());
    if (area->viewport()) out.push_back(area->viewport());
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
      if (bar && bar->isVisible() && bar->parentWidget()) out.push_back(bar->parentWidget());
    }
    return out;
  }
};

QtFormRenderer* rendererOf(QObject* object) {
  auto value = object->property(kFormRendererProperty);
  return value.isValid() ? static_cast<QtFormRenderer*>(value.value<void*>()) : nullptr;
}

QAccessibleInterface* formAccessibleFactory(const QString&, QObject* object) {
  if (auto* area = qobject_cast<QScrollArea*>(object)) return new QtScrollAreaAccessible(area);
  if (auto* node = dynamic_cast<QtFormNodeWidget*>(object)) {
    QObject* up = node->parent();
    while (up && !rendererOf(up)) up = up->parent();
    QtFormRenderer* renderer = up ? rendererOf(up) : nullptr;
    if (!renderer || !node->node()) return nullptr;
    for (const auto& e : renderer->host()->accessibilityElements()) {
      if (e.identity != node->node()->identity()) continue;
      // Readers know it: they hear of it when it goes.
      node->setProperty(kReadProperty, true);
      auto* accessible = new QtFormNodeAccessible(node, e, renderer->host()->renderCount());
      if (node->kind() == forms::NodeKind::nativeView) accessible->hostView();
      return accessible;
    }
    return nullptr;
  }
  if (auto footer = object->property(kFormFooterProperty); footer.isValid()) {
    QObject* up = object->parent();
    while (up && !rendererOf(up)) up = up->parent();
    QtFormRenderer* renderer = up ? rendererOf(up) : nullptr;
    if (!renderer) return nullptr;
    std::string identity = footer.toString().toStdString();
    for (const auto& e : renderer->host()->accessibilityElements()) {
      if (e.identity == identity)
        return new QtFormNodeAccessible(static_cast<QWidget*>(object), e,
                                        renderer->host()->renderCount());
    }
    return nullptr;
  }
  if (auto* renderer = rendererOf(object)) {
    return new QtFormRootAccessible(static_cast<QWidget*>(object), *renderer);
  }
  return nullptr;
}

// Readers come and go with the accessibility bus: the forms on screen learn when one arrives,
// so that their later renders tell it what changed.
class ReaderArrivals final : public QAccessible::ActivationObserver {
 public:
  static ReaderArrivals& shared() {
    static ReaderArrivals* arrivals = [] {
      auto* a = new ReaderArrivals;
      QAccessible::installActivationObserver(a);
      return a;
    }();
    return *arrivals;
  }
  void add(QtFormReaders* form) { forms_.push_back(form); }
  void remove(QtFormReaders* form) { std::erase(forms_, form); }
  void accessibilityActiveChanged(bool active) override {
    if (!active) return;
    for (auto* form : std::vector<QtFormReaders*>(forms_)) form->readersArrived();
  }

 private:
  std::vector<QtFormReaders*> forms_;
};

}  // namespace

void installFormAccessibility() {
  guardReaderRequests();
  static bool installed = false;
  if (installed) return;
  QAccessible::installFactory(formAccessibleFactory);
  installed = true;
}

QtFormReaders::QtFormReaders(QtFormRenderer& renderer) : renderer_(renderer) {
  ReaderArrivals::shared().add(this);
}

QtFormReaders::~QtFormReaders() {
  ReaderArrivals::shared().remove(this);
}

void QtFormReaders::widgetGone(QWidget* widget) {
  if (QAccessible::isActive() && widget->property(kReadProperty).toBool()) {
    QAccessibleEvent gone(widget, QAccessible::ObjectDestroyed);
    QAccessible::updateAccessibility(&gone);
  }
}

void QtFormReaders::hostedViewPainted() {
  const auto& host = renderer_.host();
  if (!QAccessible::isActive() || focusPending_ || !host || !host->focusedHostedControl() ||
      !hasEnvironment())
    return;
  focusPending_ = true;
  std::weak_ptr<int> alive = alive_;
  env().mainLoop->post([this, alive] {
    if (!alive.lock()) return;
    focusPending_ = false;
    reportFocus();
  });
}

void QtFormReaders::reportFocus(bool again) {
  const auto& host = renderer_.host();
  QWidget* root = renderer_.rootWidget();
  // Nothing is built for readers while none listens.
  if (!QAccessible::isActive() || !host || !root) return;
  const std::string& focused = host->focused();
  if (focused.empty()) {
    reportedFocus_.clear();
    reportedTarget_ = 0;
    return;
  }
  // Told when the window takes the keyboard back.
  if (!hasKeyboard(root)) return;
  QAccessibleInterface* target = nullptr;
  auto hosted = host->hostedFocus();
  if (hosted.control) {
    if (auto* view = renderer_.widgetFor(hosted.view->identity())) {
      if (auto* element =
              dynamic_cast<QtFormNodeAccessible*>(QAccessible::queryAccessibleInterface(view)))
        target = element->hostedFocusTarget(hosted.control);
    }
  } else if (auto* widget = renderer_.widgetFor(focused)) {
    target = QAccessible::queryAccessibleInterface(widget);
  }
  if (!target) return;
  QAccessible::Id id = QAccessible::uniqueId(target);
  QString name = target->text(QAccessible::Name),
          description = target->text(QAccessible::Description);
  QAccessible::State state = target->state();
  // A hosted view that rebuilt the focused control, or a segment chosen, is a new target.
  if (!again && focused == reportedFocus_ && id == reportedTarget_) {
    // The same control showing something new (a shortcut button's prompt): a form's own
    // nodes are told of after each render.
    if (!hosted.control) return;
    if (name != reportedName_) tellRenamed(target, QAccessible::Name);
    if (description != reportedDescription_) tellRenamed(target, QAccessible::Description);
    QAccessible::State changed;
    changed.disabled = state.disabled != reportedState_.disabled;
    changed.checked = state.checked != reportedState_.checked;
    if (changed.disabled || changed.checked) {
      QAccessibleStateChangeEvent change(target, changed);
      QAccessible::updateAccessibility(&change);
    }
  } else {
    reportedFocus_ = focused;
    reportedTarget_ = id;
    QAccessibleEvent focus(target, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
  reportedName_ = name;
  reportedDescription_ = description;
  reportedState_ = state;
}

void QtFormReaders::readersArrived() {
  const auto& host = renderer_.host();
  QWidget* root = renderer_.rootWidget();
  // From now on readers know the form as it is: later renders tell them what changed.
  if (toldOnce_ || renderer_.updating() || !QAccessible::isActive() || !host || !root) return;
  toldOnce_ = true;
  told_.clear();
  toldShowing_.clear();
  for (const auto& e : host->accessibilityElements()) {
    if (!told_.emplace(e.identity, e).second) continue;
    QWidget* widget = renderer_.accessibleWidgetFor(e.identity);
    if (widget && !widget->isHidden()) toldShowing_[e.identity] = !scrolledOutOfView(widget);
  }
}

void QtFormReaders::tellReaders() {
  const auto& host = renderer_.host();
  QWidget* root = renderer_.rootWidget();
  if (!QAccessible::isActive() || !host || !root) {
    told_.clear();
    toldShowing_.clear();
    toldOnce_ = false;
    return;
  }
  std::map<std::string, forms::AccessibilityElement, std::less<>> now;
  std::vector<const forms::AccessibilityElement*> order;
  auto elements = host->accessibilityElements();
  for (const auto& e : elements) {
    if (now.emplace(e.identity, e).second) order.push_back(&now.at(e.identity));
  }
  QString appeared;
  std::map<std::string, bool, std::less<>> showing;
  std::map<unsigned, bool> hostedShowing;
  for (const auto* e : order) {
    QWidget* widget = renderer_.accessibleWidgetFor(e->identity);
    if (!widget || widget->isHidden()) continue;
    bool shown = !scrolledOutOfView(widget);
    showing[e->identity] = shown;
    if (!toldOnce_) continue;
    auto was = told_.find(e->identity);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    if (!element) continue;
    if (e->role == forms::AccessibilityRole::group && widget->property(kReadProperty).toBool()) {
      // A hosted view's controls, as readers know them.
      for (int i = 0; i < element->childCount(); ++i) {
        if (QAccessibleInterface* control = element->child(i))
          hostedShowing[QAccessible::uniqueId(control)] = !control->state().offscreen;
      }
    }
    if (was == told_.end()) {
      QAccessibleEvent added(element, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&added);
      // Readers may have kept it as invisible while it was hidden.
      if (shown) tellVisible(element, true);
      if (readsAsText(*e) && shown) appendSentence(appeared, spokenName(*e));
      continue;
    }
    const auto& before = was->second;
    if (spokenName(before) != spokenName(*e)) {
      tellRenamed(element, QAccessible::Name);
      if (readsAsText(*e) && shown) appendSentence(appeared, spokenName(*e));
    }
    if (before.hint != e->hint) tellRenamed(element, QAccessible::Description);
    if (before.enabled != e->enabled) {
      QAccessible::State changed;
      changed.disabled = true;
      QAccessibleStateChangeEvent state(element, changed);
      QAccessible::updateAccessibility(&state);
    }
    if (before.value != e->value) {
      if (e->role == forms::AccessibilityRole::toggle) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent state(element, changed);
        QAccessible::updateAccessibility(&state);
      } else if (e->role == forms::AccessibilityRole::picker) {
        QAccessibleValueChangeEvent value(element, qs(e->value));
        QAccessible::updateAccessibility(&value);
      }
    }
  }
  told_ = std::move(now);
  toldShowing_ = std::move(showing);
  toldHostedShowing_ = std::move(hostedShowing);
  toldOnce_ = true;
  // What a sighted user sees appear: an error under the buttons, a new stage's texts. Heard
  // only while the window has the keyboard.
  if (!appeared.isEmpty() && hasKeyboard(root)) announceToReaders(appeared);
}

void QtFormReaders::tellShowing() {
  showingPending_ = false;
  const auto& host = renderer_.host();
  QWidget* root = renderer_.rootWidget();
  if (!QAccessible::isActive() || !host || !root) return;
  for (auto& [identity, shown] : toldShowing_) {
    QWidget* widget = renderer_.accessibleWidgetFor(identity);
    if (!widget || widget->isHidden()) continue;
    bool now = !scrolledOutOfView(widget);
    if (now == shown) continue;
    shown = now;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    QAccessibleEvent change(element, now ? QAccessible::ObjectShow : QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&change);
    tellVisible(element, now);
  }
  // A hosted view's controls too.
  for (auto& [id, shown] : toldHostedShowing_) {
    QAccessibleInterface* element = QAccessible::accessibleInterface(id);
    if (!element || !element->isValid()) continue;
    bool now = !element->state().offscreen;
    if (now == shown) continue;
    shown = now;
    QAccessibleEvent change(element, now ? QAccessible::ObjectShow : QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&change);
    tellVisible(element, now);
  }
}

void QtFormReaders::scrolled() {
  if (showingPending_ || !QAccessible::isActive() || !hasEnvironment()) return;
  showingPending_ = true;
  std::weak_ptr<int> alive = alive_;
  env().mainLoop->post([this, alive] {
    if (alive.lock()) tellShowing();
  });
}

void QtFormReaders::announceOpening() {
  const auto& host = renderer_.host();
  if (!QAccessible::isActive() || !host || !renderer_.rootWidget() || !host->focused().empty())
    return;
  // Nothing has the focus: the texts the form opens with, up to its first control.
  QString opening;
  std::string last;
  for (const auto& e : host->accessibilityElements()) {
    if (e.identity == last) continue;
    last = e.identity;
    QWidget* widget = renderer_.accessibleWidgetFor(e.identity);
    if (!widget || widget->isHidden()) continue;
    if (!readsAsText(e)) break;
    if (!scrolledOutOfView(widget)) appendSentence(opening, spokenName(e));
  }
  if (!opening.isEmpty()) announceToReaders(opening);
}

}  // namespace platform::linuxbackend
