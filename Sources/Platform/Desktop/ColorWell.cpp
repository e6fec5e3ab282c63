/*
 * Ties a swatch to the shared colour panel: activate registers the well, pushes its colour and
 * shows the panel, and while active the panel hands each new colour back through
 * takeColorFromPanel.
 */
#include "Platform/Desktop/ColorWell.h"

#include "Platform/Desktop/ColorPanel.h"

namespace platform {

ColorWell::ColorWell() = default;

ColorWell::ColorWell(Rect frame) : Control(frame) {}

ColorWell::~ColorWell() {
  // sharedExists comes first so destroying a well never creates the panel, and the panel is left
  // with no pointer to this well.
  if (active_ && ColorPanel::sharedExists() && ColorPanel::shared().activeWell() == this) {
    ColorPanel::shared().setActiveWell(nullptr);
  }
}

void ColorWell::activate() {
  auto& panel = ColorPanel::shared();
  // Before active_ is set, since setActiveWell clears active_ on a different previous well.
  panel.setActiveWell(this);
  active_ = true;
  changed(ViewChange::content);
  // Raised so the panel's setColor does not hand the colour straight back to this well.
  panel.settingFromWell_ = true;
  panel.setColor(color_);
  panel.settingFromWell_ = false;
  // Opened beside the well's window; once open it stays where it is (the user may have moved
  // it, and a rebuilt editor activates its well again).
  if (!panel.isVisible() && window()) panel.placeBeside(*window());
  panel.orderFront();
}

void ColorWell::performKeyboardAction() {
  if (!isEnabled()) return;
  auto keep = shared_from_this();
  activate();
  auto& panel = ColorPanel::shared();
  if (!panel.isVisible()) return;
  panel.makeKey();
  if (!panel.firstResponder()) panel.selectKeyView(true);
}

void ColorWell::deactivate() {
  if (!active_) return;
  active_ = false;
  if (ColorPanel::sharedExists() && ColorPanel::shared().activeWell() == this)
    ColorPanel::shared().setActiveWell(nullptr);
  changed(ViewChange::content);
}

void ColorWell::mouseUp(const Event& event) {
  if (isEnabled() && bounds().contains(convertFromWindow(event.locationInWindow))) activate();
}

void ColorWell::takeColorFromPanel(const Color& color) {
  setColor(color);
  sendAction();
}

}  // namespace platform
