#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Linux/Qt/QtDesktop.h"
#include "Platform/Sim/SimEnvironment.h"
#include "Support/X11/XvfbDesktop.h"

namespace platform::testing {

// The Qt desktop on a private X desktop (Xvfb and openbox). One X server serves every test of
// the process, since Qt opens its display once; each test gets a fresh environment whose main
// loop runs on the system clock and waits inside Qt. Skips when no X server can be started.
class QtDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static XvfbDesktop& xdesktop();
  linuxbackend::QtDesktop& desktop() { return *desktop_; }
  RunLoop& loop() { return *env().mainLoop; }

  // Runs the main loop until `condition` holds (checked every 10 ms); false after `seconds`.
  bool runUntil(const std::function<bool()>& condition, double seconds = kStateDeadline);
  // Runs the main loop for a while (to let the X server and the window manager settle).
  void runFor(double seconds);
  // A screenshot of the whole X screen as the server has it now, kept in the screenshot folder
  // under `name`.png; null image when it could not be taken.
  QImage screenshot(const std::string& name);
  // The X server's mapped top-level windows, bottom to top.
  std::vector<std::uint32_t> stacking();
  // The top-level ancestor (a window manager's frame) of a window.
  std::uint32_t topLevelOf(std::uint32_t window);
  // The rectangle on the root of a window's top-level ancestor (the window manager's frame
  // around it); empty when it cannot be read.
  QRect frameOnRoot(std::uint32_t window);
  // The 32-bit values of a window's property (window ids, atoms, cardinals); empty without it.
  std::vector<std::uint32_t> property(std::uint32_t window, const std::string& name);
  std::uint32_t atom(const std::string& name);
  // Starts an xterm with this title at a root position, black on white; its client window id
  // once it is mapped and has drawn itself (without a compositor, what is on the screen before
  // that is whatever was under it). 0 when it did not come up.
  std::uint32_t startXterm(const std::string& title, int x, int y, pid_t* pid = nullptr);
  // A window's rectangle on the X screen (y downwards), read from the server.
  QRect rootGeometry(std::uint32_t window);
  // Whether the server shows `window` where the model has it: mapped, framed by the window
  // manager if it has a title bar, and at the model's content rectangle. The manager may still
  // place a window after it was mapped, and the model hears of that only after the server.
  bool placedAsModelled(const Window& window);
  // The deepest window the server shows at a point of the screen (y downwards); 0 for none.
  std::uint32_t windowAt(QPoint point);
  // Whether that window is one of this process's (Qt's) windows.
  bool oursAt(QPoint point);
  // The minimum size in a window's size hints, as the window manager reads it; empty when it
  // has none.
  QSize minimumSizeHint(std::uint32_t window);
  // Whether every pixel of `area` on the X screen is within a few steps of `colour`, read
  // from the server as it is now.
  bool screenShows(QRect area, const QColor& colour);
  // A click of the left button at a point of the screen (y downwards): the pointer moved there,
  // the button pressed and released in one go. xdotool, descheduled between the press and the
  // release on a loaded machine, makes a press held as long, which a menu takes for a
  // press-and-hold and closes on the release.
  bool clickAt(QPoint point);
  // Runs xdotool on the desktop; true when it exited 0.
  bool xdotool(std::vector<std::string> arguments);

  std::shared_ptr<sim::SimEnvironment> sim_;
  std::shared_ptr<linuxbackend::QtDesktop> desktop_;
  std::vector<pid_t> started_;
};

// Whether a pixel is within `tolerance` of a colour on each channel.
bool near(const QColor& a, const QColor& b, int tolerance = 8);

}  // namespace platform::testing
