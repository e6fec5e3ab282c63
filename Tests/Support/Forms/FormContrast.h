#pragma once

#include <string>
#include <vector>

#include "Platform/Desktop/Color.h"
#include "Platform/Desktop/Geometry.h"
#include "Platform/Forms/FormHost.h"

namespace platform::testing {

// WCAG 2 contrast of two opaque colours, and a colour laid on an opaque one by its alpha, as
// the form toolkit computes them.
double contrastRatio(const Color& a, const Color& b);
Color composite(const Color& over, const Color& under);

// A text as a form draws it: the colour it is drawn in, its opacity composited, on the colour
// it stands on.
struct DrawnText {
  std::string identity;
  std::string text;
  Color color;
  Color background;
  double ratio = 0;
};

// Every text of a laid-out form (texts, links, the labels of toggles, pickers and labelled rows,
// section captions), drawn in the renderer's colours on what is drawn before it under its
// middle: the window's fill, then shapes, canvas fills, section groups and button faces. Hidden
// nodes and disabled controls are left out.
std::vector<DrawnText> drawnTexts(const forms::FormHost& host, Size window,
                                  std::optional<Color> windowFill = std::nullopt);

}  // namespace platform::testing
