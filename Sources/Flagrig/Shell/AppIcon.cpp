/*
 * Decodes the compiled-in PNG once; every caller then shares that image.
 */
#include "Flagrig/Shell/AppIcon.h"

namespace flagrig {

std::shared_ptr<platform::Image> AppIcon::image() {
  static const std::shared_ptr<platform::Image> icon = platform::Image::fromPNGData(png());
  return icon;
}

}  // namespace flagrig
