/*
 * Builds one permission card for the permissions step: a status icon, the title with a required or
 * optional badge, a detail line and a trailing text that shows either the granted text or the
 * action. A granted row is plain content. A missing one is wrapped in a plain-styled button that
 * runs `onEnable` and keeps its pointer-hover state in a host cell. `body` reads that cell and
 * hands its value to `rowBody`, which uses it only to brighten the card's fill and border.
 */
#include "Flagrig/Onboarding/PermissionRow.h"

#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/Vocabulary.h"

namespace flagrig {

using namespace platform::forms::vocabulary;

Node PermissionRow::badge() const {
  // A lighter shade of the accent: the accent itself does not read on its own tinted capsule.
  auto lighter = [](const Color& c) {
    // Falls back to the colour as given when it has no sRGB form. `up` moves each channel 40% of
    // the way to 1: for the default accent, red 0.851 becomes 0.851 + 0.149 × 0.4 ≈ 0.911, green
    // 0.467 becomes ≈ 0.680 and blue 0.024 becomes ≈ 0.414.
    Color s = c.toSRGB().value_or(c);
    auto up = [](double v) { return v + (1 - v) * 0.4; };
    return Color::sRGB(up(s.redComponent()), up(s.greenComponent()), up(s.blueComponent()));
  };
  // Required badges take the accent colour, while optional ones stay a neutral translucent white.
  Color text = required ? lighter(accent) : white(0.62);
  Color fill = required ? accent.withAlphaComponent(0.16) : white(0.08);
  return forms::Text(required ? requiredBadge : optionalBadge)
      .key("badge")
      .font(Font::systemFont(10, FontWeight::semibold))
      .foreground(text)
      .padding({.top = 2, .leading = 6, .bottom = 2, .trailing = 6})
      .background(forms::Shape({.kind = forms::ShapeKind::capsule, .fill = fill}));
}

Node PermissionRow::rowBody(bool hovering) const {
  // The hover highlight only lights an ungranted row. A granted row is never a button, so it is
  // never hovered.
  bool lit = hovering && !granted;
  Node icon = (granted ? forms::Symbol("checkmark.circle.fill").foreground(Color::systemGreen())
                       : forms::Symbol("circle.dashed").foreground(white(0.4)))
                  .key("status")
                  .font(Font::systemFont(20))
                  .frame({.width = 24});
  Node texts =
      forms::VStack(
          {forms::HStack({forms::Text(title)
                              .key("title")
                              .font(Font::systemFont(14, FontWeight::semibold))
                              .foreground(white(0.92)),
                          badge()})
               .key("heading")
               .spacing(6)
               .alignment(forms::VerticalAlignment::center),
           forms::Text(detail).key("detail").font(Font::systemFont(13)).foreground(white(0.55))})
          .key("texts")
          .spacing(3)
          .alignment(forms::HorizontalAlignment::leading);
  // A granted row ends in green granted text. A missing one ends in the smaller, bold action title
  // in the accent colour.
  Node trailing = granted ? forms::Text(grantedText)
                                .key("state")
                                .font(Font::systemFont(13))
                                .foreground(Color::systemGreen())
                          : forms::Text(actionTitle)
                                .key("state")
                                .font(Font::systemFont(12, FontWeight::semibold))
                                .foreground(accent);
  // The green border wins over hover. Only ungranted cards react to the pointer, going from 0.1 to
  // 0.24 white.
  Color border =
      granted ? Color::systemGreen().withAlphaComponent(0.35) : white(hovering ? 0.24 : 0.1);
  return forms::HStack(
             {std::move(icon), std::move(texts), forms::Spacer().key("gap"), std::move(trailing)})
      .key("card")
      .spacing(12)
      .alignment(forms::VerticalAlignment::top)
      .padding(12)
      .background(forms::Shape({.kind = forms::ShapeKind::roundedRectangle,
                                .cornerRadius = 10,
                                .fill = white(lit ? 0.12 : 0.06),
                                .stroke = border,
                                .lineWidth = 1,
                                .strokeInside = true})
                      .key("cardShape"));
}

Node PermissionRow::body(forms::FormHost& host) const {
  // A granted row reads no hover cell and has no button. It keeps the same title key, so the card
  // stays the same node when it flips from missing to granted.
  if (granted) return rowBody().key(title);
  // The hover flag lives in a host cell that starts at false. The `onHover` handler below writes
  // into the same cell, so entering or leaving the card updates it.
  auto hovering = host.cell(hoverCell(), false);
  return forms::Button({rowBody(*hovering)}, onEnable)
      .key(title)
      .buttonStyle(forms::ButtonStyle::plain)
      .onHover([hovering](bool inside) { hovering.set(inside); })
      .accessibilityCombined()
      .accessibilityLabel(title + ", " + (required ? "required" : "optional"))
      .accessibilityHint("Activates " + title +
                         ". Opens System Settings if needed; we detect it automatically.");
}

}  // namespace flagrig
