#include "Platform/Desktop/ColorPanel.h"

#include <algorithm>
#include <cmath>

#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Screen.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform {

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
    : Panel(Rect(0, 0, 220, 300),
            StyleMask::titled | StyleMask::closable | StyleMask::utilityWindow) {
  setTitle("Colors");
  setLevel(WindowLevel::floating);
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
}

void ColorPanel::setActiveWell(ColorWell* well) {
  if (activeWell_ && activeWell_ != well) activeWell_->active_ = false;
  activeWell_ = well;
}

}  // namespace platform
