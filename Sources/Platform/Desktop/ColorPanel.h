#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Platform/Desktop/Color.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace platform {

class ColorWell;
class ColorWheel;
class Slider;

namespace ColorPanelMask {
inline constexpr std::uint32_t gray = 1 << 0;
inline constexpr std::uint32_t rgb = 1 << 1;
inline constexpr std::uint32_t cmyk = 1 << 2;
inline constexpr std::uint32_t hsb = 1 << 3;
inline constexpr std::uint32_t customPalette = 1 << 4;
inline constexpr std::uint32_t colorList = 1 << 5;
inline constexpr std::uint32_t wheel = 1 << 6;
inline constexpr std::uint32_t crayon = 1 << 7;
inline constexpr std::uint32_t all = 0xFFFF;
}  // namespace ColorPanelMask

// The application's one colour panel: the current colour (every change posts
// `colorDidChangeNotification` with the panel as object and reaches the active colour well),
// the pickers it offers, whether it edits opacity, and an accessory view below the pickers. The
// picker is a colour wheel (hue and saturation) with a brightness slider beside it. The panel
// serves the window of its active well: it dresses in that window's appearance and stays a
// utility window of it.
class ColorPanel final : public Panel {
 public:
  static constexpr std::string_view colorDidChangeNotification = "ColorPanelColorDidChange";

  // The installed desktop's panel, created on first use.
  static ColorPanel& shared();
  static bool sharedExists();
  // The pickers of the panel; set it before the panel is first used.
  static void setPickerMask(std::uint32_t mask);
  static std::uint32_t pickerMask();

  ColorPanel();
  ~ColorPanel() override;

  const Color& color() const { return color_; }
  void setColor(Color color);
  bool showsAlpha() const { return showsAlpha_; }
  void setShowsAlpha(bool shows) { showsAlpha_ = shows; }
  const std::shared_ptr<View>& accessoryView() const { return accessory_; }
  void setAccessoryView(std::shared_ptr<View> view);
  // The well the panel edits for, if any.
  ColorWell* activeWell() const { return activeWell_; }
  // Puts the panel beside `window`, tops aligned: to its right, or to its left where the
  // screen has no room, and wholly inside the visible frame of the window's screen.
  void placeBeside(const Window& window);
  // The window whose well the panel edits for, or last edited for; null when none.
  std::shared_ptr<Window> servedWindow() const { return served_.lock(); }
  // The pickers: the wheel and its brightness slider (0-100).
  const std::shared_ptr<ColorWheel>& wheel() const { return wheel_; }
  const std::shared_ptr<Slider>& brightnessSlider() const { return brightness_; }
  // The fill of a panel that serves a window of the dark appearance.
  static Color darkBackgroundColor() { return Color::sRGB(0.11, 0.11, 0.12); }

  bool worksWhenModal() const override { return true; }

 private:
  friend class ColorWell;
  void setActiveWell(ColorWell* well);
  void windowWillClose(const void* window);
  void layOutPickers();
  // The wheel or the slider moved: the colour they show becomes the panel's.
  void pickersChanged();
  // The pickers show the colour; hue and saturation survive a brightness of 0 (and hue a
  // saturation of 0), so that the slider brings back the colour it took down.
  void showInPickers(const Color& color);
  void serve(Window& window);

  Color color_ = Color::white();
  std::shared_ptr<ColorWheel> wheel_;
  std::shared_ptr<Slider> brightness_;
  std::weak_ptr<Window> served_;
  bool settingFromPickers_ = false;
  bool showsAlpha_ = true;
  std::shared_ptr<View> accessory_;
  ColorWell* activeWell_ = nullptr;
  bool settingFromWell_ = false;
  NotificationCenter::Token closeObserver_;
};

}  // namespace platform
