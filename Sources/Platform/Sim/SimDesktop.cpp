/*
 * Implements the simulated desktop that tests drive: screens, fonts, activation, window change
 * counts, input routing, status items, the stack of open menus, scripted alerts, URL delivery and
 * the colour panel. `frontmost_` and `keyboardOurs_` together decide where `sendKey` sends a key.
 * `openMenus_` is a stack, innermost last, that `showMenu` grows and `closeMenus` empties. Alert
 * scripts are queued by `scriptNextAlert` and taken first in, first out by `alertWillRunModal`, so
 * a script must be queued before its alert runs. `runningAlerts_` links each running alert to its
 * record, so that `alertDidEnd` can store the response.
 */
#include "Platform/Sim/SimDesktop.h"

#include <algorithm>

#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Sim/SimKeyboardLayout.h"

namespace platform::sim {

// One screen of 1440 x 900 at the origin, whose visible frame is 1440 x 875 once the menu bar is
// taken off, plus eight font faces.
SimDesktop::SimDesktop() {
  setScreens({Rect(0, 0, 1440, 900)});
  for (const auto& face : {
           FontFace{.name = "Menlo-Regular", .monospaced = true},
           FontFace{.name = "Menlo-Bold", .monospaced = true, .weight = FontWeight::bold},
           FontFace{.name = "Monaco", .monospaced = true},
           FontFace{.name = "Courier", .monospaced = true},
           FontFace{.name = "Helvetica"},
           FontFace{.name = "Helvetica-Bold", .weight = FontWeight::bold},
           FontFace{.name = "HelveticaNeue"},
           FontFace{.name = "HelveticaNeue-Bold", .weight = FontWeight::bold},
       }) {
    installFont(face);
  }
}

SimDesktop::~SimDesktop() = default;

std::vector<std::shared_ptr<Screen>> SimDesktop::screens() const {
  return screens_;
}

void SimDesktop::setScreens(const std::vector<Rect>& frames) {
  std::vector<std::shared_ptr<Screen>> screens;
  int index = 1;
  for (const Rect& frame : frames) {
    // The origin is kept and only the height shrinks by `menuBarHeight`: a frame of 1440 x 900
    // gives a visible frame of 1440 x 875 at the same x and y. Names count from 1: "Display 1",
    // "Display 2".
    Rect visible(frame.x(), frame.y(), frame.width(), frame.height() - menuBarHeight);
    screens.push_back(
        std::make_shared<Screen>(frame, visible, "Display " + std::to_string(index++)));
  }
  setScreens(std::move(screens));
}

// The four-iterator `std::equal` also compares lengths, so adding or removing a screen counts as a
// frame change. `screensChangeCount_` rises on every call, even when nothing changed.
void SimDesktop::setScreens(std::vector<std::shared_ptr<Screen>> screens) {
  // The window list's coordinates hang on the screens' frames; a visible frame alone (a panel
  // appearing at an edge) moves no window, and the list stays the one it was, as on a real server.
  bool framesChanged =
      !std::equal(screens.begin(), screens.end(), screens_.begin(), screens_.end(),
                  [](const auto& a, const auto& b) { return a->frame() == b->frame(); });
  screens_ = std::move(screens);
  ++screensChangeCount_;
  if (framesChanged) server_.invalidate();
}

std::optional<FontFace> SimDesktop::fontFace(std::string_view name) const {
  auto it = fonts_.find(name);
  if (it == fonts_.end()) return std::nullopt;
  return it->second;
}

// The name is copied before the face is moved into the map. Installing a name that is already
// there replaces its face.
void SimDesktop::installFont(FontFace face) {
  auto name = face.name;
  fonts_[name] = std::move(face);
}

void SimDesktop::removeFont(std::string_view name) {
  auto it = fonts_.find(name);
  if (it != fonts_.end()) fonts_.erase(it);
}

// Keyboard ownership follows the frontmost process: a foreign pid or nothing leaves both the
// keyboard and the activation state not ours.
void SimDesktop::setFrontmost(std::optional<std::int32_t> pid) {
  frontmost_ = pid;
  bool ours = pid && *pid == server_.ownPID();
  keyboardOurs_ = ours;
  application().updateActivation({.active = ours, .keyFocus = ours});
}

void SimDesktop::activateForeignApplication(std::int32_t pid) {
  server_.raiseApplication(pid);
  setFrontmost(pid);
}

void SimDesktop::activateApplication() {
  // When we are already frontmost the activation update is not sent again. When no application is
  // frontmost, the comparison is false and we become frontmost.
  if (frontmost_ == server_.ownPID()) return;
  setFrontmost(server_.ownPID());
}

void SimDesktop::setKeyFocus(bool ours) {
  // While we are frontmost the keyboard stays ours, whatever `ours` says.
  keyboardOurs_ = ours || frontmost_ == server_.ownPID();
}

void SimDesktop::terminateApplication() {
  terminated_ = true;
  env().mainLoop->stop();
}

std::uint32_t SimDesktop::registerWindow(Window& window) {
  return server_.addOwnWindow(window);
}

void SimDesktop::unregisterWindow(Window& window) {
  server_.removeOwnWindow(window.windowNumber());
  // The window's count is dropped, so `changeCount` reports 0 for that number afterwards.
  changes_.erase(window.windowNumber());
}

void SimDesktop::orderWindow(Window& window, WindowOrderingMode mode, std::uint32_t relativeTo,
                             WhileInactive whileInactive) {
  std::optional<std::int32_t> activeForeign;
  // Passed only when another application is frontmost; nothing when none is or when we are.
  if (frontmost_ && *frontmost_ != server_.ownPID()) activeForeign = frontmost_;
  server_.orderOwnWindow(window, mode, relativeTo, whileInactive, activeForeign);
  ++changes_[window.windowNumber()];
}

void SimDesktop::windowDidChange(Window& window, WindowChange) {
  ++changes_[window.windowNumber()];
  // Unlike `viewDidChange`, a window change also makes the server rebuild its window list.
  server_.invalidate();
}

void SimDesktop::viewDidChange(Window& window, View&, ViewChange) {
  ++changes_[window.windowNumber()];
}

int SimDesktop::changeCount(std::uint32_t windowNumber) const {
  auto it = changes_.find(windowNumber);
  return it == changes_.end() ? 0 : it->second;
}

// Example: a content rect at (100, 200) and a click at (150, 260) send our window a press and a
// release at (50, 60). A foreign window is raised and its application made frontmost, and the
// empty desktop clears the frontmost application.
void SimDesktop::click(Point screenPoint, int clickCount) {
  mouse_ = screenPoint;
  auto hit = server_.windowAt(screenPoint);
  if (hit.foreign) {
    std::int32_t pid = hit.foreign->pid;
    server_.raiseWindow(hit.foreign->number);
    if (frontmost_ != pid) setFrontmost(pid);
    return;
  }
  if (!hit.own) {
    if (frontmost_) setFrontmost(std::nullopt);
    return;
  }
  auto window = hit.own->weak_from_this().lock();
  // The hit window may already be gone, in which case the click does nothing beyond moving the
  // pointer.
  if (!window) return;
  Rect content = window->contentRect();
  Point local{screenPoint.x - content.x(), screenPoint.y - content.y()};
  auto& app = application();
  app.sendEvent(Event::mouse(EventType::leftMouseDown, local, window->windowNumber(), clickCount));
  app.sendEvent(Event::mouse(EventType::leftMouseUp, local, window->windowNumber(), clickCount));
}

// Only our own windows take a drag; over another application or the empty desktop, only the
// pointer moves to `from`.
void SimDesktop::drag(Point from, Point to) {
  mouse_ = from;
  auto hit = server_.windowAt(from);
  auto window = hit.own ? hit.own->weak_from_this().lock() : nullptr;
  if (!window) return;
  Rect content = window->contentRect();
  auto local = [&](Point p) { return Point{p.x - content.x(), p.y - content.y()}; };
  auto& app = application();
  std::uint32_t number = window->windowNumber();
  app.sendEvent(Event::mouse(EventType::leftMouseDown, local(from), number));
  // The pointer moves to `to` before the drag event is sent, so handlers that read `mouseLocation`
  // see the new point.
  mouse_ = to;
  app.sendEvent(Event::mouse(EventType::leftMouseDragged, local(to), number));
  app.sendEvent(Event::mouse(EventType::leftMouseUp, local(to), number));
}

void SimDesktop::type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // One code point at a time.
    std::size_t length = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. For "é" (0xC3 0xA9), 0xA9 & 0xC0 is
    // 0x80, so the length becomes 2.
    while (i + length < text.size() &&
           (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
      ++length;
    std::string character(text.substr(i, length));
    i += length;
    // Only single-byte characters are looked up on the layout. Anything else, or a byte the layout
    // lacks, goes out as the unmapped key code with no modifiers, carrying the character itself.
    auto stroke = length == 1 ? SimKeyboardLayout::keyStrokeFor(character[0]) : std::nullopt;
    if (stroke) {
      pressKey(stroke->keyCode, stroke->shift ? ModifierFlag::shift : 0, character);
    } else {
      pressKey(SimKeyboardLayout::unmappedKeyCode, 0, character);
    }
  }
}

void SimDesktop::pressKey(std::uint16_t keyCode, std::uint64_t modifierFlags,
                          std::optional<std::string> characters) {
  // Without explicit characters, the layout gives the key's text at the shifted level when the
  // shift bit is set, and at the plain level otherwise.
  std::string chars =
      characters ? *characters
                 : SimKeyboardLayout::charactersFor(keyCode, modifierFlags & ModifierFlag::shift
                                                                 ? SimKeyboardLayout::Level::shifted
                                                                 : SimKeyboardLayout::Level::plain);
  Event down = Event::key(EventType::keyDown, keyCode, modifierFlags, chars);
  down.charactersIgnoringModifiers =
      SimKeyboardLayout::charactersFor(keyCode, SimKeyboardLayout::Level::plain);
  // Keys the layout has no plain text for (the unmapped key typing "é") fall back to the event's
  // own characters.
  if (down.charactersIgnoringModifiers.empty()) down.charactersIgnoringModifiers = chars;
  sendKey(down);
  // The release copies the press, so it has the same characters and flags. Each one goes through
  // `sendKey` on its own.
  Event up = down;
  up.type = EventType::keyUp;
  sendKey(up);
}

void SimDesktop::sendKey(const Event& event) {
  // Order: hot keys first, then an open menu's key equivalents (on key down only), then this
  // application if it has the keyboard, and otherwise the record of keys sent elsewhere. After a
  // menu takes a key down, the menu is closed, so the matching key up goes on to the later steps.
  if (hotKeys_.handleKey(event)) return;
  // An open menu takes its items' key equivalents, as choosing them would.
  if (auto menu = openMenu(); menu && event.type == EventType::keyDown) {
    if (auto item =
            menu->itemForKeyEquivalent(event.charactersIgnoringModifiers, event.modifierFlags)) {
      closeMenus();
      item->perform();
      return;
    }
  }
  if (keyboardOurs_) {
    application().sendEvent(event);
    return;
  }
  keysElsewhere_.push_back(event);
  if (accessibility_.isProcessTrusted()) application().dispatchGlobalEvent(event);
}

Cursor SimDesktop::cursorAt(Point screenPoint) const {
  auto hit = server_.windowAt(screenPoint);
  if (!hit.own) return Cursor::arrow;
  Rect content = hit.own->contentRect();
  return hit.own->cursorAt({screenPoint.x - content.x(), screenPoint.y - content.y()});
}

std::uint32_t SimDesktop::statusItemCount() {
  return static_cast<std::uint32_t>(statusBar().items().size());
}

bool SimDesktop::isStatusItemShown(std::uint32_t index) {
  const auto& items = statusBar().items();
  // False when the menu bar hides the status items, when the index is out of range, or when the
  // item itself is not visible.
  return !statusItemsHidden_ && index < items.size() && items[index]->isVisible();
}

std::optional<Rect> SimDesktop::statusItemFrame(const StatusItem& item) {
  const auto& items = statusBar().items();
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    // Items are matched by address. Every shown item reports the same frame, and an item not in
    // the bar gets nothing.
    if (items[i].get() == &item) return isStatusItemShown(i) ? statusItemFrame_ : std::nullopt;
  }
  return std::nullopt;
}

void SimDesktop::clickStatusItem(std::uint32_t index) {
  if (!isStatusItemShown(index)) return;
  auto item = statusBar().items()[index];
  item->click();
}

void SimDesktop::showMenu(Menu& menu) {
  auto shown = menu.shared_from_this();
  // A menu that is not a submenu of the open one replaces it.
  if (!openMenus_.empty() && menu.supermenu() != openMenus_.back().get()) closeMenus();
  openMenus_.push_back(shown);
  menu.willOpen();
}

bool SimDesktop::openMainMenu(std::string_view title) {
  const auto& main = application().mainMenu();
  auto item = main ? main->itemWithTitle(title) : nullptr;
  // False when there is no main menu, no item with that title, or an item without a submenu.
  if (!item || !item->submenu()) return false;
  closeMenus();
  showMenu(*item->submenu());
  return true;
}

bool SimDesktop::chooseMenuItem(std::string_view title) {
  auto menu = openMenu();
  auto item = menu ? menu->itemWithTitle(title) : nullptr;
  // Separators, hidden items and disabled items are refused. Otherwise the result is what
  // `perform` returns.
  if (!item || item->isSeparatorItem() || item->isHidden() || !item->isEnabled()) return false;
  if (item->submenu()) {
    showMenu(*item->submenu());
    return true;
  }
  closeMenus();
  return item->perform();
}

void SimDesktop::closeMenus() {
  // The stack is moved out first, so a `didClose` that opens a menu pushes onto a fresh stack
  // rather than the one being walked. Menus close innermost first.
  auto menus = std::move(openMenus_);
  openMenus_.clear();
  for (auto it = menus.rbegin(); it != menus.rend(); ++it) (*it)->didClose();
}

void SimDesktop::respondToNextAlert(long response) {
  scriptNextAlert([response](Alert& alert) {
    // Response `firstButton` maps to index 0 and `firstButton + 1` to index 1. The precondition
    // rejects both a response below `firstButton` and an index past the last button.
    auto index = static_cast<std::size_t>(response - ModalResponse::firstButton);
    precondition(response >= ModalResponse::firstButton && index < alert.buttons().size(),
                 "SimDesktop::respondToNextAlert: the alert has no button with that response");
    auto button = alert.buttons()[index];
    // Pressed from inside the modal session, as the user would.
    env().mainLoop->post([button] { button->performClick(); });
  });
}

void SimDesktop::scriptNextAlert(std::function<void(Alert&)> script) {
  alertScripts_.push_back(std::move(script));
}

void SimDesktop::alertWillRunModal(Alert& alert) {
  // Recorded before the precondition, so that `alerts_.size() - 1` is this record's index when the
  // entry in `runningAlerts_` is added.
  AlertRecord record{
      alert.alertStyle(), alert.messageText(), alert.informativeText(), {}, std::nullopt};
  for (const auto& button : alert.buttons()) record.buttons.push_back(button->title());
  alerts_.push_back(std::move(record));
  // An alert nobody expected would wait for ever on the manual clock: say so instead.
  precondition(
      !alertScripts_.empty(),
      ("SimDesktop: an alert ran without a scripted response: " + alert.messageText()).c_str());
  // The entry is added before the script runs, so an alert that the script ends at once is still
  // found by `alertDidEnd`.
  runningAlerts_.emplace_back(&alert, alerts_.size() - 1);
  auto script = std::move(alertScripts_.front());
  alertScripts_.pop_front();
  script(alert);
}

void SimDesktop::alertDidEnd(Alert& alert, long response) {
  // The search starts from the innermost alert. `std::next(it).base()` is the forward iterator to
  // the same element. An alert that is not found is ignored.
  for (auto it = runningAlerts_.rbegin(); it != runningAlerts_.rend(); ++it) {
    if (it->first == &alert) {
      alerts_[it->second].response = response;
      runningAlerts_.erase(std::next(it).base());
      return;
    }
  }
}

void SimDesktop::deliverURL(std::string url) {
  // A get-URL event whose direct-object parameter is the URL string.
  AppleEventDescriptor event(AppleEventCode::internetEventClass, AppleEventCode::getURL);
  event.setParamDescriptor(AppleEventCode::directObjectKeyword,
                           AppleEventDescriptor::string(std::move(url)));
  appleEventManager().dispatch(event);
}

void SimDesktop::chooseColorInPanel(Color color) {
  auto& panel = colorPanel();
  // When the panel hides alpha, the colour is made opaque by setting its alpha component to 1.
  panel.setColor(panel.showsAlpha() ? color : color.withAlphaComponent(1));
}

}  // namespace platform::sim
