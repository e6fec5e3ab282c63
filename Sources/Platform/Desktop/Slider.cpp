/*
 * Keeps the value inside the range through setDoubleValue, whether it is set from code or by the
 * user. User changes go through userSet, which sends the action only when the value actually
 * moved. A pointer position is mapped onto the track between the two insets, and keys step the
 * value by keyboardStep.
 */
#include "Platform/Desktop/Slider.h"

#include <algorithm>

namespace platform {

void Slider::setRange(double min, double max) {
  // Arguments given in the wrong order are swapped; the current value is then clamped again into
  // the new range.
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  setDoubleValue(value_);
}

void Slider::setDoubleValue(double value) {
  value = std::clamp(value, min_, max_);
  // An unchanged value sends no change notice.
  if (value != value_) update(value_, value);
}

double Slider::keyboardStep() const {
  // For example, a range from 0 to 1 steps by 0.05 unless a step has been set.
  return step_.value_or((max_ - min_) / 20);
}

double Slider::fraction() const {
  // An empty range gives 0 instead of dividing by zero.
  return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
}

void Slider::userSet(double value) {
  double before = value_;
  setDoubleValue(value);
  // At an end, for example pressing Up at the maximum, the clamp leaves the value unchanged and no
  // action is sent.
  if (value_ != before) sendAction();
}

void Slider::setFromPoint(Point inWindow) {
  Point local = convertFromWindow(inWindow);
  // For example, a width of 112 leaves a length of 100; a local x of 56 then gives an along of 50
  // and a fraction of 0.5.
  double length = (isVertical() ? frame().height() : frame().width()) - 2 * trackInset;
  if (length <= 0) return;
  double along = (isVertical() ? local.y : local.x) - trackInset;
  userSet(min_ + std::clamp(along / length, 0.0, 1.0) * (max_ - min_));
}

void Slider::mouseDown(const Event& event) {
  if (isEnabled()) setFromPoint(event.locationInWindow);
}

void Slider::mouseDragged(const Event& event) {
  if (isEnabled()) setFromPoint(event.locationInWindow);
}

void Slider::keyDown(const Event& event) {
  // A disabled slider passes the key on unchanged.
  if (!isEnabled()) return Control::keyDown(event);
  const double step = keyboardStep();
  switch (event.keyCode) {
    case KeyCode::upArrow:
    case KeyCode::rightArrow:
      return userSet(value_ + step);
    case KeyCode::downArrow:
    case KeyCode::leftArrow:
      return userSet(value_ - step);
    case KeyCode::pageUp:
      return userSet(value_ + 10 * step);
    case KeyCode::pageDown:
      return userSet(value_ - 10 * step);
    case KeyCode::home:
      return userSet(min_);
    case KeyCode::end:
      return userSet(max_);
    default:
      return Control::keyDown(event);
  }
}

}  // namespace platform
