#pragma once

#include <optional>
#include <utility>

#include "Platform/Desktop/Color.h"
#include "Platform/Desktop/Control.h"

namespace platform {

// A value between a minimum and a maximum, set along a track: upright when the control is
// taller than wide (the minimum at the bottom), else lying (the minimum at the left). A press
// or a drag puts the value under the pointer; with the keyboard focus the arrow keys step it,
// Page Up and Page Down step it ten times, Home and End go to the ends. Every change the user
// makes sends the action; setting the value in code sends nothing.
class Slider : public Control {
 public:
  // How far the knob's centre stays from each end of the track, so that the knob fits in.
  static constexpr double trackInset = 6;

  Slider() = default;
  explicit Slider(Rect frame) : Control(frame) {}

  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  // The range; the value is kept inside it.
  void setRange(double min, double max);
  double doubleValue() const { return value_; }
  // Clamped to the range.
  void setDoubleValue(double value);
  // One arrow key's step; a twentieth of the range unless set.
  double keyboardStep() const;
  void setKeyboardStep(double step) { step_ = step; }
  bool isVertical() const { return frame().height() > frame().width(); }
  // Where along the track the value lies, 0 at the minimum's end and 1 at the maximum's.
  double fraction() const;
  // The track's colours at its two ends, if it shows a gradient (a brightness track).
  const std::optional<std::pair<Color, Color>>& trackColors() const { return trackColors_; }
  void setTrackColors(std::optional<std::pair<Color, Color>> colors) {
    update(trackColors_, std::move(colors), ViewChange::appearance);
  }

  bool acceptsKeyboardFocus() const override { return true; }
  // Space and Return have nothing to do on a slider.
  void performKeyboardAction() override {}
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event&) override {}
  void keyDown(const Event& event) override;

 private:
  // The user set it: stored, and the action sent when it changed.
  void userSet(double value);
  void setFromPoint(Point inWindow);

  double min_ = 0;
  double max_ = 1;
  double value_ = 0;
  std::optional<double> step_;
  std::optional<std::pair<Color, Color>> trackColors_;
};

}  // namespace platform
