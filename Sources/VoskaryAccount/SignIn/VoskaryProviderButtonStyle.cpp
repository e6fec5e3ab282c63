/*
 * Supplies every colour of the sign-in buttons and screen. Each one picks between a fixed light
 * and a fixed dark sRGB value by isDark. The accent-based fills pass through
 * FormColors::readableFill together with the label colour they must carry. offlineBorder is
 * derived from secondaryText.
 */
#include "VoskaryAccount/SignIn/VoskaryProviderButtonStyle.h"

#include "Platform/Forms/FormColors.h"

namespace voskary {

using platform::Color;

Color VoskaryProviderButtonStyle::appleFill() const {
  // Black fill on light, white fill on dark; appleForeground is its exact inverse.
  return isDark() ? Color::sRGB(1, 1, 1) : Color::sRGB(0, 0, 0);
}

Color VoskaryProviderButtonStyle::appleForeground() const {
  return isDark() ? Color::sRGB(0, 0, 0) : Color::sRGB(1, 1, 1);
}

Color VoskaryProviderButtonStyle::googleFill() const {
  return isDark() ? Color::sRGB(0.075, 0.075, 0.08) : Color::sRGB(1, 1, 1);
}

Color VoskaryProviderButtonStyle::googleBorder() const {
  return isDark() ? Color::sRGB(0.235, 0.251, 0.263) : Color::sRGB(0.86, 0.87, 0.88);
}

Color VoskaryProviderButtonStyle::googleTitle() const {
  return isDark() ? Color::sRGB(0.89, 0.89, 0.89) : Color::sRGB(0.12, 0.12, 0.13);
}

Color VoskaryProviderButtonStyle::emailForeground() const {
  return isDark() ? Color::sRGB(1, 1, 1) : Color::sRGB(0.12, 0.10, 0.08);
}

Color VoskaryProviderButtonStyle::cancelText() const {
  // Both cases use 0.65 alpha, so the cancel text is a faded version of the full-strength text
  // colour.
  return isDark() ? Color::sRGB(1, 1, 1, 0.65) : Color::sRGB(0.12, 0.12, 0.13, 0.65);
}

Color VoskaryProviderButtonStyle::primaryText() const {
  return isDark() ? Color::sRGB(0.96, 0.95, 1.00) : Color::sRGB(0.10, 0.10, 0.12);
}

Color VoskaryProviderButtonStyle::secondaryText() const {
  // Dark enough on a light backdrop to read at 4.5:1.
  return isDark() ? Color::sRGB(1, 1, 1, 0.6) : Color::sRGB(0.10, 0.10, 0.12, 0.65);
}

Color VoskaryProviderButtonStyle::errorText() const {
  return isDark() ? Color::sRGB(1.00, 0.45, 0.42) : Color::sRGB(0.75, 0.18, 0.16);
}

Color VoskaryProviderButtonStyle::offlineBorder() const {
  // The secondary text's colour, faint: a line, not a text.
  return secondaryText().withAlphaComponent(0.21);
}

// The fill depends on emailForeground, so changing that colour also changes how far the accent is
// adjusted.
Color VoskaryProviderButtonStyle::emailFill() const {
  return platform::forms::FormColors::readableFill(accent_, emailForeground());
}

// retryFill depends on retryLabel in the same way that emailFill depends on emailForeground.
Color VoskaryProviderButtonStyle::retryFill() const {
  return platform::forms::FormColors::readableFill(accent_, retryLabel());
}

Color VoskaryProviderButtonStyle::retryLabel() const {
  return isDark() ? Color::sRGB(1, 1, 1) : Color::sRGB(0.12, 0.10, 0.08);
}

}  // namespace voskary
