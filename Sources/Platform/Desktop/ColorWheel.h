#pragma once

#include "Platform/Desktop/Color.h"
#include "Platform/Desktop/Control.h"

namespace platform {

// A colour as hue, saturation and brightness, each 0-1 (hue 0 is red, going round through
// yellow and green).
struct HSB {
  double hue = 0;
  double saturation = 0;
  double brightness = 1;

  static HSB of(const Color& color);
  // Opaque sRGB.
  Color color() const;
};

// The colour panel's wheel: hue round the centre (red at the right, then counter-clockwise),
// saturation from white at the centre to full at the rim, drawn at the brightness it is given.
// A press or a drag picks the hue and saturation under the pointer (a drag beyond the rim
// keeps to the rim); with the keyboard focus Left and Right turn the hue, Up and Down change the
// saturation. Every change the user makes sends the action; setting it in code sends nothing.
class ColorWheel : public Control {
 public:
  // One arrow key's turn of the hue, and its step of the saturation.
  static constexpr double hueStep = 1.0 / 72;
  static constexpr double saturationStep = 0.05;

  ColorWheel() = default;
  explicit ColorWheel(Rect frame) : Control(frame) {}

  double hue() const { return hue_; }
  double saturation() const { return saturation_; }
  double brightness() const { return brightness_; }
  // Hue and saturation as the wheel shows them; brightness as it is drawn.
  void setHSB(HSB hsb);
  HSB hsb() const { return {hue_, saturation_, brightness_}; }
  // The colour the wheel shows where its marker is.
  Color color() const { return hsb().color(); }
  // The circle, in the wheel's own coordinates: the largest that fits, centred.
  Rect circle() const;

  bool acceptsKeyboardFocus() const override { return true; }
  void performKeyboardAction() override {}
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event&) override {}
  void keyDown(const Event& event) override;

 private:
  // Picks at a point; a press outside the circle (beyond a hair of slack) picks nothing.
  void pickAt(Point inWindow, bool dragging);
  void userSet(double hue, double saturation);

  double hue_ = 0;
  double saturation_ = 0;
  double brightness_ = 1;
  bool tracking_ = false;
};

}  // namespace platform
