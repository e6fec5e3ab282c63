#include "Platform/Linux/Qt/QtWindowHost.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/Event.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Linux/Qt/QtDesktop.h"
#include "Platform/Linux/Qt/QtViewPainter.h"
#include "Platform/Sim/SimKeyboardLayout.h"

namespace platform::linuxbackend {

namespace {

Qt::WindowFlags flagsFor(const Window& window) {
  std::uint64_t style = window.styleMask();
  if (!(style & StyleMask::titled)) {
    // Placed and stacked by us, never decorated or moved by the window manager.
    return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
           Qt::NoDropShadowWindowHint;
  }
  // A utility window (the colour panel) is one for the window manager from its first map: no
  // taskbar entry of its own, kept with the window it serves.
  Qt::WindowFlags flags = (style & StyleMask::utilityWindow ? Qt::Tool : Qt::Window) |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & StyleMask::closable) flags |= Qt::WindowCloseButtonHint;
  if (style & StyleMask::miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
  if (style & StyleMask::resizable) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers) {
  std::uint64_t flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= ModifierFlag::shift;
  if (modifiers & Qt::ControlModifier) flags |= ModifierFlag::control;
  if (modifiers & Qt::AltModifier) flags |= ModifierFlag::option;
  if (modifiers & Qt::MetaModifier) flags |= ModifierFlag::command;
  if (modifiers & Qt::KeypadModifier) flags |= ModifierFlag::numericPad;
  return flags;
}

// The platform's virtual key code and characters for a Qt key.
std::pair<std::uint16_t, std::string> keyFor(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
      return {KeyCode::returnKey, "\r"};
    case Qt::Key_Enter:
      return {KeyCode::keypadEnter, "\x03"};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return {KeyCode::tab, "\t"};
    case Qt::Key_Backspace:
      return {KeyCode::deleteKey, "\x7f"};
    case Qt::Key_Escape:
      return {KeyCode::escape, "\x1b"};
    case Qt::Key_Delete:
      return {117, "\xef\x9c\xa8"};
    case Qt::Key_Left:
      return {123, "\xef\x9c\x82"};
    case Qt::Key_Right:
      return {124, "\xef\x9c\x83"};
    case Qt::Key_Down:
      return {125, "\xef\x9c\x81"};
    case Qt::Key_Up:
      return {126, "\xef\x9c\x80"};
    case Qt::Key_Home:
      return {KeyCode::home, "\xef\x9c\xa9"};
    case Qt::Key_End:
      return {KeyCode::end, "\xef\x9c\xab"};
    case Qt::Key_PageUp:
      return {KeyCode::pageUp, "\xef\x9c\xac"};
    case Qt::Key_PageDown:
      return {KeyCode::pageDown, "\xef\x9c\xad"};
    default:
      break;
  }
  QByteArray utf8 = event.text().toUtf8();
  std::string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // F1 to F20 by the platform's codes, which the hot-key centre grabs; it has none beyond.
  static constexpr std::uint16_t functionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                   103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
  if (event.key() >= Qt::Key_F1 && event.key() < Qt::Key_F1 + std::ssize(functionKeys))
    return {functionKeys[event.key() - Qt::Key_F1], text};
  // The key itself, as the US layout would name it; typed text may be any character.
  char base = 0;
  if (event.key() >= Qt::Key_Space && event.key() <= Qt::Key_AsciiTilde)
    base = static_cast<char>(QChar(event.key()).toLower().toLatin1());
  auto stroke = base ? sim::SimKeyboardLayout::keyStrokeFor(base) : std::nullopt;
  return {stroke ? stroke->keyCode : KeyCode::unknown, text};
}

// A key that only changes the modifiers: the platform reports it as flags changed, never as a
// key press (a recorder waiting for a combination must not take the control key alone).
bool isModifierKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return false;
  }
}

TextField* editingField(Window* window) {
  if (!window) return nullptr;
  auto* field = dynamic_cast<TextField*>(window->firstResponder().get());
  return field && field->isEditing() ? field : nullptr;
}

}  // namespace

QRect fitInWorkArea(QRect client, QMargins frame, QRect workArea) {
  if (workArea.isEmpty()) return client;
  // A work area too small for any use (a panel that claims nearly the whole screen) does not
  // squeeze a window to nothing: it keeps a size that can still be worked with.
  constexpr int leastWidth = 240, leastHeight = 160;
  int width = std::max(std::min(client.width(), workArea.width() - frame.left() - frame.right()),
                       std::min(client.width(), leastWidth));
  int height = std::max(std::min(client.height(), workArea.height() - frame.top() - frame.bottom()),
                        std::min(client.height(), leastHeight));
  width = std::max(width, 1);
  height = std::max(height, 1);
  int minX = workArea.left() + frame.left();
  int maxX = workArea.left() + workArea.width() - frame.right() - width;
  int minY = workArea.top() + frame.top();
  int maxY = workArea.top() + workArea.height() - frame.bottom() - height;
  return QRect(std::clamp(client.x(), minX, std::max(minX, maxX)),
               std::clamp(client.y(), minY, std::max(minY, maxY)), width, height);
}

QtWindowHost::QtWindowHost(QtDesktop& desktop, Window& window)
    : QWidget(nullptr, flagsFor(window)),
      desktop_(desktop),
      window_(&window),
      bypass_(!(window.styleMask() & StyleMask::titled)) {
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_OpaquePaintEvent, window.isOpaque());
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  if (!window.title().empty()) setWindowTitle(QString::fromStdString(window.title()));
  syncLook();
  syncGeometry();
  // The window number is the X window id: create the native window now.
  winId();
  built_ = true;
}

QtWindowHost::~QtWindowHost() = default;

bool QtWindowHost::syncGeometry() {
  if (!window_) return false;
  Rect root = desktop_.toRoot(window_->contentRect());
  QRect asked(static_cast<int>(std::lround(root.x())), static_cast<int>(std::lround(root.y())),
              std::max(1, static_cast<int>(std::lround(root.width()))),
              std::max(1, static_cast<int>(std::lround(root.height()))));
  // Where the window manager or the user put the window stands: only the program's places are
  // kept in the work area.
  if (bypass_ || !built_ || following_) return place(asked, asked);
  placed_ = asked;
  return place(asked, fittedToWorkArea(asked));
}

bool QtWindowHost::place(QRect asked, QRect wanted) {
  bool moved = geometry() != wanted;
  if (moved) {
    applying_ = true;
    syncSizeLimits(wanted.size());
    setGeometry(wanted);
    applying_ = false;
  }
  if (wanted != asked) {
    // The window could not lie where it was asked to: the model takes the place it has.
    Rect content = desktop_.toScreen(Rect(wanted.x(), wanted.y(), wanted.width(), wanted.height()));
    window_->setFrame(window_->frameRectForContentRect(content));
  }
  return moved;
}

QMargins QtWindowHost::managersFrame() const {
  QWindow* handle = windowHandle();
  if (!handle || !isVisible()) return QMargins();
  QMargins frame = handle->frameMargins();
  // While the manager is still framing the window Qt may read a frame without its title bar.
  bool framed = frame.top() > 0 && frame.left() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
  return framed ? frame : QMargins();
}

QRect QtWindowHost::fittedToWorkArea(QRect client) const {
  QMargins frame = managersFrame();
  if (frame.isNull()) {
    // Not framed yet: the title bar the model counts on.
    double bar = window_->frame().height() - window_->contentRect().height();
    frame = QMargins(0, static_cast<int>(std::lround(bar)), 0, 0);
  }
  // Scaled, the frame and the work area are rounded to our units (a frame 5 pixels deep is 2 of
  // them at twice the size): a unit of slack each side keeps the frame's last pixel inside.
  if (devicePixelRatioF() != 1) frame += QMargins(1, 1, 1, 1);
  // The screen the window is most on, else the primary one.
  QRect outer = client.marginsAdded(frame);
  QScreen* best = QGuiApplication::primaryScreen();
  long long bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    QRect overlap = screen->geometry().intersected(outer);
    long long area = static_cast<long long>(overlap.width()) * overlap.height();
    if (!overlap.isEmpty() && area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  if (!best) return client;
  return fitInWorkArea(client, frame, best->availableGeometry());
}

void QtWindowHost::showEvent(QShowEvent*) {
  if (!bypass_) awaitingFrame_ = true;
}

void QtWindowHost::refitToRealFrame() {
  if (!awaitingFrame_ || !window_ || !isVisible()) return;
  if (managersFrame().isNull()) return;
  awaitingFrame_ = false;
  // The program's own place, fitted again with the frame the manager made. Not the model's:
  // while framing, the manager may have reported the window for a moment at its frame's corner,
  // which the model followed and which must not become the window's place.
  if (placed_.isEmpty()) return;
  QRect wanted = fittedToWorkArea(placed_);
  if (wanted != placed_) place(placed_, wanted);
}

void QtWindowHost::syncSizeLimits() {
  if (!window_) return;
  applying_ = true;
  syncSizeLimits(size());
  applying_ = false;
}

void QtWindowHost::syncSizeLimits(QSize current) {
  std::uint64_t style = window_->styleMask();
  if (!(style & StyleMask::titled)) return;
  // A window that cannot be resized has one size: the window manager then offers neither
  // resizing nor maximising.
  if (!(style & StyleMask::resizable)) {
    setFixedSize(current);
    return;
  }
  // The program may place the window smaller than its minimum; the user may not make it so.
  Size least = window_->contentMinSize();
  QSize minimum(std::min(current.width(), static_cast<int>(std::lround(least.width))),
                std::min(current.height(), static_cast<int>(std::lround(least.height))));
  if (minimumSize() != minimum) setMinimumSize(minimum.expandedTo(QSize(0, 0)));
}

void QtWindowHost::syncLook() {
  if (!window_) return;
  bool seeThrough = !window_->isOpaque() && window_->backgroundColor().alphaComponent() < 1;
  setAttribute(Qt::WA_OpaquePaintEvent, !seeThrough);
  if (desktop_.hasCompositor()) {
    setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    clearMask();
  } else if (seeThrough && window_->backgroundColor().alphaComponent() == 0) {
    // Without a compositor a clear background draws black: cut the window to its content's
    // rounded shape instead.
    const auto& content = window_->contentView();
    const Layer* layer = content ? content->layer() : nullptr;
    if (layer && layer->cornerRadius() > 0) {
      QPainterPath path;
      QRectF r(0, 0, window_->contentRect().width(), window_->contentRect().height());
      double radius = std::min({layer->cornerRadius(), r.width() / 2, r.height() / 2});
      path.addRoundedRect(r, radius, radius);
      QRegion shape(path.toFillPolygon().toPolygon());
      // Each new shape is a request to the X server: only when it changed.
      if (shape != mask()) setMask(shape);
    } else if (!mask().isEmpty()) {
      clearMask();
    }
  }
  QString title = QString::fromStdString(window_->title());
  if (windowTitle() != title) setWindowTitle(title);
  update();
}

void QtWindowHost::syncDialog(QtWindowHost* owner) {
  if (!window_ || bypass_ || !window_->isDialog()) return;
  QWindow* handle = windowHandle();
  if (!handle) return;
  // Named functions only (a window without them is offered every function, minimise and
  // maximise too): moving and the close button, which answers as the dialog's cancel.
  Qt::WindowFlags flags = (windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  if (windowFlags() != flags) {
    // Told to the native window directly: QWidget::setWindowFlags would make it anew, with
    // another window number.
    overrideWindowFlags(flags);
    handle->setFlags(flags);
  }
  QWindow* parent = owner && owner != this ? owner->windowHandle() : nullptr;
  if (handle->transientParent() != parent) handle->setTransientParent(parent);
}

void QtWindowHost::syncUtility(QtWindowHost* owner) {
  if (!window_ || bypass_ || !(window_->styleMask() & StyleMask::utilityWindow)) return;
  QWindow* handle = windowHandle();
  if (!handle) return;
  QWindow* parent = owner && owner != this ? owner->windowHandle() : nullptr;
  if (handle->transientParent() != parent) handle->setTransientParent(parent);
}

void QtWindowHost::captureBackdrop() {
  backdrop_ = QImage();
  if (!window_ || desktop_.hasCompositor()) return;
  double alpha = window_->backgroundColor().alphaComponent();
  if (window_->isOpaque() || alpha <= 0 || alpha >= 1) return;
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect g = geometry();
  QRect s = screen->geometry();
  backdrop_ = screen->grabWindow(0, g.x() - s.x(), g.y() - s.y(), g.width(), g.height()).toImage();
}

void QtWindowHost::setWantsKeyboardGrab(bool wants) {
  wantsGrab_ = wants;
  if (!wants && grabbed_) {
    releaseKeyboard();
    grabbed_ = false;
  }
  if (wants && !grabbed_ && isVisible()) update();
}

void QtWindowHost::tryGrabKeyboard() {
  grabPending_ = false;
  if (!wantsGrab_ || grabbed_ || !isVisible()) return;
  QWindow* handle = windowHandle();
  if (handle && handle->setKeyboardGrabEnabled(true)) {
    // Qt routes the keys to the widget that grabbed them.
    grabKeyboard();
    grabbed_ = true;
    return;
  }
  // Another client holds the keyboard (its menu is open, or it grabbed it for itself): the
  // grab is refused, not queued, so ask again shortly for as long as the window is up.
  grabPending_ = true;
  QTimer::singleShot(100, this, [this] { tryGrabKeyboard(); });
}

void QtWindowHost::paintEvent(QPaintEvent*) {
  if (!window_) return;
  if (awaitingFrame_) QTimer::singleShot(0, this, [this] { refitToRealFrame(); });
  // Painting means the window is viewable: the moment a grab can succeed.
  if (wantsGrab_ && !grabbed_ && !grabPending_) tryGrabKeyboard();
  QPainter painter(this);
  bool blend = !backdrop_.isNull();
  if (blend) painter.drawImage(QPointF(0, 0), backdrop_);
  bool caret = window_->isKeyWindow();
  TextField* field = editingField(window_);
  paintWindow(painter, *window_, QSizeF(width(), height()), caret, blend,
              field && field->isAllSelected() ? field : nullptr);
}

void QtWindowHost::sendMouse(QMouseEvent* event, Press press, int clicks) {
  if (!window_ || window_->ignoresMouseEvents()) return;
  bool right = event->button() == Qt::RightButton;
  if (event->button() != Qt::LeftButton && !right) return;
  EventType type = press == Press::down
                       ? (right ? EventType::rightMouseDown : EventType::leftMouseDown)
                       : (right ? EventType::rightMouseUp : EventType::leftMouseUp);
  QPointF p = event->position();
  Point local{p.x(), height() - p.y()};
  Event e = Event::mouse(type, local, window_->windowNumber(), clicks);
  e.modifierFlags = modifierFlags(event->modifiers());
  desktop_.application().sendEvent(e);
  update();
}

void QtWindowHost::mousePressEvent(QMouseEvent* event) {
  sendMouse(event, Press::down, 1);
}
void QtWindowHost::mouseReleaseEvent(QMouseEvent* event) {
  sendMouse(event, Press::up, 1);
}
void QtWindowHost::mouseDoubleClickEvent(QMouseEvent* event) {
  sendMouse(event, Press::down, 2);
}

void QtWindowHost::mouseMoveEvent(QMouseEvent* event) {
  if (!window_) return;
  QPointF p = event->position();
  if (event->buttons() & Qt::LeftButton) {
    // A drag goes to the view the press went to (a slider's knob, the colour wheel).
    if (window_->ignoresMouseEvents()) return;
    Event e = Event::mouse(EventType::leftMouseDragged, {p.x(), height() - p.y()},
                           window_->windowNumber());
    e.modifierFlags = modifierFlags(event->modifiers());
    desktop_.application().sendEvent(e);
    update();
    return;
  }
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (window_->cursorAt({p.x(), height() - p.y()})) {
    case Cursor::arrow:
      shape = Qt::ArrowCursor;
      break;
    case Cursor::crosshair:
      shape = Qt::CrossCursor;
      break;
    case Cursor::pointingHand:
      shape = Qt::PointingHandCursor;
      break;
    case Cursor::iBeam:
      shape = Qt::IBeamCursor;
      break;
  }
  if (cursor().shape() != shape) setCursor(shape);
}

namespace {

// Empties a field the way the user would, so that its delegate hears of every change.
void clearField(TextField& field) {
  while (!field.stringValue().empty()) {
    std::size_t before = field.stringValue().size();
    field.doCommand(TextCommand::deleteBackward);
    if (field.stringValue().size() == before) break;
  }
}

}  // namespace

bool QtWindowHost::handleEditingShortcut(QKeyEvent* event) {
  TextField* field = editingField(window_);
  if (!field) return false;
  // A modifier pressed on its own (the shift of "#") neither types nor ends a selection.
  if (isModifierKey(*event)) return false;
  auto keep = field->shared_from_this();
  if (event->matches(QKeySequence::SelectAll)) {
    field->selectAll();
    return true;
  }
  bool allSelected = field->isAllSelected();
  field->deselect();
  if (allSelected) {
    // Typing, deleting, cutting or pasting over the selection replaces all of it.
    bool typing = !event->text().isEmpty() && event->text()[0].isPrint() &&
                  !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    bool deleting = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (event->matches(QKeySequence::Cut))
      QGuiApplication::clipboard()->setText(QString::fromStdString(field->stringValue()));
    if (typing || deleting || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Paste))
      clearField(*field);
    if (deleting || event->matches(QKeySequence::Cut)) return true;
  }
  if (event->matches(QKeySequence::Paste)) {
    QString text = QGuiApplication::clipboard()->text();
    // One line: line breaks of pasted text become spaces.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    QByteArray utf8 = text.toUtf8();
    field->insertText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return true;
  }
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    // The field has no partial selection: copy and cut take the whole text.
    QGuiApplication::clipboard()->setText(QString::fromStdString(field->stringValue()));
    if (event->matches(QKeySequence::Cut)) clearField(*field);
    return true;
  }
  return false;
}

void QtWindowHost::sendKey(QKeyEvent* event, Press press) {
  const bool down = press == Press::down;
  if (!window_) return;
  if (down && handleEditingShortcut(event)) {
    update();
    return;
  }
  auto [code, text] = keyFor(*event);
  EventType type = isModifierKey(*event) ? EventType::flagsChanged
                   : down                ? EventType::keyDown
                                         : EventType::keyUp;
  Event e = Event::key(type, code, modifierFlags(event->modifiers()), text);
  e.windowNumber = window_->windowNumber();
  QByteArray plain = QKeySequence(event->key()).toString().toLower().toUtf8();
  // Return, Tab and Esc are control characters of their own; a letter typed with Ctrl is its
  // letter.
  bool controlCharacter = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x20;
  bool letter = event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
  e.charactersIgnoringModifiers =
      controlCharacter && !letter ? text
                                  : (plain.size() == 1 ? std::string(plain.constData(), 1) : text);
  e.isARepeat = event->isAutoRepeat();
  desktop_.application().sendEvent(e);
  update();
}

void QtWindowHost::keyPressEvent(QKeyEvent* event) {
  sendKey(event, Press::down);
}
void QtWindowHost::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) sendKey(event, Press::up);
}

void QtWindowHost::inputMethodEvent(QInputMethodEvent* event) {
  // Text composed by an input method arrives here rather than as keys.
  TextField* field = editingField(window_);
  if (field && !event->commitString().isEmpty()) {
    auto keep = field->shared_from_this();
    QByteArray utf8 = event->commitString().toUtf8();
    field->insertText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    update();
  }
  event->accept();
}

QVariant QtWindowHost::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImEnabled) return editingField(window_) != nullptr;
  if (query == Qt::ImSurroundingText) {
    if (TextField* field = editingField(window_))
      return QString::fromStdString(field->stringValue());
  }
  return QWidget::inputMethodQuery(query);
}

void QtWindowHost::followWindowManager() {
  if (applying_ || !window_) return;
  following_ = true;
  desktop_.hostMoved(*this);
  following_ = false;
  // Framed by the window manager: kept in the work area with that frame, out of Qt's event.
  if (awaitingFrame_) QTimer::singleShot(0, this, [this] { refitToRealFrame(); });
}

void QtWindowHost::moveEvent(QMoveEvent*) {
  followWindowManager();
}

void QtWindowHost::resizeEvent(QResizeEvent*) {
  followWindowManager();
}

void QtWindowHost::replaceDestroyedNativeWindow() {
  if (!window_) return;
  auto keep = window_->weak_from_this().lock();
  if (!keep) return;
  // Qt forgot the native window when it heard of its destruction; a new one, hidden, takes its
  // place under a new number.
  bool wasVisible = keep->isVisible();
  setWantsKeyboardGrab(false);
  destroy(true, true);
  create();
  keep->setWindowNumber(xid());
  auto& app = desktop_.application();
  if (app.stopModal(*keep, ModalResponse::abort)) {
    // Its modal session must not outlive it, wherever it stands among nested ones, or every
    // other window stays refused once those above it end: it ends as the dialog's close button
    // ends it (a form's Cancel), else unanswered. Also when it was hidden while the application
    // was inactive: shown again at the next activation, it would take the click that brought the
    // application back.
    keep->performClose();
  } else if (wasVisible) {
    // Once, whatever the delegate would answer: the window is gone from the screen already.
    keep->close();
  }
  desktop_.noteOwnWindowsChanged();
}

void QtWindowHost::closeEvent(QCloseEvent* event) {
  // The window manager's close button asks the window; the model orders it out if it closes.
  event->ignore();
  if (!window_) return;
  // While a modal session runs (an alert or a form's dialog), the other windows take no input,
  // their close buttons included: the window manager still offers them, so refuse here rather
  // than close a window from under its dialog.
  auto modal = desktop_.application().modalWindow();
  if (modal && modal.get() != window_) return;
  auto keep = window_->weak_from_this().lock();
  if (keep) keep->performClose();
}

}  // namespace platform::linuxbackend
