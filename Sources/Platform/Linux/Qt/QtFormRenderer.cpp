#include "Platform/Linux/Qt/QtFormRenderer.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Control.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/View.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormColors.h"
#include "Platform/Forms/FormMetrics.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtFormNodeWidget.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"
#include "Platform/Linux/Qt/QtViewPainter.h"
#include "Platform/Linux/Qt/QtWindowHost.h"

namespace platform::linuxbackend {

using forms::Node;
using forms::NodeKind;

namespace {

// Relays the native window's input and changes to the renderer: resizes, keys, the pointer's
// moves, and repaints (after which a hosted view may have changed its height).
class WindowWatcher final : public QObject {
 public:
  WindowWatcher(QObject* parent, QtFormRenderer& renderer, std::function<void()> onResize,
                std::function<void()> onPaint, std::function<bool()> blocked)
      : QObject(parent),
        renderer_(renderer),
        onResize_(std::move(onResize)),
        onPaint_(std::move(onPaint)),
        blocked_(std::move(blocked)) {}
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
        onResize_();
        return false;
      case QEvent::Paint:
        onPaint_();
        return false;
      case QEvent::WindowActivate:
        if (target == renderer_.rootWidget()->window()) renderer_.windowActivatedLater();
        return false;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        return renderer_.handleKey(key->key(), key->modifiers());
      }
      case QEvent::MouseMove:
        if (renderer_.routeToHostedView(target, event)) return true;
        renderer_.pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
      case QEvent::Leave:
        renderer_.pointerMoved(std::nullopt);
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // While its dialog, or another window's modal session, is up the form takes no clicks.
        if (blocked_()) return true;
        return renderer_.routeToHostedView(target, event);
      default:
        return false;
    }
  }

 private:
  QtFormRenderer& renderer_;
  std::function<void()> onResize_;
  std::function<void()> onPaint_;
  std::function<bool()> blocked_;
};

QtWindowHost* nativeHostOf(const Window& window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* host = dynamic_cast<QtWindowHost*>(widget);
    if (host && host->model() == &window) return host;
  }
  return nullptr;
}

}  // namespace

namespace {

// A dialog's close button (the window manager offers one) answers as its cancel button does,
// and does nothing on a dialog without one: the session's end closes the window, never the
// window manager alone, which would leave the session running with nothing to answer it.
class DialogCloseButton final : public WindowDelegate {
 public:
  explicit DialogCloseButton(std::function<void()> pressed) : pressed_(std::move(pressed)) {}
  bool windowShouldClose(Window&) override {
    if (pressed_) pressed_();
    return false;
  }

 private:
  std::function<void()> pressed_;
};

}  // namespace

// A presentation on screen: its window, the form that draws it, and its modal session.
struct QtFormRenderer::Dialog {
  std::string identity;
  std::vector<std::string> titles;
  std::shared_ptr<Window> window;
  std::shared_ptr<forms::FormHost> host;
  std::shared_ptr<void> presentation;
  // Held here: a window holds its delegate weakly.
  std::shared_ptr<WindowDelegate> closeButton;
  bool running = false;
  bool ended = false;
};

QtFormRenderer::QtFormRenderer(Window& window, std::shared_ptr<forms::FormHost> host)
    : window_(window.weak_from_this()), host_(std::move(host)) {
  installFormAccessibility();
  native_ = nativeHostOf(window);
  if (!native_) return;
  ownsBackground_ = window.backgroundColor() == Window::defaultBackgroundColor();
  // A form taller than its window scrolls.
  scroller_ = new QScrollArea(native_);
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setWidgetResizable(false);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller_->setFocusPolicy(Qt::NoFocus);
  root_ = new QWidget();
  root_->setProperty(kFormRendererProperty, QVariant::fromValue<void*>(this));
  root_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  root_->setMouseTracking(true);
  scroller_->setWidget(root_);
  for (QWidget* layer : {static_cast<QWidget*>(scroller_), scroller_->viewport(), root_.data()}) {
    layer->setAutoFillBackground(false);
    QPalette palette = layer->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    layer->setPalette(palette);
  }
  scroller_->viewport()->setMouseTracking(true);
  scroller_->setGeometry(native_->rect());
  root_->resize(native_->size());
  scroller_->show();
  native_->setMouseTracking(true);
  QObject::connect(scroller_->verticalScrollBar(), &QScrollBar::valueChanged, root_, [this] {
    placeNativeViews();
    readers_->scrolled();
  });
  std::weak_ptr<int> alive = alive_;
  watcher_ = new WindowWatcher(
      root_, *this,
      [this] {
        if (root_ && native_ && scroller_->size() != native_->size()) update();
      },
      [this, alive] {
        readers_->hostedViewPainted();
        if (updating_ || !nativeHeightsChanged()) return;
        env().mainLoop->post([this, alive] {
          if (alive.lock()) update();
        });
      },
      [this] {
        if (dialog_) return true;
        // Nor while another window's modal session runs (an alert of the application's).
        if (!hasEnvironment() || !env().desktop) return false;
        auto modal = env().desktop->application().modalWindow();
        return modal && modal != window_.lock();
      });
  native_->installEventFilter(watcher_);
  root_->installEventFilter(watcher_);
  scroller_->viewport()->installEventFilter(watcher_);
  host_->setOnRender([this](const Node&) { update(); });
  update();
}

QtFormRenderer::~QtFormRenderer() {
  if (host_) host_->setOnRender(nullptr);
  if (dialog_) endDialog(ModalResponse::abort);
  if (native_ && watcher_) native_->removeEventFilter(watcher_);
  delete scroller_.data();
}

QWidget* QtFormRenderer::widgetFor(std::string_view identity) const {
  if (!root_) return nullptr;
  auto found = widgets_.find(identity);
  return found == widgets_.end() ? nullptr : found->second;
}

QWidget* QtFormRenderer::accessibleWidgetFor(std::string_view identity) const {
  if (auto* widget = widgetFor(identity)) return widget;
  constexpr std::string_view suffix = "/footer";
  if (identity.size() <= suffix.size() || !identity.ends_with(suffix)) return nullptr;
  auto found = widgets_.find(identity.substr(0, identity.size() - suffix.size()));
  return found == widgets_.end() ? nullptr : found->second->footerWidget();
}

std::shared_ptr<Window> QtFormRenderer::dialogWindow() const {
  return dialog_ ? dialog_->window : nullptr;
}

QtFormRenderer* QtFormRenderer::dialogRenderer() const {
  return dialog_ ? static_cast<QtFormRenderer*>(dialog_->presentation.get()) : nullptr;
}

int QtFormRenderer::animatingSpinners() const {
  if (!root_) return 0;
  int count = 0;
  for (const auto& [identity, widget] : widgets_) count += widget->isSpinning() ? 1 : 0;
  return count;
}

void QtFormRenderer::update() {
  if (!root_ || window_.expired()) {
    // The native window went, and our widgets with it.
    widgets_.clear();
    return;
  }
  updating_ = true;
  // The widgets point into this copy until the next update. The one before stays alive until
  // the widgets that go have been hidden: hiding one still reads its node.
  auto previous = std::move(tree_);
  tree_ = std::make_shared<const Node>(host_->tree());
  if (ownsBackground_) {
    // The form's scheme decides the window's fill, or its text would stand on the wrong one.
    auto window = window_.lock();
    Color fill = forms::FormColors::windowFill(isDark(*tree_));
    if (window->backgroundColor() != fill) window->setBackgroundColor(fill);
  }
  if (scroller_->geometry() != native_->rect()) scroller_->setGeometry(native_->rect());
  styleScrollBar(scroller_->verticalScrollBar(), isDark(*tree_));
  double width = native_->width(), height = native_->height();
  layout_ = forms::FormLayout::layout(*tree_, {width, height});
  if (layout_.size.height > height + 0.5) {
    // Room for the scroll bar, then lay out again at the narrower width.
    width -= scroller_->verticalScrollBar()->sizeHint().width();
    layout_ = forms::FormLayout::layout(*tree_, {width, height});
  }
  QSize rootSize(static_cast<int>(width),
                 static_cast<int>(std::ceil(std::max(height, layout_.size.height))));
  if (root_->size() != rootSize) root_->resize(rootSize);
  std::map<std::string, QtFormNodeWidget*> keep;
  int createdBefore = created_;
  reconcile(*tree_, {nullptr, root_, {0, 0}, 1.0, 0, width}, keep);
  // New widgets went on top: put every widget back in the tree's order, back to front.
  if (created_ != createdBefore) restack(*tree_);
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    readers_->widgetGone(it->second);
    // It may be the widget whose click ran this update.
    it->second->retire();
    it = widgets_.erase(it);
  }
  if (!hovered_.empty() && !widgets_.count(hovered_)) hovered_.clear();
  placeNativeViews();
  placeFocusRing();
  readers_->tellReaders();
  updating_ = false;
  syncPresentation();
}

bool QtFormRenderer::nativeHeightsChanged() const {
  if (!tree_) return false;
  bool changed = false;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (changed) return;
    if (n.kind() == NodeKind::nativeView && n.nativeView() && !n.frame().height) {
      const Rect* frame = layout_.frameOf(n.identity());
      if (frame && std::abs(frame->height() - n.nativeView()->frame().height()) > 0.5)
        changed = true;
    }
    for (const auto& c : n.children()) walk(c);
  };
  walk(*tree_);
  return changed;
}

bool QtFormRenderer::viewHasKeyboard() const {
  auto window = window_.lock();
  return window && window->firstResponder() != nullptr;
}

bool QtFormRenderer::handleKey(int key, Qt::KeyboardModifiers modifiers) {
  if (dialog_) return true;  // the dialog's window has the keyboard
  if (!host_) return false;
  modifiers &= ~Qt::KeypadModifier;
  if (!viewHasKeyboard()) {
    if (key == Qt::Key_Down && modifiers == Qt::AltModifier) return openFocusedPopUp();
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && modifiers == Qt::NoModifier &&
        stepFocusedSegments(key == Qt::Key_Right ? 1 : -1))
      return true;
  }
  forms::Key pressed;
  if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
    pressed = forms::Key::backtab;
  } else if (modifiers != Qt::NoModifier) {
    return false;
  } else if (key == Qt::Key_Tab) {
    pressed = forms::Key::tab;
  } else if (key == Qt::Key_Space) {
    pressed = forms::Key::space;
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    pressed = forms::Key::returnKey;
  } else if (key == Qt::Key_Escape) {
    pressed = forms::Key::escape;
  } else {
    return false;
  }
  // A field being edited keeps its keys; Esc still reaches the form.
  if (viewHasKeyboard() && pressed != forms::Key::escape) return false;
  std::string before = host_->focused();
  if ((pressed == forms::Key::space || pressed == forms::Key::returnKey) && !before.empty()) {
    const Node* node = host_->findByIdentity(before);
    // A picker keeps the focus while it is disabled, but opens its menu only when enabled.
    if (node && node->kind() == NodeKind::picker && !host_->isEffectivelyDisabled(*node)) {
      if (auto found = widgets_.find(before); found != widgets_.end()) found->second->openMenu();
      return true;
    }
  }
  bool used = host_->pressKey(pressed);
  placeFocusRing();
  for (const auto& identity : {before, host_->focused()}) {
    if (auto found = widgets_.find(identity); found != widgets_.end()) {
      found->second->update();
      if (identity == host_->focused()) scrollIntoView(found->second);
    }
  }
  // A hosted view's control: the ring stands where it is.
  if (host_->focusedHostedControl() && ring_ && ring_->isVisible()) scrollIntoView(ring_);
  return used;
}

bool QtFormRenderer::openFocusedPopUp() {
  // Alt+Down opens the focused pop-up, as it does a combo box elsewhere on the desktop.
  if (auto* popUp = dynamic_cast<PopUpButton*>(host_->focusedHostedControl())) {
    if (!popUp->isEnabled()) return false;
    auto keep = popUp->shared_from_this();
    popUp->performKeyboardAction();
    return true;
  }
  const Node* node = host_->findByIdentity(host_->focused());
  if (!node || node->kind() != NodeKind::picker || host_->isEffectivelyDisabled(*node))
    return false;
  if (auto found = widgets_.find(host_->focused()); found != widgets_.end())
    found->second->openMenu();
  return true;
}

bool QtFormRenderer::stepFocusedSegments(int step) {
  // Left and Right choose the segment beside the chosen one, as in a tab list.
  auto* segments = dynamic_cast<SegmentedControl*>(host_->focusedHostedControl());
  if (!segments || !segments->isEnabled()) return false;
  long next = segments->selectedSegment() + step;
  if (next < 0 || next >= static_cast<long>(segments->segmentCount())) return true;
  // The control may rebuild its view (and go): kept alive for its action.
  auto keep = segments->shared_from_this();
  segments->clickSegment(next);
  placeFocusRing();
  return true;
}

// Every scroll area around the widget, the innermost first: a form inside its own scroll view
// scrolls there, not in the window's.
void QtFormRenderer::scrollIntoView(QWidget* widget) {
  for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget())
      area->ensureWidgetVisible(widget);
  }
}

void QtFormRenderer::pointerMoved(std::optional<QPoint> global) {
  if (!host_) return;
  std::string inside;
  if (global) {
    for (const auto& [identity, widget] : widgets_) {
      const Node* node = widget->node();
      if (!node || !node->onHover() || !widget->isVisible()) continue;
      if (!widget->rect().contains(widget->mapFromGlobal(*global))) continue;
      // The innermost node under the pointer hears it.
      if (identity.size() > inside.size()) inside = identity;
    }
  }
  if (inside == hovered_) return;
  std::string previous = std::exchange(hovered_, inside);
  if (!inside.empty()) {
    host_->hover(inside, forms::FormHost::Hover::enter);
  } else if (!previous.empty()) {
    host_->hover(previous, forms::FormHost::Hover::leave);
  }
}

void QtFormRenderer::syncPresentation() {
  const forms::Presentation* shown = host_->presented();
  if (dialog_ && (!shown || shown->identity != dialog_->identity)) {
    endDialog(ModalResponse::abort);
    shown = host_->presented();
  }
  if (!shown || dialog_) return;
  const Node* owner = nullptr;
  std::function<void(const Node&)> findOwner = [&](const Node& n) {
    if (owner) return;
    for (const auto& p : n.presentations()) {
      if (&p == shown) owner = &n;
    }
    for (const auto* group : {&n.backgrounds(), &n.children(), &n.overlays()}) {
      for (const auto& c : *group) findOwner(c);
    }
  };
  findOwner(host_->tree());
  if (owner) openDialog(*shown, *owner);
}

void QtFormRenderer::openDialog(const forms::Presentation& presentation, const Node& owner) {
  auto window = window_.lock();
  if (!window || !hasEnvironment() || !env().desktop) return;
  auto dialog = std::make_shared<Dialog>();
  dialog->identity = presentation.identity;

  // The platform's order: cancel at the leading end, the default answer at the trailing end.
  struct Answer {
    std::string title;
    forms::ButtonRole role;
    bool isDefault = false;
    bool isCancel = false;
  };
  const Node* defaultButton = presentation.defaultButton();
  const Node* cancelButton = presentation.cancelButton();
  std::vector<Answer> answers;
  if (cancelButton) {
    answers.push_back(
        {.title = cancelButton->title(), .role = cancelButton->role(), .isCancel = true});
  }
  for (const auto& b : presentation.buttons) {
    if (&b == defaultButton || &b == cancelButton) continue;
    answers.push_back({.title = b.title(), .role = b.role()});
  }
  if (defaultButton) {
    answers.push_back(
        {.title = defaultButton->title(), .role = defaultButton->role(), .isDefault = true});
  }
  for (const auto& a : answers) dialog->titles.push_back(a.title);

  bool dark = isDark(owner);
  Color accent = owner.accentColor().value_or(Color::systemBlue());
  std::string title = presentation.title;
  std::optional<std::string> message = presentation.message;
  std::weak_ptr<Dialog> weakDialog = dialog;
  dialog->host = forms::FormHost::make([=](forms::FormHost&) {
    std::vector<Node> buttons{forms::Spacer()};
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const Answer& a = answers[i];
      long code = ModalResponse::firstButton + static_cast<long>(i);
      Node button = forms::Button(a.title,
                                  [weakDialog, code] {
                                    auto d = weakDialog.lock();
                                    if (!d || !d->running) return;
                                    auto& app = env().desktop->application();
                                    if (app.modalWindow() == d->window) app.stopModal(code);
                                  })
                        .role(a.role)
                        .buttonStyle(a.isDefault ? forms::ButtonStyle::borderedProminent
                                                 : forms::ButtonStyle::bordered)
                        .frame({.minWidth = 72, .minHeight = 26});
      // A destructive answer that is not the default takes the form's readable red from its
      // role; the system red reads at 2.6:1 on a bordered face.
      if (a.isDefault)
        button = std::move(button)
                     .foreground(Color::white())
                     .keyboardShortcut(forms::KeyboardShortcut::defaultAction);
      if (a.isCancel)
        button = std::move(button).keyboardShortcut(forms::KeyboardShortcut::cancelAction);
      buttons.push_back(std::move(button));
    }
    std::vector<Node> rows;
    rows.push_back(forms::Text(title)
                       .font(Font::systemFont(13, FontWeight::bold))
                       .multilineTextAlignment(forms::TextAlignment::center));
    if (message) {
      rows.push_back(forms::Text(*message)
                         .font(Font::systemFont(12))
                         .multilineTextAlignment(forms::TextAlignment::center)
                         .secondary());
    }
    rows.push_back(
        forms::HStack(std::move(buttons)).spacing(8).frame({.maxWidth = forms::infinity}));
    return forms::VStack(std::move(rows))
        .key("dialog")
        .spacing(12)
        .padding(20)
        .frame({.maxWidth = forms::infinity, .maxHeight = forms::infinity})
        .colorScheme(dark ? forms::ColorScheme::dark : forms::ColorScheme::light)
        .accentColor(accent);
  });

  constexpr double width = 340;
  double height = std::ceil(
      forms::FormLayout::sizeThatFits(dialog->host->tree(), {width, std::nullopt}).height);
  // A modal panel, as an alert's: above its window and every normal one, a dialog of that
  // window and centred over it.
  auto panel = std::make_shared<Panel>(Rect(0, 0, width, height), StyleMask::titled);
  panel->setLevel(WindowLevel::modalPanel);
  panel->makeDialog(window);
  panel->centerAsDialog();
  dialog->window = panel;
  dialog->window->setTitle(title);
  dialog->window->setBackgroundColor(dark ? Color::sRGB(0.17, 0.17, 0.18)
                                          : Color::sRGB(0.95, 0.95, 0.95));
  // A button has the focus from the start, as in the platform's dialogs: the default answer,
  // else the cancel one (the safe one of a destructive question), else the first.
  const Answer* focused = nullptr;
  for (const auto& a : answers) {
    if (a.isDefault) focused = &a;
  }
  for (const auto& a : answers) {
    if (!focused && a.isCancel) focused = &a;
  }
  if (!focused && !answers.empty()) focused = &answers.front();
  if (focused) {
    if (const Node* button = dialog->host->find(NodeKind::button, focused->title))
      dialog->host->focus(button->identity());
  }
  dialog->presentation = env().desktop->presentForm(*dialog->window, dialog->host);
  // An alert to readers, which read its texts from its labels: the message is not its
  // description too, or it would be read twice.
  if (auto* native = nativeHostOf(*dialog->window))
    native->setProperty(kAlertMessageProperty, QString());
  std::optional<long> cancelCode;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].isCancel) cancelCode = ModalResponse::firstButton + static_cast<long>(i);
  }
  dialog->closeButton = std::make_shared<DialogCloseButton>([weakDialog, cancelCode] {
    auto d = weakDialog.lock();
    if (!d || !d->running || !cancelCode) return;
    // Its own session, also under another one (its window destroyed from outside).
    env().desktop->application().stopModal(*d->window, *cancelCode);
  });
  dialog->window->setDelegate(dialog->closeButton);
  dialog_ = dialog;
  // Lose the hover: the pointer is over the dialog now, as far as the form knows.
  pointerMoved(std::nullopt);

  std::weak_ptr<int> alive = alive_;
  env().mainLoop->post([this, alive, dialog] {
    if (!alive.lock() || dialog->ended) {
      dialog->window->close();
      return;
    }
    dialog->running = true;
    // As for an alert: its look settled before it shows, the application in front so that its
    // keys reach it.
    if (auto* native = nativeHostOf(*dialog->window)) native->syncLook();
    env().desktop->application().activate();
    long code = env().desktop->application().runModal(*dialog->window);
    dialog->running = false;
    dialog->presentation.reset();
    dialog->window->close();
    if (!alive.lock()) return;
    if (dialog_ == dialog) dialog_.reset();
    long index = code - ModalResponse::firstButton;
    if (index >= 0 && index < static_cast<long>(dialog->titles.size())) {
      const forms::Presentation* shown = host_->presented();
      // Answered once: the host forgets a presentation it has seen answered.
      if (shown && shown->identity == dialog->identity)
        host_->answer(dialog->titles[static_cast<std::size_t>(index)]);
    }
    // Another presentation may be waiting.
    syncPresentation();
  });
}

void QtFormRenderer::endDialog(long code) {
  auto dialog = std::exchange(dialog_, nullptr);
  if (!dialog) return;
  dialog->ended = true;
  if (dialog->running && hasEnvironment() && env().desktop) {
    // Its own session, also under another one (an alert over it): that one keeps running, and
    // this one returns once it has ended. Off the screen at once, so that it does not stand over
    // a window that has gone meanwhile.
    auto& app = env().desktop->application();
    if (app.stopModal(*dialog->window, code) && app.modalWindow() != dialog->window)
      dialog->window->orderOut();
  }
}

void QtFormRenderer::reconcile(const Node& node, Placement at,
                               std::map<std::string, QtFormNodeWidget*>& keep) {
  const Rect* frame = layout_.frameOf(node.identity());
  if (!frame) return;
  const Node* parent = at.parent;
  QWidget* container = at.container;
  QPointF origin = at.origin;
  double opacity = at.opacity;
  if (node.frame().maxWidth || node.frame().width) {
    at.spanLeft = frame->x();
    at.spanRight = frame->maxX();
  }
  bool disabled = host_->isEffectivelyDisabled(node);
  bool parentDisabled = parent && host_->isEffectivelyDisabled(*parent);
  opacity *= std::clamp(node.opacity(), 0.0, 1.0);
  // A disabled subtree fades once, at its top.
  if (disabled && !parentDisabled) opacity *= disabledOpacity;

  QtFormNodeWidget* widget = nullptr;
  if (auto found = widgets_.find(node.identity());
      found != widgets_.end() && found->second->kind() == node.kind()) {
    widget = found->second;
    if (widget->parentWidget() != container) widget->setParent(container);
  } else {
    if (found != widgets_.end()) {
      found->second->retire();
      widgets_.erase(found);
    }
    widget = new QtFormNodeWidget(*this, container, node.kind());
    widget->installEventFilter(watcher_);
    if (widget->content()) {
      widget->scrollArea()->viewport()->installEventFilter(watcher_);
      QObject::connect(widget->scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, widget,
                       [this] {
                         placeNativeViews();
                         readers_->scrolled();
                       });
    }
    widgets_.emplace(node.identity(), widget);
    ++created_;
  }
  keep.emplace(node.identity(), widget);

  double x = frame->x() - origin.x() + node.offset().x;
  double y = frame->y() - origin.y() + node.offset().y;
  QRect geometry(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                 static_cast<int>(std::ceil(x + frame->width()) - std::floor(x)),
                 static_cast<int>(std::ceil(y + frame->height()) - std::floor(y)));
  bool oneLine = false;
  if (node.kind() == NodeKind::text || node.kind() == NodeKind::link) {
    // The screen's fonts may run wider than the layout's metrics: a line stays one line and
    // may spread over the width its block offers (siblings do not clip each other); a
    // wrapped text grows downwards.
    Font font = node.font().value_or(forms::FormLayout::defaultFont());
    QFontMetricsF metrics(toQFont(font));
    QString text = qs(node.kind() == NodeKind::link ? node.title() : node.text());
    oneLine = node.lineLimit() == 1 || frame->height() <= font.lineHeight() + 0.5;
    if (oneLine) {
      int real = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 1;
      int span = static_cast<int>(std::floor(at.spanRight - at.spanLeft));
      int wanted = std::min(real, std::max(span, geometry.width()));
      if (wanted > geometry.width()) {
        int grow = wanted - geometry.width();
        int left = node.multilineTextAlignment() == forms::TextAlignment::leading &&
                           node.frame().alignment == forms::HorizontalAlignment::leading
                       ? 0
                       : grow / 2;
        geometry.adjust(-left, 0, grow - left, 0);
        // Kept inside the span.
        int minX = static_cast<int>(std::ceil(at.spanLeft - origin.x()));
        int maxX = static_cast<int>(std::floor(at.spanRight - origin.x()));
        if (geometry.right() + 1 > maxX) geometry.moveRight(maxX - 1);
        if (geometry.left() < minX) geometry.moveLeft(minX);
      }
    } else {
      QRectF needed =
          metrics.boundingRect(QRectF(0, 0, geometry.width(), 1e6), Qt::TextWordWrap, text);
      if (needed.height() > geometry.height()) {
        geometry.setHeight(static_cast<int>(std::ceil(needed.height())));
      }
    }
  }
  if (widget->geometry() != geometry) widget->setGeometry(geometry);
  widget->bind(node, opacity, disabled, oneLine);
  if (host_->isEffectivelyHidden(node)) {
    if (!widget->isHidden()) widget->hide();
  } else if (widget->isHidden()) {
    widget->show();
  }

  for (const auto& background : node.backgrounds()) {
    reconcile(background, {&node, container, origin, opacity, at.spanLeft, at.spanRight}, keep);
  }
  if (node.kind() == NodeKind::scroll && widget->content()) {
    // The content scrolls inside the scroll area, with its own origin.
    if (!node.children().empty()) {
      const Node& content = node.children().front();
      auto size = layout_.scrollContentSizes.find(node.identity());
      if (size != layout_.scrollContentSizes.end()) {
        QSize contentSize(static_cast<int>(std::ceil(size->second.width)),
                          static_cast<int>(std::ceil(size->second.height)));
        if (widget->content()->size() != contentSize) widget->content()->resize(contentSize);
      }
      if (const Rect* contentFrame = layout_.frameOf(content.identity())) {
        reconcile(content,
                  {&node, widget->content(), QPointF(contentFrame->x(), contentFrame->y()), opacity,
                   contentFrame->x(), contentFrame->maxX()},
                  keep);
      }
    }
  } else if (node.kind() == NodeKind::labeledContent) {
    // The value keeps to the room beside its label: it is cut there, never spread over it.
    for (const auto& child : node.children()) {
      const Rect* room = layout_.frameOf(child.identity());
      if (!room) continue;
      reconcile(child, {&node, container, origin, opacity, room->x(), room->maxX()}, keep);
    }
  } else {
    for (const auto& child : node.children()) {
      reconcile(child, {&node, container, origin, opacity, at.spanLeft, at.spanRight}, keep);
    }
  }
  for (const auto& overlay : node.overlays()) {
    reconcile(overlay, {&node, container, origin, opacity, at.spanLeft, at.spanRight}, keep);
  }
}

void QtFormRenderer::restack(const Node& node) {
  if (auto* widget = widgetFor(node.identity())) widget->raise();
  for (const auto& c : node.backgrounds()) restack(c);
  for (const auto& c : node.children()) restack(c);
  for (const auto& c : node.overlays()) restack(c);
}

void QtFormRenderer::placeFocusRing() {
  readers_->reportFocus();
  QtFormNodeWidget* focused = nullptr;
  std::optional<QRect> control;
  if (host_ && !host_->focused().empty()) {
    auto found = widgets_.find(host_->focused());
    if (auto hosted = host_->hostedFocus(); hosted.control) {
      // The widget of the view that hosts the control, and where the control is inside it.
      found = widgets_.find(hosted.view->identity());
      if (found != widgets_.end()) {
        const View& view = *hosted.view->nativeView();
        Rect outer = view.convertToWindow(view.bounds());
        Rect inner = hosted.control->convertToWindow(hosted.control->bounds());
        QRect at = found->second->geometry();
        control = QRect(at.x() + static_cast<int>(std::lround(inner.x() - outer.x())),
                        at.y() + static_cast<int>(std::lround(outer.maxY() - inner.maxY())),
                        static_cast<int>(std::lround(inner.width())),
                        static_cast<int>(std::lround(inner.height())));
      }
    }
    if (found != widgets_.end() && found->second->isVisible() && found->second->node())
      focused = found->second;
  }
  if (!focused) {
    if (ring_) ring_->hide();
    return;
  }
  if (!ring_) ring_ = new QtFocusRing(focused->parentWidget());
  auto* ring = static_cast<QtFocusRing*>(ring_.data());
  if (ring->parentWidget() != focused->parentWidget()) ring->setParent(focused->parentWidget());
  ring->setColour(accentColour(*focused->node()));
  // Around the control with a hair of its backdrop between: visible on a control filled with
  // the accent colour too.
  int out = static_cast<int>(std::ceil(forms::FormMetrics::focusRingWidth)) + 1;
  QRect around = control.value_or(focused->geometry()).adjusted(-out, -out, out, out);
  if (ring->geometry() != around) ring->setGeometry(around);
  ring->raise();
  ring->show();
}

void QtFormRenderer::windowActivatedLater() {
  if (!hasEnvironment()) return;
  // After Qt has told readers of the window itself.
  std::weak_ptr<int> alive = alive_;
  env().mainLoop->post([this, alive] {
    if (alive.lock()) windowActivated();
  });
}

void QtFormRenderer::windowActivated() {
  if (!host_ || !root_) return;
  // The ring shows on the focused control (also when it was focused before its window first
  // showed, as a dialog's button is), and readers hear the focus again.
  readers_->forgetFocus();
  placeFocusRing();
  readers_->announceOpening();
}

void QtFormRenderer::placeNativeViews() {
  auto window = window_.lock();
  if (!window || !window->contentView() || !native_) return;
  auto& content = *window->contentView();
  std::vector<std::weak_ptr<View>> placed;
  for (const auto& [identity, widget] : widgets_) {
    const Node* node = widget->node();
    if (!node || node->kind() != NodeKind::nativeView || !node->nativeView()) continue;
    const auto& view = node->nativeView();
    placed.push_back(view);
    if (view->superview() != &content) content.addSubview(view);
    // Where the widget is in the window now, scrolled or not. The content view's y grows
    // upwards (unless flipped); the widgets' grows downwards.
    QPoint at = widget->mapTo(native_.data(), QPoint(0, 0));
    double width = widget->width(), height = widget->height();
    if (const Rect* frame = layout_.frameOf(identity)) {
      width = frame->width();
      height = frame->height();
    }
    double top = at.y();
    Rect target(at.x(), content.isFlipped() ? top : content.frame().height() - top - height, width,
                height);
    if (view->frame() != target) view->setFrame(target);
  }
  // A view the form no longer hosts (dropped, or another in its place) leaves the window, and
  // with it the window's key loop.
  for (const auto& weak : placedViews_) {
    auto view = weak.lock();
    if (!view || view->superview() != &content) continue;
    bool kept = std::ranges::any_of(placed, [&](const auto& p) { return p.lock() == view; });
    if (!kept) view->removeFromSuperview();
  }
  placedViews_ = std::move(placed);
}

bool QtFormRenderer::overHostedView(QPoint inNative) const {
  if (!scroller_ || !scroller_->viewport()->geometry().contains(inNative)) return false;
  for (const auto& [identity, widget] : widgets_) {
    const Node* node = widget->node();
    if (!node || node->kind() != NodeKind::nativeView || !node->nativeView()) continue;
    if (!widget->isVisible()) continue;
    QRect area(widget->mapTo(native_.data(), QPoint(0, 0)), widget->size());
    if (area.contains(inNative)) return true;
  }
  return false;
}

bool QtFormRenderer::routeToHostedView(QObject* target, QEvent* event) {
  // The native window handles what reaches it itself.
  if (!native_ || target == native_.data() || dialog_) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget || !native_->isAncestorOf(widget)) return false;
  // Mapped through the widgets, not the screen: the window manager may have moved the window
  // since Qt last heard where it is.
  QPoint inNative = widget->mapTo(native_.data(), mouse->position().toPoint());
  bool press =
      event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  if (press) {
    pressInHostedView_ = overHostedView(inNative);
    if (!pressInHostedView_) return false;
  } else if (!pressInHostedView_ &&
             !(event->type() == QEvent::MouseMove && overHostedView(inNative))) {
    return false;
  }
  if (event->type() == QEvent::MouseButtonRelease) pressInHostedView_ = false;
  QMouseEvent copy(event->type(), QPointF(inNative), mouse->globalPosition(), mouse->button(),
                   mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
  QCoreApplication::sendEvent(native_.data(), &copy);
  return true;
}

}  // namespace platform::linuxbackend
