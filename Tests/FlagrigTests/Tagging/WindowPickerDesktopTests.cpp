// The window picker on a real X desktop split into two monitors.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "Flagrig/Tagging/WindowPicker.h"
#include "Platform/Desktop/Window.h"
#include "PlatformTests/Linux/Qt/QtDesktopTest.h"

namespace flagrig {
namespace {

using namespace platform;

class WindowPickerDesktopTest : public platform::testing::QtDesktopTest {
 protected:
  void TearDown() override {
    if (split_) {
      xdesktop().run({"xrandr", "--delmonitor", "left"});
      xdesktop().run({"xrandr", "--delmonitor", "right"});
      runUntil([&] { return desktop().screens().size() == 1; }, 10);
    }
    QtDesktopTest::TearDown();
  }
  // Two monitors side by side on the one X screen (1600 x 900): false when Qt did not take
  // them up.
  bool splitTheScreen() {
    split_ = true;
    if (xdesktop().run({"xrandr", "--setmonitor", "left", "800/200x900/250+0+0", "screen"}) != 0 ||
        xdesktop().run({"xrandr", "--setmonitor", "right", "800/200x900/250+800+0", "none"}) != 0)
      return false;
    return runUntil([&] { return desktop().screens().size() == 2; }, 10);
  }

 private:
  bool split_ = false;
};

// The screen dims on both monitors, and the instruction shows on the one under the pointer:
// the right one, though the left is the primary.
TEST_F(WindowPickerDesktopTest, TheInstructionShowsOnTheMonitorUnderThePointer) {
  if (!splitTheScreen()) GTEST_SKIP() << "Qt did not take up the two monitors";
  ASSERT_TRUE(xdotool({"mousemove", "1200", "450"}));
  auto& picker = WindowPicker::shared();
  picker.beginPick([](const WindowInfo&) {});
  ASSERT_EQ(picker.overlays().size(), 2u);
  auto pill = picker.instructionPanel();
  ASSERT_TRUE(pill);
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*pill); })) << "the pill is not on screen";
  QRect onRoot = rootGeometry(pill->windowNumber());
  EXPECT_NEAR(onRoot.center().x(), 1200, 2);
  EXPECT_EQ(onRoot.top(), 80 - 36);
  // Drawn there: the pill's dark body at its left end, and its white text across its middle.
  auto drawn = [&](const QImage& shot) {
    if (shot.isNull() || shot.pixelColor(onRoot.left() + 10, onRoot.center().y()).lightness() > 60)
      return false;
    for (int x = onRoot.left(); x <= onRoot.right(); ++x) {
      if (shot.pixelColor(x, onRoot.center().y()).lightness() > 200) return true;
    }
    return false;
  };
  EXPECT_TRUE(runUntil([&] { return drawn(screenshot("pick-on-the-right-monitor")); }))
      << "the pill is not drawn on the right monitor";
  picker.dismiss();
}

}  // namespace
}  // namespace flagrig
