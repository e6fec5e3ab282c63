#include "Platform/Desktop/ColorPanel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

class ColorPanelTest : public testing::SimTest {
 protected:
  sim::SimDesktop& desktop() { return *sim().desktop; }
  // Where a point of a view (in its own coordinates) is on the screen.
  static Point onScreen(const View& view, Point local) {
    Point inWindow = view.convertToWindow(local);
    Rect content = view.window()->contentRect();
    return {content.x() + inWindow.x, content.y() + inWindow.y};
  }
};

::testing::AssertionResult hasHSB(const Color& color, double hue, double saturation,
                                  double brightness) {
  HSB is = HSB::of(color);
  if (std::abs(is.hue - hue) < 0.01 && std::abs(is.saturation - saturation) < 0.01 &&
      std::abs(is.brightness - brightness) < 0.01)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "hue " << is.hue << ", saturation " << is.saturation
                                       << ", brightness " << is.brightness;
}

// Closing the window of the well the panel edits closes the panel too; closing any other
// window, or the panel itself, leaves the rest alone.
TEST_F(ColorPanelTest, ThePanelClosesWithTheWindowOfItsWell) {
  auto owner = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  auto other = std::make_shared<Window>(Rect(400, 100, 200, 100), StyleMask::titled);
  auto well = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  owner->contentView()->addSubview(well);
  owner->makeKeyAndOrderFront();
  other->orderFront();
  well->activate();
  auto& panel = ColorPanel::shared();
  ASSERT_TRUE(panel.isVisible());

  other->close();
  EXPECT_TRUE(panel.isVisible()) << "another window closed";
  EXPECT_TRUE(well->isActive());

  owner->close();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(well->isActive());
  EXPECT_EQ(panel.activeWell(), nullptr);
  // A colour chosen later reaches no well of the closed window.
  Color before = well->color();
  panel.setColor(Color::sRGB(0.9, 0.1, 0.1));
  EXPECT_EQ(well->color(), before);

  // Shown again by the well, the panel closed by the user keeps the window open.
  owner->makeKeyAndOrderFront();
  well->activate();
  panel.close();
  EXPECT_TRUE(owner->isVisible());
}

// The panel opens beside the window of its well, tops aligned: to its right, to its left where
// the screen has no room, and wholly inside the screen's visible frame, on a large and a small
// screen alike. Open, it stays where it is when the well is activated again (the editor
// rebuilt) or the user moved it.
TEST_F(ColorPanelTest, ThePanelOpensBesideTheWindowOfItsWellInsideTheScreen) {
  struct Case {
    const char* name;
    Rect screen;
    Rect visible;
    bool atRight;  // the window at the screen's right edge
    bool panelRight;
  };
  const Case cases[] = {
      {"1600x900, left", Rect(0, 0, 1600, 900), Rect(0, 0, 1600, 876), false, true},
      {"1600x900, right", Rect(0, 0, 1600, 900), Rect(0, 0, 1600, 876), true, false},
      {"1024x768, left", Rect(0, 0, 1024, 768), Rect(0, 30, 1024, 738), false, true},
      {"1024x768, right", Rect(0, 0, 1024, 768), Rect(0, 30, 1024, 738), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().setScreens({std::make_shared<Screen>(c.screen, c.visible)});
    auto window =
        std::make_shared<Window>(Rect(0, 0, 460, 640), StyleMask::titled | StyleMask::closable);
    Rect frame = window->frame();
    double x = c.atRight ? c.visible.maxX() - frame.width() : c.visible.minX();
    window->setFrameOrigin({x, c.visible.maxY() - 40 - frame.height()});
    auto well = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
    window->contentView()->addSubview(well);
    window->makeKeyAndOrderFront();
    well->activate();
    auto& panel = ColorPanel::shared();
    ASSERT_TRUE(panel.isVisible());
    Rect placed = panel.frame();
    EXPECT_EQ(placed.intersection(c.visible), placed) << "inside the visible frame";
    EXPECT_FALSE(placed.intersects(window->frame())) << "beside the window";
    EXPECT_EQ(placed.minX() > window->frame().midX(), c.panelRight);
    EXPECT_EQ(placed.maxY(), window->frame().maxY()) << "tops aligned";

    well->deactivate();
    well->activate();
    EXPECT_EQ(panel.frame(), placed) << "activated again while open";
    panel.setFrameOrigin({placed.x() + 5, placed.y() - 5});
    well->activate();
    EXPECT_EQ(panel.frame().origin, Point(placed.x() + 5, placed.y() - 5)) << "moved by the user";
    window->close();
    EXPECT_FALSE(panel.isVisible());
  }
}

TEST_F(ColorPanelTest, TheActiveWellFollowsThePanelAndEveryChangeIsAnnounced) {
  std::vector<const void*> senders;
  env().notificationCenter->addObserver(
      std::string(ColorPanel::colorDidChangeNotification), nullptr, nullptr,
      [&](const Notification& n) { senders.push_back(n.object); });
  auto window = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  auto background = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  auto text = std::make_shared<ColorWell>(Rect(64, 12, 28, 28));
  background->setColor(Color::sRGB(0.24, 0.6, 0.9));
  std::vector<std::string> actions;
  background->setAction([&](Control&) { actions.push_back("bg"); });
  text->setAction([&](Control&) { actions.push_back("text"); });
  window->contentView()->addSubview(background);
  window->contentView()->addSubview(text);
  window->makeKeyAndOrderFront();

  // A click activates the well: the panel shows its colour without echoing it back.
  Rect content = window->contentRect();
  desktop().click({content.x() + 40, content.y() + 20});
  auto& panel = ColorPanel::shared();
  EXPECT_TRUE(background->isActive());
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.color(), Color::sRGB(0.24, 0.6, 0.9));
  EXPECT_TRUE(actions.empty());

  // The user picks a translucent colour: without the opacity control it arrives opaque.
  panel.setShowsAlpha(false);
  desktop().chooseColorInPanel(Color::sRGB(1, 0.5, 0, 0.4));
  EXPECT_EQ(background->color(), Color::sRGB(1, 0.5, 0, 1));
  // Setting the panel's colour in code reaches the well too.
  panel.setColor(Color::sRGB(0.1, 0.2, 0.3));
  EXPECT_EQ(background->color(), Color::sRGB(0.1, 0.2, 0.3));
  EXPECT_EQ(actions, (std::vector<std::string>{"bg", "bg"}));

  // Activating another well deactivates the first.
  text->activate();
  EXPECT_FALSE(background->isActive());
  desktop().chooseColorInPanel(Color::white());
  EXPECT_EQ(actions.back(), "text");
  EXPECT_EQ(background->color(), Color::sRGB(0.1, 0.2, 0.3));
  EXPECT_EQ(senders.size(), 5u);
  EXPECT_EQ(senders.front(), static_cast<const void*>(&panel));
}

// Beside the wheel, a brightness slider: a dark colour is picked without typing, by dragging the
// slider or with the keys once the well hands the keyboard to the panel. The hue and saturation
// survive black, and the wheel keeps the brightness.
TEST_F(ColorPanelTest, TheBrightnessSliderPicksADarkColourByPointerAndByKeyboard) {
  auto window = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  auto well = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  well->setColor(HSB{0.6, 0.8, 0.9}.color());
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  desktop().click(onScreen(*well, {14, 14}));
  auto& panel = ColorPanel::shared();
  ASSERT_TRUE(panel.isVisible());
  auto& slider = *panel.brightnessSlider();
  auto& wheel = *panel.wheel();
  EXPECT_NEAR(slider.doubleValue(), 90, 0.01);
  EXPECT_GT(slider.frame().minX(), wheel.frame().maxX()) << "beside the wheel";
  EXPECT_FALSE(
      slider.frame().intersects(panel.accessoryView() ? panel.accessoryView()->frame() : Rect()));

  // By pointer: dragged from the knob down to a tenth of the track.
  Rect track = slider.bounds();
  double length = track.height() - 2 * Slider::trackInset;
  desktop().drag(onScreen(slider, {track.width() / 2, Slider::trackInset + 0.9 * length}),
                 onScreen(slider, {track.width() / 2, Slider::trackInset + 0.1 * length}));
  EXPECT_TRUE(hasHSB(well->color(), 0.6, 0.8, 0.1));
  // Past the end of the track: black, and the colour comes back as the slider goes up.
  desktop().drag(onScreen(slider, {track.width() / 2, track.height() / 2}),
                 onScreen(slider, {track.width() / 2, -40}));
  EXPECT_EQ(HSB::of(well->color()).brightness, 0);

  // By keyboard: the well hands the keyboard to the panel, whose wheel comes first.
  well->performKeyboardAction();
  EXPECT_TRUE(panel.isKeyWindow());
  EXPECT_EQ(panel.firstResponder().get(), &wheel);
  desktop().pressKey(KeyCode::tab);
  EXPECT_EQ(panel.firstResponder().get(), &slider);
  desktop().pressKey(KeyCode::end);
  EXPECT_TRUE(hasHSB(well->color(), 0.6, 0.8, 1));
  desktop().pressKey(KeyCode::pageDown);
  desktop().pressKey(KeyCode::downArrow);
  desktop().pressKey(KeyCode::leftArrow);
  EXPECT_TRUE(hasHSB(well->color(), 0.6, 0.8, 0.4));
  desktop().pressKey(KeyCode::home);
  EXPECT_EQ(well->color(), Color::sRGB(0, 0, 0));
  desktop().pressKey(KeyCode::upArrow);
  EXPECT_TRUE(hasHSB(well->color(), 0.6, 0.8, 0.05));

  // The wheel picks hue and saturation at the slider's brightness; its keys turn it.
  desktop().pressKey(KeyCode::tab, ModifierFlag::shift);
  EXPECT_EQ(panel.firstResponder().get(), &wheel);
  desktop().pressKey(KeyCode::pageUp);
  desktop().pressKey(KeyCode::rightArrow);
  desktop().pressKey(KeyCode::downArrow);
  EXPECT_TRUE(hasHSB(well->color(), 0.6 + ColorWheel::hueStep, 0.75, 0.05));
  desktop().pressKey(KeyCode::tab);
  desktop().pressKey(KeyCode::pageUp);
  Rect circle = wheel.circle();
  desktop().click(onScreen(wheel, {circle.maxX() - 0.5, circle.midY()}));
  EXPECT_TRUE(hasHSB(well->color(), 0, 1, 0.55));
  // A press beside the wheel picks nothing.
  Color before = well->color();
  desktop().click(onScreen(wheel, {circle.maxX() + 8, circle.maxY() - 2}));
  EXPECT_EQ(well->color(), before);
}

// The panel dresses as the window it serves, a dark panel beside a dark window, and stays with
// that window (the desktop keeps it a utility window of it).
TEST_F(ColorPanelTest, ThePanelTakesTheAppearanceOfTheWindowItServes) {
  auto dark = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  dark->setAppearance(Appearance::darkAqua);
  auto light = std::make_shared<Window>(Rect(400, 100, 200, 100), StyleMask::titled);
  auto darkWell = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  auto lightWell = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  dark->contentView()->addSubview(darkWell);
  light->contentView()->addSubview(lightWell);
  auto& panel = ColorPanel::shared();
  EXPECT_EQ(panel.servedWindow(), nullptr);
  darkWell->activate();
  EXPECT_EQ(panel.servedWindow(), dark);
  EXPECT_EQ(panel.appearance(), Appearance::darkAqua);
  EXPECT_EQ(panel.backgroundColor(), ColorPanel::darkBackgroundColor());
  lightWell->activate();
  EXPECT_EQ(panel.servedWindow(), light);
  EXPECT_EQ(panel.appearance(), Appearance::system);
  EXPECT_EQ(panel.backgroundColor(), Window::defaultBackgroundColor());
}

TEST_F(ColorPanelTest, KeepsItsPickerMaskAndAccessoryView) {
  ColorPanel::setPickerMask(ColorPanelMask::wheel);
  EXPECT_EQ(ColorPanel::pickerMask(), 64u);
  EXPECT_FALSE(ColorPanel::sharedExists());
  auto accessory = std::make_shared<View>(Rect(0, 0, 200, 28));
  accessory->addSubview(std::make_shared<TextField>(Rect(38, 3, 82, 22)));
  ColorPanel::shared().setAccessoryView(accessory);
  EXPECT_TRUE(ColorPanel::sharedExists());
  EXPECT_EQ(accessory->window(), &ColorPanel::shared());
  EXPECT_EQ(&ColorPanel::shared(), &ColorPanel::shared());
}

}  // namespace
}  // namespace platform
