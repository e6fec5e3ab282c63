/*
 * Supplies each scheme's fixed colours for a form's parts and derives the rest from nodes: text
 * from an own or inherited foreground, a prominent button's face from its role, tint or accent.
 * Contrast uses WCAG 2 relative luminance on sRGB, with a translucent colour first laid on black.
 * readableFill bisects a fill toward black or white until its label reaches readableContrast. A
 * colour that does not convert to sRGB counts as mid gray.
 */
#include "Platform/Forms/FormColors.h"

#include <algorithm>
#include <cmath>

namespace platform::forms {

Color FormColors::windowFill(bool dark) {
  return dark ? Color::sRGB(0.11, 0.11, 0.12) : Color::gray(0.95);
}

Color FormColors::primaryText(bool dark) {
  return dark ? Color::sRGB(1, 1, 1, 0.88) : Color::sRGB(0, 0, 0, 0.85);
}

Color FormColors::secondaryText(bool dark) {
  // Light enough on the dark fills, and dark enough on the light ones, that captions stay
  // readable on a section's group too.
  return dark ? Color::sRGB(1, 1, 1, 140 / 255.0) : Color::sRGB(0, 0, 0, 150 / 255.0);
}

Color FormColors::sectionGroupFill(bool dark) {
  return dark ? Color::sRGB(1, 1, 1, 14 / 255.0) : Color::sRGB(0, 0, 0, 10 / 255.0);
}

Color FormColors::borderedButtonFill(bool dark) {
  return dark ? Color::sRGB(1, 1, 1, 46 / 255.0) : Color::sRGB(0, 0, 0, 20 / 255.0);
}

Color FormColors::pickerBoxFill(bool dark) {
  return dark ? Color::sRGB(1, 1, 1, 40 / 255.0) : Color::sRGB(0, 0, 0, 18 / 255.0);
}

// The default label colour is white, the colour inherit gives an unset prominent label, so the
// face is checked against the text actually drawn.
Color FormColors::prominentButtonFill(const Node& button) {
  Color base = button.role() == ButtonRole::destructive
                   ? Color::sRGB(0xd9 / 255.0, 0x3f / 255.0, 0x3a / 255.0)
                   : button.tint().value_or(button.accentColor().value_or(Color::systemBlue()));
  return readableFill(base, button.foreground().value_or(Color::white()));
}

Color FormColors::destructiveText(bool dark) {
  return dark ? Color::sRGB(1.0, 0.7, 0.68) : Color::sRGB(0.66, 0.1, 0.09);
}

Color FormColors::linkColor(const Node& node) {
  if (node.tint()) return *node.tint();
  return node.accentColor().value_or(Color::systemBlue());
}

Color FormColors::textColor(const Node& node) {
  if (node.foreground()) return *node.foreground();
  if (node.kind() == NodeKind::link) return linkColor(node);
  return node.isSecondary() ? secondaryText(isDark(node)) : primaryText(isDark(node));
}

namespace {

// A colour that fails to convert becomes mid gray, and a translucent one is flattened on black, so
// luminance always sees an opaque colour.
Color opaqueSRGB(const Color& c) {
  Color s = c.toSRGB().value_or(Color::sRGB(0.5, 0.5, 0.5));
  return s.alphaComponent() < 1 ? FormColors::composite(s, Color::sRGB(0, 0, 0)) : s;
}

double luminance(const Color& c) {
  auto linear = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    // Undoes the sRGB transfer curve: 0.02 gives about 0.0015 and 0.5 about 0.214.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  Color s = opaqueSRGB(c);
  return 0.2126 * linear(s.redComponent()) + 0.7152 * linear(s.greenComponent()) +
         0.0722 * linear(s.blueComponent());
}

}  // namespace

double FormColors::contrast(const Color& a, const Color& b) {
  double la = luminance(a), lb = luminance(b);
  // The lighter luminance goes on top, so the ratio is at least 1: white against black gives (1 +
  // 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color FormColors::composite(const Color& over, const Color& under) {
  Color o = over.toSRGB().value_or(Color::sRGB(0.5, 0.5, 0.5));
  Color u = under.toSRGB().value_or(Color::sRGB(0.5, 0.5, 0.5));
  // Alpha is clamped into [0, 1], so 50% white over black gives 0.5 per channel; the result is
  // always opaque.
  double a = std::clamp(o.alphaComponent(), 0.0, 1.0);
  auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
  return Color::sRGB(mix(o.redComponent(), u.redComponent()),
                     mix(o.greenComponent(), u.greenComponent()),
                     mix(o.blueComponent(), u.blueComponent()), 1);
}

Color FormColors::readableFill(const Color& fill, const Color& text) {
  Color base = fill.toSRGB().value_or(Color::sRGB(0.5, 0.5, 0.5));
  auto reads = [&](const Color& candidate) {
    // The text is composited on the candidate first, so a translucent label is judged as it is
    // drawn.
    return contrast(composite(text, candidate), candidate) >= readableContrast;
  };
  if (reads(base)) return fill;
  bool lightText = luminance(text) > luminance(base);
  // `step` 0 is the fill itself, 1 black (for a light text) or white (for a dark one); a little
  // past the least step that reads, so that drawing in 8 bits keeps it readable.
  auto at = [&](double step) {
    // Light text scales each channel toward 0 and dark text toward 1: at step 0.5 a channel of 0.2
    // becomes 0.1 or 0.6. Alpha is kept.
    auto move = [&](double v) { return lightText ? v * (1 - step) : v + (1 - v) * step; };
    return Color::sRGB(move(base.redComponent()), move(base.greenComponent()),
                       move(base.blueComponent()), base.alphaComponent());
  };
  double low = 0, high = 1;
  // Forty halvings narrow the bracket far below one 8-bit level; high only ever moves to a step
  // that reads.
  for (int i = 0; i < 40; ++i) {
    double mid = (low + high) / 2;
    (reads(at(mid)) ? high : low) = mid;
  }
  return at(std::min(1.0, high + 0.01));
}

}  // namespace platform::forms
