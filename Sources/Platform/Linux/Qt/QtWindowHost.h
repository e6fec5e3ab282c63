#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {
class TextField;
class Window;
struct Event;
}  // namespace platform

namespace platform::linuxbackend {

class QtDesktop;

// Where a framed window's client rectangle goes so that the window, its frame included, lies
// wholly in `workArea`: moved inside it, and shrunk first where it cannot fit, though never below
// 240 x 160 (a work area smaller than that keeps the window's top left corner in it). An empty
// work area leaves the rectangle as it is.
QRect fitInWorkArea(QRect client, QMargins frame, QRect workArea);

// The native window of one `Window`: a top-level widget that paints the window's view tree and
// turns Qt's input into the desktop layer's events. Titled windows are managed by the window
// manager; borderless ones are override-redirect, placed and stacked by us.
class QtWindowHost final : public QWidget {
 public:
  QtWindowHost(QtDesktop& desktop, Window& window);
  ~QtWindowHost() override;

  Window* model() const { return window_; }
  // The window is going away: forget it.
  void detach() { window_ = nullptr; }
  std::uint32_t xid() const { return static_cast<std::uint32_t>(winId()); }
  bool bypassesWindowManager() const { return bypass_; }

  // Moves and sizes the native window to the model's content rectangle; false when it was there.
  // A framed window is kept wholly in its screen's work area (its title bar too): where the
  // model's rectangle does not fit, the window takes the room there is and the model follows.
  bool syncGeometry();
  // The window manager's limits for a user's resize: one size, or at least the minimum.
  void syncSizeLimits();
  // Look: translucency, the shape of a see-through window without a compositor, the title.
  void syncLook();
  // A dialog is one for the window manager (_NET_WM_WINDOW_TYPE_DIALOG) and transient for its
  // owner's native window (WM_TRANSIENT_FOR); before it is mapped.
  void syncDialog(QtWindowHost* owner);
  // A utility window is transient for the window it serves (WM_TRANSIENT_FOR), from before it
  // is mapped.
  void syncUtility(QtWindowHost* owner);
  // A see-through window without a compositor shows what was under it, dimmed: take it now.
  void captureBackdrop();
  bool isApplyingModel() const { return applying_; }
  // Grabs the keyboard once the window is on screen (a grab of an unmapped window fails), or
  // releases it.
  void setWantsKeyboardGrab(bool wants);
  // Another client destroyed the native window: that counts as the window closed, and a new
  // native window stands ready for the next showing.
  void replaceDestroyedNativeWindow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void syncSizeLimits(QSize current);
  // `client` kept in the work area of the screen it is most on, with the frame the window
  // manager gives the window (the model's title bar until the manager has told it).
  QRect fittedToWorkArea(QRect client) const;
  // The frame the window manager has put around the window, title bar included; none until then.
  QMargins managersFrame() const;
  // The window at `wanted` (`asked`, or fitted from it), the model told where that differs.
  bool place(QRect asked, QRect wanted);
  // Once the window manager has framed the window, its real frame is kept in the work area too.
  void refitToRealFrame();
  // The window manager moved or resized the window (for itself or for the user): the model
  // follows, and the window stays where it was put.
  void followWindowManager();
  // Grabs the keyboard, or tries again shortly while another client holds it.
  void tryGrabKeyboard();
  // Which half of a key stroke or button click an event is.
  enum class Press { down, up };
  void sendMouse(QMouseEvent* event, Press press, int clicks);
  void sendKey(QKeyEvent* event, Press press);
  bool handleEditingShortcut(QKeyEvent* event);

  QtDesktop& desktop_;
  Window* window_;
  bool bypass_;
  bool applying_ = false;
  bool wantsGrab_ = false;
  bool grabbed_ = false;
  // A grab refused while another client held the keyboard is to be asked for again.
  bool grabPending_ = false;
  // Shown, and not yet fitted with the frame the window manager gave it.
  bool awaitingFrame_ = false;
  // The model is told of a fitted rectangle only once the window is built.
  bool built_ = false;
  bool following_ = false;
  // Where the program last asked the window to be (its client area on the root).
  QRect placed_;
  QImage backdrop_;
};

}  // namespace platform::linuxbackend
