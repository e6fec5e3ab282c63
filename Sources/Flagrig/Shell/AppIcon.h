#pragma once

#include <memory>

#include "Platform/Desktop/Image.h"
#include "Platform/Foundation/Value.h"

namespace flagrig {

// Flagrig's own icon, compiled in (Resources/flagrig.svg rendered at 256 pixels), so that the
// windows carry it without an installation.
struct AppIcon {
  AppIcon() = delete;

  static constexpr int pixels = 256;
  // The PNG file's bytes.
  static platform::Bytes png();
  // As an image, made once.
  static std::shared_ptr<platform::Image> image();
};

}  // namespace flagrig
