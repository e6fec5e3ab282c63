/*
 * Manages a top-level window: its frame around the content view, ordering and key/main status
 * through the desktop's application object, first-responder and key-view-loop focus, and the
 * dispatch of mouse and key events to views. The frame is taller than the content by
 * titleBarHeight only when the window is titled without full-size content. Every state change
 * reaches the desktop backend through changed or viewDidChange, which also count changes. Methods
 * that may drop the last reference call retained first, so a window must be created with
 * std::make_shared.
 */
#include "Platform/Desktop/Window.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ClickGestureRecognizer.h"
#include "Platform/Desktop/Control.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform {

namespace {

bool hasTitleBar(std::uint64_t style) {
  return (style & StyleMask::titled) && !(style & StyleMask::fullSizeContentView);
}

// The key equivalent a key event stands for: Return and Esc by themselves, anything else with
// the command key.
bool matchesKeyEquivalent(const std::string& equivalent, const Event& event) {
  if (equivalent.empty()) return false;
  // Shift is left out, so Shift+Return still matches "\r", and Cmd+Shift+S matches "s" once the
  // typed text is lowercased.
  std::uint64_t mods =
      event.modifierFlags & (ModifierFlag::command | ModifierFlag::control | ModifierFlag::option);
  if (equivalent == "\r")
    return mods == 0 &&
           (event.keyCode == KeyCode::returnKey || event.keyCode == KeyCode::keypadEnter);
  if (equivalent == "\x1b") return mods == 0 && event.keyCode == KeyCode::escape;
  // Any other equivalent needs the command key; control or option may be held as well.
  if (!(mods & ModifierFlag::command)) return false;
  std::string typed = event.charactersIgnoringModifiers;
  for (auto& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return typed == equivalent;
}

Button* findKeyEquivalentButton(View& view, const Event& event) {
  // A hidden subtree is skipped whole; the search runs depth-first, and the first enabled match in
  // tree order wins.
  if (view.isHidden()) return nullptr;
  if (auto* button = dynamic_cast<Button*>(&view)) {
    if (button->isEnabled() && matchesKeyEquivalent(button->keyEquivalent(), event)) return button;
  }
  for (const auto& sub : view.subviews()) {
    if (auto* found = findKeyEquivalentButton(*sub, event)) return found;
  }
  return nullptr;
}

std::optional<Cursor> cursorIn(View& view, Point inWindow) {
  if (view.isHidden()) return std::nullopt;
  const auto& subs = view.subviews();
  // Subviews are searched last-added first, so the view drawn on top gives its cursor before those
  // below it and before this view's own rectangles.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto c = cursorIn(**it, inWindow)) return c;
  }
  for (const auto& [rect, cursor] : view.cursorRects()) {
    if (view.convertToWindow(rect).contains(inWindow)) return cursor;
  }
  return std::nullopt;
}

// A place of the key-view loop: a control the user works from the keyboard, or a field to type
// in; a stop while it is shown and enabled.
bool isKeyViewPlace(const View& view) {
  // A text field counts only when editable, so a selectable label is not a place.
  if (auto* field = dynamic_cast<const TextField*>(&view)) return field->isEditable();
  auto* control = dynamic_cast<const Control*>(&view);
  return control && control->acceptsKeyboardFocus();
}

bool isKeyViewStop(const View& view) {
  if (!isKeyViewPlace(view) || view.isHiddenOrHasHiddenAncestor() || view.alphaValue() <= 0)
    return false;
  // The cast holds because isKeyViewPlace is true only for controls, text fields included.
  return static_cast<const Control&>(view).isEnabled();
}

// Every place of the loop under `root` in tree order, stops or not (a control's insides are the
// control's).
void keyViewPlaces(const View& root, std::vector<std::shared_ptr<View>>& out) {
  // A place's own subviews are not visited; a plain view is searched inside, while a control that
  // is not a place is neither added nor entered.
  for (const auto& sub : root.subviews()) {
    if (isKeyViewPlace(*sub)) {
      out.push_back(sub);
    } else if (!dynamic_cast<const Control*>(sub.get())) {
      keyViewPlaces(*sub, out);
    }
  }
}

constexpr std::uint64_t shortcutModifiers =
    ModifierFlag::command | ModifierFlag::control | ModifierFlag::option;

bool isPushButton(const View& view) {
  auto* button = dynamic_cast<const Button*>(&view);
  return button && button->buttonType() != ButtonType::checkbox &&
         button->buttonType() != ButtonType::radio;
}

}  // namespace

Window::Window(Rect contentRect, std::uint64_t styleMask) : style_(styleMask) {
  // Must run on the main thread with a desktop installed; the content view starts at the origin
  // with the content size.
  assertMainThread("Window::Window");
  precondition(hasEnvironment() && env().desktop, "Window: no desktop is installed");
  desktop_ = env().desktop;
  frame_ = frameRectForContentRect(contentRect, style_);
  contentView_ = std::make_shared<View>(Rect({0, 0}, contentRect.size));
  contentView_->setWindow(this);
  number_ = env().desktop->registerWindow(*this);
  env().desktop->application().windowCreated(this);
}

Window::~Window() {
  // Nothing to report about a focus that goes with the window.
  firstResponder_.reset();
  if (contentView_) contentView_->setWindow(nullptr);
  if (auto d = desktop_.lock()) {
    d->application().windowDestroyed(this);
    d->unregisterWindow(*this);
  }
}

void Window::setStyleMask(std::uint64_t style) {
  assertMainThread("Window::setStyleMask");
  Rect content = contentRect();
  style_ = style;
  // Keeps the content rect and rebuilds the frame for the new style: titling a window with 300 of
  // content makes its frame 300 + titleBarHeight high.
  frame_ = frameRectForContentRect(content);
  changed(WindowChange::style);
}

Rect Window::frameRectForContentRect(Rect content, std::uint64_t style) {
  if (!hasTitleBar(style)) return content;
  // y stays put and the height grows, so with y upwards the title bar sits above the content.
  return Rect(content.x(), content.y(), content.width(), content.height() + titleBarHeight);
}

Rect Window::contentRectForFrameRect(Rect frame, std::uint64_t style) {
  if (!hasTitleBar(style)) return frame;
  // The height is clamped at 0 for a frame lower than the title bar.
  return Rect(frame.x(), frame.y(), frame.width(), std::max(0.0, frame.height() - titleBarHeight));
}

void Window::setFrame(Rect frame) {
  assertMainThread("Window::setFrame");
  // An identical frame reports no change.
  if (frame == frame_) return;
  frame_ = frame;
  if (contentView_) contentView_->setFrame(Rect({0, 0}, contentRect().size));
  changed(WindowChange::frame);
}

void Window::setContentSize(Size size) {
  Rect content = contentRect();
  // Keeps the top edge: content at y 100 with height 300 (top 400) resized to height 200 moves to
  // y 200, top still 400.
  setFrame(frameRectForContentRect(
      Rect(content.x(), content.maxY() - size.height, size.width, size.height)));
}

void Window::setContentMinSize(Size size) {
  if (size == contentMinSize_) return;
  contentMinSize_ = size;
  changed(WindowChange::style);
}

std::shared_ptr<Screen> Window::screen() const {
  std::shared_ptr<Screen> best;
  double bestArea = 0;
  // Picks the screen with the largest overlap; the first wins a tie, and with no overlap the
  // result is null.
  for (const auto& screen : Screen::screens()) {
    Rect overlap = frame_.intersection(screen->frame());
    double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

void Window::center() {
  auto target = screen();
  if (!target) target = Screen::main();
  if (!target) return;
  Rect v = target->visibleFrame();
  double x = std::round(v.midX() - frame_.width() / 2);
  // Centred horizontally, with a third of the free height above: visible height 900 and window 300
  // leave 600 free, so the top gap is 200.
  double y = std::round(v.maxY() - (v.height() - frame_.height()) / 3 - frame_.height());
  setFrameOrigin({x, y});
}

void Window::makeDialog(const std::shared_ptr<Window>& owner) {
  dialog_ = true;
  dialogOwner_ = owner;
  changed(WindowChange::style);
}

void Window::centerAsDialog() {
  auto owner = dialogOwner();
  // A hidden owner counts as no owner, and the dialog centres on the main screen.
  if (owner && !owner->isVisible()) owner.reset();
  auto target = owner ? owner->screen() : nullptr;
  if (!target) target = Screen::main();
  if (!target) return;
  Rect v = target->visibleFrame();
  Rect over = owner ? owner->frame() : v;
  double x = std::clamp(over.midX() - frame_.width() / 2, v.minX(),
                        std::max(v.minX(), v.maxX() - frame_.width()));
  double y = std::clamp(over.midY() - frame_.height() / 2, v.minY(),
                        std::max(v.minY(), v.maxY() - frame_.height()));
  setFrameOrigin({std::round(x), std::round(y)});
}

void Window::setLevel(int level) {
  assertMainThread("Window::setLevel");
  if (level == level_) return;
  level_ = level;
  changed(WindowChange::level);
  // A visible window is ordered again so its new level takes effect.
  if (visible_) {
    if (auto d = desktop())
      d->orderWindow(*this, WindowOrderingMode::above, 0, WhileInactive::comeToFront);
  }
}

void Window::setContentView(std::shared_ptr<View> view) {
  assertMainThread("Window::setContentView");
  precondition(view != nullptr, "Window::setContentView: no view");
  if (view == contentView_) return;
  // The new view leaves any earlier superview, and the old content view is detached from this
  // window before it is replaced.
  view->removeFromSuperview();
  if (contentView_) contentView_->setWindow(nullptr);
  contentView_ = std::move(view);
  contentView_->setFrame(Rect({0, 0}, contentRect().size));
  contentView_->setWindow(this);
  changed(WindowChange::contentView);
}

std::shared_ptr<Window> Window::retained() {
  auto self = weak_from_this().lock();
  precondition(self != nullptr, "Window: windows are created with std::make_shared");
  return self;
}

void Window::orderIn(WindowOrderingMode mode, std::uint32_t relativeTo,
                     WhileInactive whileInactive) {
  assertMainThread("Window::orderIn");
  auto d = desktop();
  if (!d) return;
  auto self = retained();
  bool wasVisible = visible_;
  visible_ = true;
  // The application hears of the window only the first time it is ordered in.
  if (!wasVisible) d->application().windowOrderedIn(self);
  d->orderWindow(*this, mode, relativeTo, whileInactive);
}

void Window::orderFront() {
  orderIn(WindowOrderingMode::above, 0, WhileInactive::stayBehind);
}

void Window::orderFrontRegardless() {
  orderIn(WindowOrderingMode::above, 0, WhileInactive::comeToFront);
}

void Window::orderBack() {
  orderIn(WindowOrderingMode::below, 0, WhileInactive::stayBehind);
}

void Window::order(WindowOrderingMode mode, std::uint32_t relativeTo) {
  if (mode == WindowOrderingMode::out) {
    orderOut();
  } else {
    orderIn(mode, relativeTo, WhileInactive::comeToFront);
  }
}

void Window::orderOut() {
  assertMainThread("Window::orderOut");
  if (!visible_) return;
  auto d = desktop();
  if (!d) return;
  // The application may hold the last reference; keep the window alive until this returns.
  auto self = retained();
  visible_ = false;
  d->application().windowOrderedOut(*this);
  d->orderWindow(*this, WindowOrderingMode::out, 0, WhileInactive::stayBehind);
}

bool Window::canBecomeKey() const {
  // Titled or resizable windows can take the keyboard; main status follows the same rule.
  return style_ & (StyleMask::titled | StyleMask::resizable);
}

bool Window::canBecomeMain() const {
  return canBecomeKey();
}

bool Window::isKeyWindow() const {
  auto d = desktop();
  return d && d->application().isKey(*this);
}

bool Window::isMainWindow() const {
  auto d = desktop();
  return d && d->application().mainWindow().get() == this;
}

void Window::makeKey() {
  assertMainThread("Window::makeKey");
  if (!canBecomeKey()) return;
  if (auto d = desktop()) d->application().makeKeyWindow(*this);
}

void Window::makeMain() {
  assertMainThread("Window::makeMain");
  if (!canBecomeMain()) return;
  if (auto d = desktop()) d->application().makeMainWindow(*this);
}

void Window::makeKeyAndOrderFront() {
  // Ordered front first, then made key and main.
  orderFront();
  makeKey();
  makeMain();
}

void Window::resignKey() {
  if (auto d = desktop()) d->application().resignKeyWindow(*this);
}

void Window::noteKeyChange(KeyChange change) {
  const bool becameKey = change == KeyChange::becameKey;
  auto name = becameKey ? didBecomeKeyNotification : didResignKeyNotification;
  env().notificationCenter->post(std::string(name), static_cast<const Window*>(this));
  if (auto d = delegate()) {
    if (becameKey) {
      d->windowDidBecomeKey(*this);
    } else {
      d->windowDidResignKey(*this);
    }
  }
  changed(WindowChange::key);
}

bool Window::makeFirstResponder(std::shared_ptr<View> view) {
  auto current = firstResponder_.lock();
  // Re-focusing the same view makes no calls.
  if (current == view) return true;
  // If the current responder refuses to resign, the focus stays where it was.
  if (current && !current->resignFirstResponder()) return false;
  firstResponder_.reset();
  // The view must belong to this window and either accept the focus or be a key-view stop.
  bool taken = view && view->window() == this &&
               (view->acceptsFirstResponder() || isKeyViewStop(*view)) &&
               view->becomeFirstResponder();
  if (taken) firstResponder_ = view;
  if (current || taken) changed(WindowChange::firstResponder);
  // Passing null clears the focus and counts as success.
  return taken || !view;
}

std::vector<std::shared_ptr<View>> Window::keyViewLoop() const {
  std::vector<std::shared_ptr<View>> loop;
  if (contentView_) keyViewPlaces(*contentView_, loop);
  // The loop lists stops only; hidden, transparent or disabled places are dropped.
  std::erase_if(loop, [](const std::shared_ptr<View>& view) { return !isKeyViewStop(*view); });
  return loop;
}

bool Window::selectKeyView(bool forward) {
  std::vector<std::shared_ptr<View>> places;
  if (contentView_) keyViewPlaces(*contentView_, places);
  const std::size_t n = places.size();
  if (n == 0) return false;
  // From where the focus stands, also on a control hidden or disabled since.
  auto at = std::find(places.begin(), places.end(), firstResponder());
  // The search starts from the current responder even if it is no longer a stop.
  std::size_t from = static_cast<std::size_t>(at - places.begin());
  for (std::size_t step = 1; step <= n; ++step) {
    // With 4 places and the focus at 1, forward tries 2, 3, 0, then 1 itself; with no focus among
    // them, forward tries 0 to 3 and backward 3 to 0.
    std::size_t k = at == places.end() ? (forward ? step - 1 : n - step)
                    : forward          ? (from + step) % n
                                       : (from + n - step) % n;
    // A stop that refuses is passed over. A field is entered with its whole text selected, so
    // that typing replaces it.
    if (isKeyViewStop(*places[k]) && makeFirstResponder(places[k])) {
      if (auto* field = dynamic_cast<TextField*>(places[k].get())) field->selectAll();
      return true;
    }
  }
  return false;
}

void Window::viewWillLeave(View& view) {
  if (auto current = firstResponder_.lock()) {
    // Removing a subtree that holds the focus resigns it and clears it.
    if (current->isDescendantOf(view)) {
      current->resignFirstResponder();
      firstResponder_.reset();
      changed(WindowChange::firstResponder);
    }
  }
}

void Window::close() {
  assertMainThread("Window::close");
  auto self = retained();
  // Observers and the delegate hear of the close before the window is ordered out, and the
  // application last.
  env().notificationCenter->post(std::string(willCloseNotification),
                                 static_cast<const Window*>(this));
  if (auto d = delegate()) d->windowWillClose(*this);
  orderOut();
  if (auto d = desktop()) d->application().windowWillClose(*this);
}

void Window::performClose() {
  if (auto d = delegate()) {
    if (!d->windowShouldClose(*this)) return;
  }
  close();
}

void Window::sendEvent(const Event& event) {
  assertMainThread("Window::sendEvent");
  auto self = retained();
  switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown: {
      // A press focuses the hit view if it accepts, then the first enabled recognizer on it or an
      // ancestor with enough clicks captures the press, and mouseDown is not called.
      View* hit = contentView_ ? contentView_->hitTest(event.locationInWindow) : nullptr;
      if (!hit) return;
      auto target = hit->shared_from_this();
      if (target->acceptsFirstResponder()) makeFirstResponder(target);
      for (View* v = hit; v; v = v->superview()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
          if (recognizer->isEnabled() && event.clickCount >= recognizer->numberOfClicksRequired()) {
            mouseDownRecognizer_ = recognizer;
            return;
          }
        }
      }
      mouseDownView_ = target;
      target->mouseDown(event);
      return;
    }
    case EventType::leftMouseUp:
    case EventType::rightMouseUp: {
      auto recognizer = mouseDownRecognizer_.lock();
      auto view = mouseDownView_.lock();
      // The press state is cleared before dispatch; a recognizer fires only if the release lands
      // inside its view's bounds.
      mouseDownRecognizer_.reset();
      mouseDownView_.reset();
      if (recognizer) {
        View* owner = recognizer->view();
        if (owner && owner->window() == this &&
            owner->bounds().contains(owner->convertFromWindow(event.locationInWindow))) {
          recognizer->recognize();
        }
      } else if (view && view->window() == this) {
        view->mouseUp(event);
      }
      return;
    }
    case EventType::leftMouseDragged: {
      auto view = mouseDownView_.lock();
      // Drags go to the view pressed, provided it is still in this window.
      if (view && view->window() == this) view->mouseDragged(event);
      return;
    }
    case EventType::keyDown: {
      // Key equivalents run first unless Return belongs to a focused push button; then the first
      // responder, or with none the window itself, gets the key.
      if (!returnWorksFocusedButton(event) && performKeyEquivalent(event)) return;
      if (auto responder = firstResponder()) {
        responder->keyDown(event);
      } else {
        keyDown(event);
      }
      return;
    }
    default:
      return;
  }
}

// A push button that has the keyboard takes Return from the default button (as a dialog's
// buttons do on this desktop): the user pressed the one the focus ring and a reader named.
bool Window::returnWorksFocusedButton(const Event& event) const {
  if (event.keyCode != KeyCode::returnKey && event.keyCode != KeyCode::keypadEnter) return false;
  if (event.modifierFlags & shortcutModifiers) return false;
  auto responder = firstResponder();
  // Only while the focused button is still a stop: shown, visible and enabled.
  return responder && isPushButton(*responder) && isKeyViewStop(*responder);
}

void Window::cancelOperation() {}

void Window::keyDown(const Event& event) {
  const bool plain = !(event.modifierFlags & shortcutModifiers);
  // Tab with no shortcut modifiers moves the focus; Shift reverses the direction.
  if (event.keyCode == KeyCode::tab && plain) {
    selectKeyView(!(event.modifierFlags & ModifierFlag::shift));
    return;
  }
  if (plain && (event.keyCode == KeyCode::space || event.keyCode == KeyCode::returnKey ||
                event.keyCode == KeyCode::keypadEnter)) {
    auto responder = firstResponder();
    auto* control = dynamic_cast<Control*>(responder.get());
    // Space or Return works a focused control other than a text field, which handles its own keys.
    if (control && !dynamic_cast<TextField*>(control) && isKeyViewStop(*control)) {
      control->performKeyboardAction();
      return;
    }
  }
  if (event.keyCode == KeyCode::escape) cancelOperation();
}

bool Window::performKeyEquivalent(const Event& event) {
  if (event.type != EventType::keyDown || !contentView_) return false;
  Button* button = findKeyEquivalentButton(*contentView_, event);
  if (!button) return false;
  // Keeps the button alive while its click runs code that may remove it.
  auto keep = button->shared_from_this();
  button->performClick();
  return true;
}

Cursor Window::cursorAt(Point inWindow) {
  if (!contentView_) return Cursor::arrow;
  // Without a cursor rectangle under the point, the arrow is used.
  return cursorIn(*contentView_, inWindow).value_or(Cursor::arrow);
}

void Window::changed(WindowChange change) {
  assertMainThread("Window::changed");
  // Both counters grow with every change, for the window and for its views alike.
  ++changeCount_;
  ++anyChangeCount_;
  if (auto d = desktop()) d->windowDidChange(*this, change);
}

void Window::viewDidChange(View& view, ViewChange change) {
  ++changeCount_;
  ++anyChangeCount_;
  if (auto d = desktop()) d->viewDidChange(*this, view, change);
}

}  // namespace platform
