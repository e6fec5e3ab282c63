/*
 * Converts between colours and hue, saturation and brightness, and implements the wheel that edits
 * hue and saturation. Clicks, drags and arrow keys go through userSet, which wraps, clamps,
 * redraws and sends the action only on a real change. setHSB sets all three values without an
 * action, so showing a colour in the wheel does not fire it.
 */
#include "Platform/Desktop/ColorWheel.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// fmod keeps the sign, so -0.25 becomes 0.75 and 1.25 becomes 0.25.
double wrapped(double hue) {
  hue = std::fmod(hue, 1.0);
  return hue < 0 ? hue + 1 : hue;
}

}  // namespace

HSB HSB::of(const Color& color) {
  auto srgb = color.toSRGB().value_or(Color::black());
  double r = std::clamp(srgb.redComponent(), 0.0, 1.0);
  double g = std::clamp(srgb.greenComponent(), 0.0, 1.0);
  double b = std::clamp(srgb.blueComponent(), 0.0, 1.0);
  double max = std::max({r, g, b});
  double min = std::min({r, g, b});
  double delta = max - min;
  HSB hsb{0, max > 0 ? delta / max : 0, max};
  if (delta > 0) {
    // The sector comes from the largest channel: r=1, g=0.5, b=0 gives h=0.5, hue about 0.083,
    // saturation 1, brightness 1. Grays have delta 0 and keep hue 0.
    double h = max == r ? (g - b) / delta : max == g ? 2 + (b - r) / delta : 4 + (r - g) / delta;
    hsb.hue = wrapped(h / 6);
  }
  return hsb;
}

Color HSB::color() const {
  double h = wrapped(hue) * 6;
  double s = std::clamp(saturation, 0.0, 1.0);
  double v = std::clamp(brightness, 0.0, 1.0);
  // % 6 folds h=6, possible when wrapped adds 1 to a tiny negative hue, back to sector 0. Hue
  // 0.083, s=1, v=1: sector 0, f=0.5, giving (1, 0.5, 0).
  int sector = static_cast<int>(std::floor(h)) % 6;
  double f = h - std::floor(h);
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0:
      return Color::sRGB(v, t, p);
    case 1:
      return Color::sRGB(q, v, p);
    case 2:
      return Color::sRGB(p, v, t);
    case 3:
      return Color::sRGB(p, q, v);
    case 4:
      return Color::sRGB(t, p, v);
    default:
      return Color::sRGB(v, p, q);
  }
}

void ColorWheel::setHSB(HSB hsb) {
  HSB kept{wrapped(hsb.hue), std::clamp(hsb.saturation, 0.0, 1.0),
           std::clamp(hsb.brightness, 0.0, 1.0)};
  if (kept.hue == hue_ && kept.saturation == saturation_ && kept.brightness == brightness_) return;
  hue_ = kept.hue;
  saturation_ = kept.saturation;
  brightness_ = kept.brightness;
  changed(ViewChange::content);
}

Rect ColorWheel::circle() const {
  double side = std::min(frame().width(), frame().height());
  // The largest centred square: a 200 by 150 frame gives (25, 0, 150, 150).
  return Rect((frame().width() - side) / 2, (frame().height() - side) / 2, side, side);
}

void ColorWheel::userSet(double hue, double saturation) {
  hue = wrapped(hue);
  saturation = std::clamp(saturation, 0.0, 1.0);
  if (hue == hue_ && saturation == saturation_) return;
  hue_ = hue;
  saturation_ = saturation;
  changed(ViewChange::content);
  sendAction();
}

void ColorWheel::pickAt(Point inWindow, bool dragging) {
  Rect c = circle();
  double radius = c.width() / 2;
  if (radius <= 0) return;
  Point local = convertFromWindow(inWindow);
  double dx = local.x - c.midX();
  // The angle counts counter-clockwise as the wheel is seen, whichever way y runs here.
  double dy = isFlipped() ? c.midY() - local.y : local.y - c.midY();
  double distance = std::hypot(dx, dy);
  // A press more than 2 units outside the circle starts no tracking; a drag may leave it, with
  // saturation capped at 1.
  if (!dragging && distance > radius + 2) return;
  tracking_ = true;
  // atan2 yields -0.5 to 0.5 turns, wrapped in userSet; a point straight above gives 0.25. At the
  // exact centre the hue is kept.
  double hue = distance > 0 ? std::atan2(dy, dx) / (2 * M_PI) : hue_;
  userSet(hue, std::min(1.0, distance / radius));
}

void ColorWheel::mouseDown(const Event& event) {
  // Cleared so a drag after a press off the wheel is ignored.
  tracking_ = false;
  if (isEnabled()) pickAt(event.locationInWindow, false);
}

void ColorWheel::mouseDragged(const Event& event) {
  // Only a drag that began on the wheel.
  if (isEnabled() && tracking_) pickAt(event.locationInWindow, true);
}

void ColorWheel::keyDown(const Event& event) {
  if (!isEnabled()) return Control::keyDown(event);
  switch (event.keyCode) {
    case KeyCode::rightArrow:
      return userSet(hue_ + hueStep, saturation_);
    case KeyCode::leftArrow:
      return userSet(hue_ - hueStep, saturation_);
    case KeyCode::upArrow:
      return userSet(hue_, saturation_ + saturationStep);
    case KeyCode::downArrow:
      return userSet(hue_, saturation_ - saturationStep);
    default:
      return Control::keyDown(event);
  }
}

}  // namespace platform
