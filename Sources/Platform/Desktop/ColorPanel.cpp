#include "Platform/Desktop/ColorPanel.h"

#include <algorithm>
#include <cmath>

#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform {

namespace {

constexpr double pickerMargin = 12;
constexpr double sliderWidth = 18;

}  // namespace

ColorPanel& ColorPanel::shared() {
  return env().desktop->colorPanel();
}

bool ColorPanel::sharedExists() {
  return hasEnvironment() && env().desktop && env().desktop->hasColorPanel();
}

void ColorPanel::setPickerMask(std::uint32_t mask) {
  env().desktop->setColorPanelPickerMask(mask);
}

std::uint32_t ColorPanel::pickerMask() {
  return env().desktop->colorPanelPickerMask();
}

ColorPanel::ColorPanel()
    : Panel(Rect(0, 0, 240, 250),
            StyleMask::titled | StyleMask::closable | StyleMask::utilityWindow) {
  setTitle("Colors");
  setLevel(WindowLevel::floating);
  // The pickers live as long as the panel, so their actions may refer to it directly.
  wheel_ = std::make_shared<ColorWheel>();
  wheel_->setAccessibilityLabel("Color wheel");
  wheel_->setAction([this](Control&) { pickersChanged(); });
  contentView()->addSubview(wheel_);
  brightness_ = std::make_shared<Slider>();
  brightness_->setRange(0, 100);
  brightness_->setKeyboardStep(5);
  brightness_->setAccessibilityLabel("Brightness");
  brightness_->setAction([this](Control&) { pickersChanged(); });
  contentView()->addSubview(brightness_);
  layOutPickers();
  showInPickers(color_);
  closeObserver_ = env().notificationCenter->addObserver(
      std::string(Window::willCloseNotification), nullptr, nullptr,
      [this](const Notification& n) { windowWillClose(n.object); });
}

ColorPanel::~ColorPanel() {
  if (hasEnvironment()) env().notificationCenter->removeObserver(closeObserver_);
}

// The panel goes with the window of the well it edits: left floating alone, it would edit
// nothing the user sees, and the next deactivation would hide it under whatever they click.
void ColorPanel::windowWillClose(const void* window) {
  if (!activeWell_ || window == this) return;
  if (static_cast<const void*>(activeWell_->window()) != window) return;
  activeWell_->deactivate();
  if (isVisible()) close();
}

void ColorPanel::setColor(Color color) {
  color_ = std::move(color);
  if (!settingFromPickers_) showInPickers(color_);
  changed(WindowChange::look);
  if (activeWell_ && !settingFromWell_) {
    auto keep = activeWell_->shared_from_this();
    activeWell_->takeColorFromPanel(color_);
  }
  env().notificationCenter->post(std::string(colorDidChangeNotification),
                                 static_cast<const ColorPanel*>(this));
}

void ColorPanel::placeBeside(const Window& window) {
  auto screen = window.screen();
  if (!screen) screen = Screen::main();
  if (!screen) return;
  // Kept off the very edge: the window manager's border is drawn outside our frame.
  constexpr double gap = 8;
  Rect v = screen->visibleFrame().insetBy(gap, gap);
  Rect owner = window.frame();
  Size size = frame().size;
  double x = owner.maxX() + gap;
  if (x + size.width > v.maxX()) x = owner.minX() - gap - size.width;
  // No room on either side: at the screen's edge nearer the window's middle, over the window.
  if (x < v.minX()) x = owner.midX() > v.midX() ? v.minX() : v.maxX() - size.width;
  double y = owner.maxY() - size.height;
  x = std::clamp(x, v.minX(), std::max(v.minX(), v.maxX() - size.width));
  y = std::clamp(y, v.minY(), std::max(v.minY(), v.maxY() - size.height));
  setFrameOrigin({std::round(x), std::round(y)});
}

void ColorPanel::setAccessoryView(std::shared_ptr<View> view) {
  if (accessory_) accessory_->removeFromSuperview();
  accessory_ = std::move(view);
  if (accessory_) {
    accessory_->setFrameOrigin({0, 0});
    contentView()->addSubview(accessory_);
  }
  layOutPickers();
}

void ColorPanel::layOutPickers() {
  // Above the accessory: the wheel, and the slider at its right as tall as the wheel.
  Size content = contentRect().size;
  double bottom = accessory_ ? accessory_->frame().maxY() : 0;
  double side = std::max(0.0, std::min(content.width - 3 * pickerMargin - sliderWidth,
                                       content.height - bottom - 2 * pickerMargin));
  double x = std::round((content.width - side - pickerMargin - sliderWidth) / 2);
  double y = content.height - pickerMargin - side;
  wheel_->setFrame(Rect(x, y, side, side));
  brightness_->setFrame(Rect(x + side + pickerMargin, y, sliderWidth, side));
}

void ColorPanel::showInPickers(const Color& color) {
  HSB shown = HSB::of(color);
  HSB kept = wheel_->hsb();
  if (shown.brightness <= 0) {
    shown.hue = kept.hue;
    shown.saturation = kept.saturation;
  } else if (shown.saturation <= 0) {
    shown.hue = kept.hue;
  }
  wheel_->setHSB(shown);
  brightness_->setDoubleValue(shown.brightness * 100);
  brightness_->setTrackColors(
      std::pair{Color::black(), HSB{shown.hue, shown.saturation, 1}.color()});
}

void ColorPanel::pickersChanged() {
  HSB picked{wheel_->hue(), wheel_->saturation(), brightness_->doubleValue() / 100};
  wheel_->setHSB(picked);
  brightness_->setTrackColors(
      std::pair{Color::black(), HSB{picked.hue, picked.saturation, 1}.color()});
  settingFromPickers_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{settingFromPickers_};
  setColor(picked.color().withAlphaComponent(color_.alphaComponent()));
}

void ColorPanel::setActiveWell(ColorWell* well) {
  if (activeWell_ && activeWell_ != well) activeWell_->active_ = false;
  activeWell_ = well;
  if (well && well->window() && well->window() != this) serve(*well->window());
}

// Beside a dark window a light panel glares: it takes the appearance of the window it serves.
void ColorPanel::serve(Window& window) {
  // A well activated again (an editor rebuilt while the colour is dragged) changes nothing.
  Color background = window.appearance() == Appearance::darkAqua ? darkBackgroundColor()
                                                                 : Window::defaultBackgroundColor();
  if (appearance() != window.appearance()) setAppearance(window.appearance());
  if (backgroundColor() != background) setBackgroundColor(background);
  if (served_.lock().get() == &window) return;
  served_ = window.weak_from_this();
  // The desktop keeps the panel with its window (a utility window of it).
  changed(WindowChange::style);
}

}  // namespace platform
