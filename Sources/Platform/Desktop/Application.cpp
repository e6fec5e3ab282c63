/*
 * Keeps the application-wide state that a desktop backend drives: activation and keyboard focus,
 * the registry of windows with the key and main window, modal sessions and event monitors. The
 * backend calls updateActivation and sendEvent, while Window calls the private window hooks as
 * windows are created, shown, hidden, closed and destroyed. windows_ holds raw pointers that
 * become owners only through weak_from_this, whereas onScreen_ keeps shown windows alive until
 * windowOrderedOut drops them. Modal sessions form a stack matched to nested main-loop depths, and
 * monitors live in a vector keyed by ever-growing ids.
 */
#include "Platform/Desktop/Application.h"

#include <algorithm>

#include "Platform/Desktop/AppleEventManager.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

namespace platform {

Application& Application::shared() {
  // Fails unless an environment with a desktop is installed, so this may be called only once the
  // desktop exists.
  precondition(hasEnvironment() && env().desktop, "Application: no desktop is installed");
  return env().desktop->application();
}

Application::Application(Desktop& desktop) : desktop_(desktop) {}

// Windows still alive by now refer to a desktop that is being destroyed; they find it expired
// and do not call back.
Application::~Application() = default;

void Application::post(std::string_view name) {
  env().notificationCenter->post(std::string(name), static_cast<const Application*>(this));
}

bool Application::setActivationPolicy(ActivationPolicy policy) {
  // Setting the current policy again does not notify the desktop; every path returns true.
  if (policy == policy_) return true;
  policy_ = policy;
  desktop_.activationPolicyDidChange(policy);
  return true;
}

void Application::setApplicationIconImage(std::shared_ptr<Image> image) {
  icon_ = std::move(image);
  desktop_.applicationIconDidChange();
}

void Application::activate() {
  desktop_.activateApplication();
}

void Application::updateActivation(Activation activation) {
  // The old flags are kept so that each change is handled once. A lost focus tells the key window
  // it resigned before any window is hidden, and a gained focus tells it that it became key only
  // after the hidden windows are back.
  const auto [active, keyFocus] = activation;
  bool wasActive = active_;
  bool hadFocus = keyFocus_;
  active_ = active;
  keyFocus_ = keyFocus;
  auto key = keyWindow_.lock();
  if (hadFocus && !keyFocus && key) key->noteKeyChange(Window::KeyChange::resignedKey);
  // On deactivation, each visible window that hides on deactivate is remembered weakly and ordered
  // out; windowWillClose removes the closed ones from this list.
  if (wasActive && !active) {
    for (const auto& w : windows()) {
      if (w->isVisible() && w->hidesOnDeactivate()) {
        hiddenOnDeactivate_.push_back(w);
        w->orderOut();
      }
    }
    post(didResignActiveNotification);
  }
  if (!wasActive && active) {
    // Taken out and cleared before any window is shown again, so the next deactivation starts from
    // an empty list; windows that died meanwhile fail to lock and are skipped.
    auto hidden = std::move(hiddenOnDeactivate_);
    hiddenOnDeactivate_.clear();
    for (const auto& weak : hidden) {
      if (auto w = weak.lock()) w->orderFront();
    }
    post(didBecomeActiveNotification);
  }
  // Read again after the windows were ordered front, so the notice goes to whichever window is key
  // now.
  key = keyWindow_.lock();
  if (!hadFocus && keyFocus && key) key->noteKeyChange(Window::KeyChange::becameKey);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> result;
  result.reserve(windows_.size());
  // A window whose last owner is gone cannot be locked and is left out, although it stays
  // registered until windowDestroyed.
  for (Window* w : windows_) {
    if (auto shared = w->weak_from_this().lock()) result.push_back(std::move(shared));
  }
  return result;
}

std::shared_ptr<Window> Application::windowWithNumber(std::uint32_t number) const {
  for (Window* w : windows_) {
    // Returns the first registered window with that number; null when none matches or when that
    // window can no longer be locked.
    if (w->windowNumber() == number) return w->weak_from_this().lock();
  }
  return nullptr;
}

std::shared_ptr<Window> Application::keyWindow() const {
  return keyFocus_ ? keyWindow_.lock() : nullptr;
}

bool Application::isKey(const Window& window) const {
  return keyFocus_ && keyWindow_.lock().get() == &window;
}

void Application::windowCreated(Window* window) {
  windows_.push_back(window);
}

void Application::windowDestroyed(Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void Application::windowOrderedIn(std::shared_ptr<Window> window) {
  onScreen_.push_back(std::move(window));
}

void Application::windowOrderedOut(Window& window) {
  // Ordering out also takes key and main status from the window, and the erase drops the strong
  // reference, which may be the window's last.
  if (keyWindow_.lock().get() == &window) resignKeyWindow(window);
  if (mainWindow_.lock().get() == &window) mainWindow_.reset();
  auto it = std::find_if(onScreen_.begin(), onScreen_.end(),
                         [&](const auto& w) { return w.get() == &window; });
  if (it != onScreen_.end()) onScreen_.erase(it);
}

void Application::windowWillClose(Window& window) {
  // Closed while hidden on deactivation: it stays closed when the application comes back.
  std::erase_if(hiddenOnDeactivate_, [&](const std::weak_ptr<Window>& hidden) {
    auto w = hidden.lock();
    return !w || w.get() == &window;
  });
  // Closing a panel never ends the application, nor does a close during terminate; the delegate is
  // asked only when the loop finds no visible non-panel window.
  if (window.isPanel() || terminating_) return;
  for (Window* w : windows_) {
    if (w->isVisible() && !w->isPanel()) return;
  }
  auto d = delegate();
  if (d && d->applicationShouldTerminateAfterLastWindowClosed(*this)) {
    // Posted to the main loop rather than called here, so the close finishes before termination
    // starts.
    env().mainLoop->post([this] { terminate(); });
  }
}

void Application::makeKeyWindow(Window& window) {
  auto previous = keyWindow_.lock();
  // Already key and receiving keys: nothing to send. Otherwise the previous key window gets a
  // resign notice only if it was actually receiving keys.
  if (previous.get() == &window && keyFocus_) return;
  if (previous && previous.get() != &window && keyFocus_)
    previous->noteKeyChange(Window::KeyChange::resignedKey);
  keyWindow_ = window.weak_from_this();
  // A non-activating panel takes keyboard focus for an inactive application, and the desktop is
  // told. An ordinary window made key while the application is inactive is recorded as key, but it
  // gets becameKey only when updateActivation brings focus.
  if (!keyFocus_ && !active_ && window.isNonactivatingPanel()) {
    keyFocus_ = true;
    desktop_.setKeyFocus(true);
  }
  if (keyFocus_) window.noteKeyChange(Window::KeyChange::becameKey);
}

void Application::resignKeyWindow(Window& window) {
  if (keyWindow_.lock().get() != &window) return;
  keyWindow_.reset();
  // Without focus the window never received becameKey, so no resign notice is sent.
  if (!keyFocus_) return;
  window.noteKeyChange(Window::KeyChange::resignedKey);
  // A panel that held the keyboard for an inactive application gives it back.
  if (!active_) {
    keyFocus_ = false;
    desktop_.setKeyFocus(false);
  }
}

void Application::makeMainWindow(Window& window) {
  mainWindow_ = window.weak_from_this();
}

void Application::finishLaunching() {
  if (launched_) return;
  launched_ = true;
  if (auto d = delegate()) d->applicationWillFinishLaunching(*this);
  // Events that started the application reach the handlers installed just now.
  desktop_.appleEventManager().beginDispatching();
  if (auto d = delegate()) d->applicationDidFinishLaunching(*this);
  post(didFinishLaunchingNotification);
}

void Application::run() {
  finishLaunching();
  env().mainLoop->run();
}

void Application::terminate() {
  // Repeated calls do nothing; terminating_ also stops windowWillClose from posting another
  // terminate.
  if (terminating_) return;
  terminating_ = true;
  if (auto d = delegate()) d->applicationWillTerminate(*this);
  post(willTerminateNotification);
  desktop_.terminateApplication();
}

void Application::reopen() {
  bool visible =
      std::any_of(windows_.begin(), windows_.end(), [](Window* w) { return w->isVisible(); });
  if (auto d = delegate()) d->applicationShouldHandleReopen(*this, visible);
}

long Application::runModal(Window& window) {
  // The window stays retained for the whole session. The session records the depth at which the
  // nested loop runs, so that stopModal(window, code) can end that level. Pop removes the session
  // however runNested returns.
  auto keep = window.retained();
  modalSessions_.push_back({keep, env().mainLoop->nestingDepth() + 1});
  struct Pop {
    Application* app;
    ~Pop() { app->modalSessions_.pop_back(); }
  } pop{this};
  window.makeKeyAndOrderFront();
  return env().mainLoop->runNested(RunLoopMode::modal);
}

void Application::stopModal(long code) {
  // Does nothing when no session is open; otherwise it ends the innermost nested run, whichever
  // window owns it.
  if (modalSessions_.empty()) return;
  env().mainLoop->endNested(code);
}

bool Application::stopModal(const Window& window, long code) {
  // Searches from the innermost session outward, so for a window shown modally twice the newest
  // session is ended.
  for (auto it = modalSessions_.rbegin(); it != modalSessions_.rend(); ++it) {
    if (it->window.lock().get() != &window) continue;
    env().mainLoop->endNested(it->depth, code);
    return true;
  }
  return false;
}

std::shared_ptr<Window> Application::modalWindow() const {
  return modalSessions_.empty() ? nullptr : modalSessions_.back().window.lock();
}

std::shared_ptr<EventMonitor> Application::addLocalMonitor(EventMask mask, LocalHandler handler) {
  return addMonitor(
      {.mask = mask, .global = false, .local = std::make_shared<LocalHandler>(std::move(handler))});
}

std::shared_ptr<EventMonitor> Application::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
  return addMonitor({.mask = mask,
                     .global = true,
                     .observer = std::make_shared<GlobalHandler>(std::move(handler))});
}

std::shared_ptr<EventMonitor> Application::addMonitor(Monitor monitor) {
  // Ids start at 1 and only grow. A removed id is therefore never reused, and a stale EventMonitor
  // cannot remove a later monitor.
  monitor.id = nextMonitor_++;
  auto added = std::make_shared<EventMonitor>(monitor.id);
  monitors_.push_back(std::move(monitor));
  return added;
}

void Application::removeMonitor(const std::shared_ptr<EventMonitor>& monitor) {
  // A null monitor is ignored, and an unknown id matches nothing, so removing a monitor twice does
  // nothing.
  if (!monitor) return;
  auto id = monitor->id();
  monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(),
                                 [&](const Monitor& m) { return m.id == id; }),
                  monitors_.end());
}

bool Application::monitorIsRegistered(std::uint64_t id) const {
  return std::any_of(monitors_.begin(), monitors_.end(),
                     [&](const Monitor& m) { return m.id == id; });
}

bool Application::acceptsEventsFor(const Window& window) const {
  auto modal = modalWindow();
  return !modal || modal.get() == &window || window.worksWhenModal();
}

namespace {

// The desktop's Close Window key, Ctrl+W, whatever else the layout puts on the key.
bool isCloseWindowKey(const Event& event) {
  constexpr std::uint64_t modifiers =
      ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
  // Of the four modifiers only Control may be down; flags outside the mask, such as Caps Lock, are
  // ignored.
  if ((event.modifierFlags & modifiers) != ModifierFlag::control) return false;
  const std::string& key = event.charactersIgnoringModifiers;
  return key == "w" || key == "W";
}

}  // namespace

void Application::sendEvent(const Event& original) {
  // Local monitors run in the order they were added; each sees what the previous passed on.
  std::optional<Event> event = original;
  // The vector is copied so that handlers may add or remove monitors while it runs.
  // monitorIsRegistered skips monitors removed meanwhile, and monitors added during dispatch do
  // not see this event. The shared_ptr handlers are shared by the copy, not duplicated.
  auto snapshot = monitors_;
  for (const auto& m : snapshot) {
    // The mask is tested against the event as last passed on, so a handler that changes the type
    // changes which later monitors see it.
    if (m.global || !(m.mask & eventMaskFor(event->type)) || !monitorIsRegistered(m.id)) continue;
    event = (*m.local)(*event);
    if (!event) return;
  }
  if (event->isKey()) {
    auto key = keyWindow();
    // Key events are dropped when there is no key window (no keyboard focus) or when a modal
    // session blocks it. Anything but key-down stops here after the monitors have seen it.
    if (!key || !acceptsEventsFor(*key)) return;
    if (event->type != EventType::keyDown) return;
    if (isCloseWindowKey(*event) && (key->styleMask() & StyleMask::closable)) {
      // Held down, it would close one window after another.
      if (!event->isARepeat) key->performClose();
      return;
    }
    key->sendEvent(*event);
    return;
  }
  auto window = windowWithNumber(event->windowNumber);
  if (!window || !window->isVisible() || !acceptsEventsFor(*window)) return;
  if (event->isMouseDown()) {
    // A mouse-down activates the application unless the window is a non-activating panel, then
    // makes the window key and main where it allows. Only non-panels are brought to the front;
    // panels keep their place.
    if (!window->isNonactivatingPanel() && !active_) activate();
    if (window->canBecomeKey() && !window->isKeyWindow()) window->makeKey();
    if (window->canBecomeMain()) window->makeMain();
    if (!window->isPanel()) window->orderFront();
  }
  window->sendEvent(*event);
}

void Application::dispatchGlobalEvent(const Event& event) {
  // Same snapshot rule as sendEvent. Global observers cannot consume the event, so every
  // registered monitor that matches runs.
  auto snapshot = monitors_;
  for (const auto& m : snapshot) {
    if (!m.global || !(m.mask & eventMaskFor(event.type)) || !monitorIsRegistered(m.id)) continue;
    (*m.observer)(event);
  }
}

}  // namespace platform
