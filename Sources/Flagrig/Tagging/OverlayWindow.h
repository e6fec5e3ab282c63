#pragma once

#include <string>

#include "Platform/Desktop/Window.h"

namespace flagrig {

// The borderless, dim window a pick lays over each screen; it takes key status so that the
// pick owns the keyboard while this application has it.
class OverlayWindow : public platform::Window {
 public:
  using Window::Window;
  bool canBecomeKey() const override { return true; }
  // A screen reader names the overlay by the pick's instruction as it comes up: the pill that
  // shows it never takes the focus.
  std::string accessibilityTitle() const override { return instruction; }

  std::string instruction;
};

}  // namespace flagrig
