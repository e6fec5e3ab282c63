/*
 * Renders the tag demo window. It shows either the intro stage (brand mark, title, paragraph, Tag
 * a Window button and skip link) or the success stage (check mark, paragraphs and a hint for
 * finding the status item), chosen by `model.stage()`. Local helpers fix the shared fonts and the
 * title, paragraph and wide-button styles. `statusItemHint` turns the first visible status item's
 * frame and the screen list into a phrase naming which third of the containing screen the item's
 * centre falls in.
 */
#include "Flagrig/Onboarding/TagDemoView.h"

#include "Flagrig/Shell/BrandMark.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Forms/Vocabulary.h"
#include "Platform/Foundation/Environment.h"

namespace flagrig {

using namespace platform::forms::vocabulary;

namespace {

// The platform's title-2 and headline text styles.
Font title2() {
  return Font::systemFont(17, FontWeight::bold);
}
Font headline() {
  return Font::systemFont(13, FontWeight::semibold);
}

Node title(const char* text, const char* key) {
  return forms::Text(text)
      .key(key)
      .font(title2())
      .foreground(Color::white())
      .multilineTextAlignment(forms::TextAlignment::center)
      .frame({.maxWidth = forms::infinity})
      .padding({.top = 18});
}

// A paragraph shown whole, however many lines it wraps to.
Node paragraph(std::string text, const char* key, double size, double opacity, double above) {
  // `above` is the gap to the previous element. The 360-point width limit makes long text wrap
  // instead of widening the window.
  return forms::Text(std::move(text))
      .key(key)
      .font(Font::systemFont(size))
      .foreground(white(opacity))
      .multilineTextAlignment(forms::TextAlignment::center)
      .frame({.maxWidth = 360})
      .padding({.top = above});
}

Node wideButton(const char* text, const char* key, std::function<void()> action) {
  // The label is stretched to full width, so the whole prominent button spans the column, not just
  // its text.
  return forms::Button({forms::Text(text).font(headline()).frame({.maxWidth = forms::infinity})},
                       std::move(action))
      .key(key)
      .buttonStyle(forms::ButtonStyle::borderedProminent)
      .controlSize(forms::ControlSize::large)
      .tint(TagDemoView::accent())
      .frame({.maxWidth = forms::infinity});
}

// The status item's place on the screen, as the tray shows it now; nothing where it is not
// known.
std::optional<platform::Rect> statusItemFrame() {
  // Without an environment or a desktop there is no frame, and the hint falls back to
  // `unknownPlace`.
  if (!platform::hasEnvironment() || !platform::env().desktop) return std::nullopt;
  // Only the first visible item in the status bar's order is placed. Later items are ignored.
  for (const auto& item : platform::StatusBar::system().items()) {
    if (item->isVisible()) return platform::env().desktop->statusItemFrame(*item);
  }
  return std::nullopt;
}

}  // namespace

std::string TagDemoView::statusItemHint(
    std::optional<platform::Rect> itemFrame,
    const std::vector<std::shared_ptr<platform::Screen>>& screens) {
  std::string place = unknownPlace;
  // With no frame the centre stays at the origin, but it is never used: the loop skips every
  // screen when `itemFrame` is empty.
  const platform::Point centre =
      itemFrame ? platform::Point{itemFrame->midX(), itemFrame->midY()} : platform::Point{};
  for (const auto& screen : screens) {
    const platform::Rect frame = screen->frame();
    // Empty screens are skipped, which also keeps the divisions below off a zero width or height.
    if (!itemFrame || frame.isEmpty() || !frame.contains(centre)) continue;
    // Thirds of the screen: an item in the middle third across and down is at no edge.
    const double across = (centre.x - frame.minX()) / frame.width();
    const double up = (centre.y - frame.minY()) / frame.height();
    const char* vertical = up >= 2.0 / 3 ? "top" : up < 1.0 / 3 ? "bottom" : nullptr;
    const char* horizontal = across >= 2.0 / 3 ? "right" : across < 1.0 / 3 ? "left" : nullptr;
    // With only one edge known, (720, 890) gives "at the top of the screen" and (10, 450) gives
    // "at the left edge of the screen". A centre in the middle third both ways keeps
    // `unknownPlace`.
    if (vertical && horizontal) {
      place = std::string("at the ") + vertical + " " + horizontal + " of the screen";
    } else if (vertical) {
      place = std::string("at the ") + vertical + " of the screen";
    } else if (horizontal) {
      place = std::string("at the ") + horizontal + " edge of the screen";
    }
    // The first screen containing the centre decides, even when it left the place unknown.
    break;
  }
  // Always ends in a full stop, for example the hint start, then "in your panel's tray", then ".".
  return statusItemHintStart + place + ".";
}

Color TagDemoView::accent() {
  return Color::sRGB(0.851, 0.467, 0.024);
}

Color TagDemoView::coal() {
  return Color::sRGB(0.094, 0.094, 0.106);
}

Node TagDemoView::body() const {
  // Any stage other than intro shows the success content.
  Node content = model.stage() == TagDemoStage::intro ? intro() : success();
  // The window content has a fixed 460 × 420 size on the coal fill, forced to the dark scheme and
  // the accent colour.
  return forms::VStack({std::move(content)})
      .key("tagDemo")
      .spacing(0)
      .padding({.top = 20, .leading = 32, .bottom = 24, .trailing = 32})
      .frame({.width = width, .height = height})
      .background(forms::Shape({.fill = coal()}).key("coal"))
      .colorScheme(forms::ColorScheme::dark)
      .accentColor(accent());
}

Node TagDemoView::intro() const {
  return forms::VStack({forms::Spacer(12).key("top"),
                        BrandMark::node(64, accent()).key("brand").accessibilityHidden(),
                        title(introTitle, "introTitle"),
                        paragraph(introBody, "introBody", 13, 0.68, 10),
                        forms::Spacer(16).key("middle"),
                        wideButton(tagAWindowTitle, "tagAWindow", onTagAWindow),
                        forms::Button(skipTitle, onSkip)
                            .key("skip")
                            .buttonStyle(forms::ButtonStyle::plain)
                            .font(Font::systemFont(13))
                            .foreground(white(0.55))
                            .padding({.top = 12})})
      .key("intro")
      .spacing(0)
      .frame({.maxWidth = forms::infinity, .maxHeight = forms::infinity});
}

Node TagDemoView::success() const {
  return forms::VStack({forms::Spacer(12).key("top"),
                        forms::Symbol("checkmark.circle.fill")
                            .key("check")
                            .font(Font::systemFont(64))
                            .foreground(Color::systemGreen()),
                        title(successTitle, "successTitle"),
                        paragraph(successBody, "successBody", 13, 0.68, 10),
                        paragraph(statusItemHint(statusItemFrame(), platform::Screen::screens()),
                                  "menuBarHint", 12, 0.55, 8),
                        forms::Spacer(16).key("middle"), wideButton(doneTitle, "done", onDone)})
      .key("success")
      .spacing(0)
      .frame({.maxWidth = forms::infinity, .maxHeight = forms::infinity});
}

}  // namespace flagrig
