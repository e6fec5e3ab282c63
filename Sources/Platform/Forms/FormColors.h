#pragma once

#include "Platform/Desktop/Color.h"
#include "Platform/Forms/FormNode.h"

namespace platform::forms {

// The colours a renderer draws a form's own parts in, by scheme, shared by every renderer and by
// what tests read of a form, so that a contrast checked headless is the contrast on screen. Each
// text colour reaches 4.5:1 against the fills it is drawn on.
struct FormColors {
  static bool isDark(const Node& node) {
    return node.colorScheme().value_or(ColorScheme::dark) == ColorScheme::dark;
  }
  // A window's fill behind a form that sets none of its own.
  static Color windowFill(bool dark);
  // Text without a colour of its own.
  static Color primaryText(bool dark);
  // Secondary text (section captions, `secondary` texts) without a colour of its own.
  static Color secondaryText(bool dark);
  // The group of a section's rows, laid over what is behind the section.
  static Color sectionGroupFill(bool dark);
  // A bordered button's face, and the box of a picker's current choice.
  static Color borderedButtonFill(bool dark);
  static Color pickerBoxFill(bool dark);
  // The filled face of a prominent button: red for a destructive one, else its tint or accent,
  // darkened as far as its label needs.
  static Color prominentButtonFill(const Node& button);
  // The label of a destructive button that is not filled: a red that reads on the scheme's
  // bordered face.
  static Color destructiveText(bool dark);
  // The colour a node's text is drawn in: its own or inherited foreground, else the scheme's
  // primary or (for a secondary text) secondary colour; a link without one takes its tint or
  // the accent.
  static Color textColor(const Node& node);
  // The colour of the links inside a text: its tint, else the accent.
  static Color linkColor(const Node& node);

  // The least contrast of a text against what it is drawn on (WCAG 2, for normal text).
  static constexpr double readableContrast = 4.5;
  // WCAG 2 contrast of two colours, each laid on black first if it is not opaque: (the lighter
  // luminance + 0.05) over (the darker + 0.05).
  static double contrast(const Color& a, const Color& b);
  // `over` laid on the opaque `under` by its alpha.
  static Color composite(const Color& over, const Color& under);
  // A fill that a text of colour `text` reads on: `fill` itself when the text reaches the
  // readable contrast on it, else the same hue made just dark enough (for a light text) or
  // light enough (for a dark one). A bright accent keeps its white labels readable this way.
  static Color readableFill(const Color& fill, const Color& text);
};

}  // namespace platform::forms
