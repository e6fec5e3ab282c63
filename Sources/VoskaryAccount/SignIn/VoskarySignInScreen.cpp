/*
 * Builds the sign-in page as a declarative form tree read only from the screen's fields. body
 * wraps a padded page in a scroll view. contentBlock picks one of three blocks from the phase and
 * the signed-in email. The style supplies every colour, and each callback is copied into the
 * action of the button it serves.
 */
#include "VoskaryAccount/SignIn/VoskarySignInScreen.h"

#include <string>
#include <utility>
#include <vector>

#include "Platform/Forms/Vocabulary.h"
#include "VoskaryAccount/SignIn/OfflineGlyph.h"
#include "VoskaryAccount/SignIn/VoskaryProviderButtons.h"

namespace voskary {

using namespace platform::forms::vocabulary;

// offlineRetries is not a parameter: it starts at 0, and the host sets it after construction.
VoskarySignInScreen::VoskarySignInScreen(
    std::shared_ptr<platform::Image> appIcon, std::string appName, std::string valueProp,
    VoskaryProviderButtonStyle style, Phase phase, platform::URL privacyURL, platform::URL termsURL,
    std::optional<std::string> signedInEmail, OnTap onTap, std::function<void()> onCancel,
    std::function<void()> onRetry, std::function<void()> onUseDifferentAccount)
    : appIcon(std::move(appIcon)),
      appName(std::move(appName)),
      valueProp(std::move(valueProp)),
      style(style),
      phase(std::move(phase)),
      privacyURL(std::move(privacyURL)),
      termsURL(std::move(termsURL)),
      onTap(std::move(onTap)),
      onCancel(std::move(onCancel)),
      onRetry(std::move(onRetry)),
      signedInEmail(std::move(signedInEmail)),
      onUseDifferentAccount(std::move(onUseDifferentAccount)) {}

// For example, an app name of "Notes" gives "Signing in to Notes" followed by a single ellipsis
// character.
std::string VoskarySignInScreen::progressText(const std::string& appName) {
  return "Signing in to " + appName + "\u2026";
}

Node VoskarySignInScreen::body() const {
  // The page fills the visible height and centres its content; a shorter window scrolls it.
  Node page = forms::VStack({forms::Spacer(24, 96).key("topSpacer"),
                             forms::VStack({header(), contentBlock()}).key("middle").spacing(36),
                             forms::Spacer(24, 96).key("bottomSpacer"), footer()})
                  .key("page")
                  .spacing(0)
                  .padding(32)
                  .frame({.maxWidth = forms::infinity, .minHeightFillsViewport = true});
  // Scroll indicators are hidden, so a window tall enough for the page shows no scroll chrome.
  return forms::ScrollView(std::move(page)).key("signIn").scrollIndicators(false);
}

Node VoskarySignInScreen::header() const {
  std::vector<Node> rows;
  // A null icon leaves out the row. The icon is hidden from accessibility because the app name
  // text follows it.
  if (appIcon) {
    rows.push_back(
        forms::ImageNode(appIcon, {96, 96}).key("icon").clipCornerRadius(22).accessibilityHidden());
  }
  rows.push_back(forms::Text(appName)
                     .key("appName")
                     .font(Font::systemFont(28, FontWeight::bold))
                     .foreground(style.primaryText()));
  rows.push_back(forms::Text(valueProp)
                     .key("valueProp")
                     .font(Font::systemFont(15))
                     .foreground(style.secondaryText())
                     .multilineTextAlignment(forms::TextAlignment::center));
  return forms::VStack(std::move(rows)).key("header").spacing(14);
}

Node VoskarySignInScreen::contentBlock() const {
  // Offline takes precedence over a signed-in email. For example, an error phase with an email
  // shows the account block with its error row, while an offline phase with an email shows only
  // the offline card.
  Node block = phase.kind() == Phase::Kind::offline ? offlineCard()
               : signedInEmail                      ? accountBlock(*signedInEmail)
                                                    : signedOutBlock();
  // Caps whichever block was chosen at contentMaxWidth (360) points.
  return std::move(block).frame({.maxWidth = contentMaxWidth});
}

Node VoskarySignInScreen::signedOutBlock() const {
  // The cancel callback is handed to the buttons only while busy; at other times they get nullptr.
  // onTap is always passed.
  bool busy = phase.kind() == Phase::Kind::busy;
  std::vector<Node> rows;
  // The error row sits above the buttons, and the progress row below them.
  if (phase.kind() == Phase::Kind::error) rows.push_back(errorRow(phase.message()));
  rows.push_back(VoskaryProviderButtons(style, busy, busy ? onCancel : nullptr, onTap)
                     .body()
                     .key("providers"));
  if (busy) rows.push_back(progressRow());
  return forms::VStack(std::move(rows)).key("signedOut").spacing(14);
}

Node VoskarySignInScreen::accountBlock(const std::string& email) const {
  bool busy = phase.kind() == Phase::Kind::busy;
  std::vector<Node> rows;
  if (phase.kind() == Phase::Kind::error) rows.push_back(errorRow(phase.message()));
  rows.push_back(
      forms::VStack(
          {forms::Text(signedInAsText).font(Font::systemFont(13)).foreground(style.secondaryText()),
           forms::Text(email)
               .key("email")
               .font(Font::systemFont(15, FontWeight::semibold))
               .foreground(style.primaryText())
               .lineLimit(1)
               .truncation(forms::Truncation::middle)})
          .key("identity")
          .spacing(3));
  // Copying the callback keeps the button's action independent of this screen value. An empty
  // callback is checked at tap time. While busy the button is disabled.
  auto onUse = onUseDifferentAccount;
  rows.push_back(forms::Button(useDifferentAccountTitle,
                               [onUse] {
                                 if (onUse) onUse();
                               })
                     .key("useDifferentAccount")
                     .buttonStyle(forms::ButtonStyle::plain)
                     .font(Font::systemFont(13, FontWeight::medium))
                     .foreground(style.secondaryText())
                     .frame({.maxWidth = forms::infinity, .minHeight = 32})
                     .disabled(busy)
                     .accessibilityLabel(useDifferentAccountTitle));
  if (busy) rows.push_back(progressRow());
  return forms::VStack(std::move(rows)).key("account").spacing(16);
}

Node VoskarySignInScreen::offlineCard() const {
  // Copied for the same reason as onUse; an empty callback makes the tap do nothing.
  auto retry = onRetry;
  Node retryButton = forms::Button({forms::Text(retryTitle)
                                        .font(Font::systemFont(14, FontWeight::semibold))
                                        .foreground(style.retryLabel())
                                        .frame({.maxWidth = forms::infinity, .minHeight = 44})},
                                   [retry] {
                                     if (retry) retry();
                                   })
                         .key("retry")
                         .buttonStyle(forms::ButtonStyle::plain)
                         .background(forms::Shape({.kind = forms::ShapeKind::roundedRectangle,
                                                   .cornerRadius = 12,
                                                   .fill = style.retryFill()}))
                         .padding(forms::EdgeInsets{.top = 4})
                         .accessibilityLabel(retryTitle);
  // The mark is a square as tall as one line of 26-point medium text.
  double markSide = Font::systemFont(26, FontWeight::medium).lineHeight();
  std::vector<Node> rows{OfflineGlyph()
                             .body()
                             .key("offlineMark")
                             .frame({.width = markSide, .height = markSide})
                             .foreground(style.secondaryText()),
                         forms::Text(offlineHeading)
                             .font(Font::systemFont(16, FontWeight::semibold))
                             .foreground(style.primaryText()),
                         forms::Text(offlineBody)
                             .font(Font::systemFont(13))
                             .foreground(style.secondaryText())
                             .multilineTextAlignment(forms::TextAlignment::center)};
  // Each attempt gets its own key, so a count of 2 yields "stillOffline2", a different node from
  // "stillOffline1".
  if (offlineRetries > 0) {
    // Keyed by the attempt: each is a text that appears.
    rows.push_back(forms::Text(stillOfflineText)
                       .key("stillOffline" + std::to_string(offlineRetries))
                       .font(Font::systemFont(13, FontWeight::medium))
                       .foreground(style.primaryText()));
  }
  rows.push_back(std::move(retryButton));
  // The border is a 1-point stroke drawn inside the card's rounded rectangle, so it adds nothing
  // to the card's size.
  return forms::VStack(std::move(rows))
      .key("offline")
      .spacing(12)
      .padding(20)
      .frame({.maxWidth = forms::infinity})
      .overlay(forms::Shape({.kind = forms::ShapeKind::roundedRectangle,
                             .cornerRadius = 16,
                             .stroke = style.offlineBorder(),
                             .lineWidth = 1,
                             .strokeInside = true}));
}

Node VoskarySignInScreen::footer() const {
  // A middle-dot text separates the two links; tint gives the links the same secondary colour as
  // the surrounding text.
  return forms::HStack({forms::Link(privacyTitle, privacyURL).key("privacy"), forms::Text("\u00B7"),
                        forms::Link(termsTitle, termsURL).key("terms")})
      .key("footer")
      .spacing(6)
      .alignment(forms::VerticalAlignment::center)
      .font(Font::systemFont(12))
      .foreground(style.secondaryText())
      .tint(style.secondaryText());
}

// The message is also the accessibility label, so the row is read as exactly that text.
Node VoskarySignInScreen::errorRow(const std::string& message) const {
  return forms::Text(message)
      .key("error")
      .font(Font::systemFont(13, FontWeight::medium))
      .foreground(style.errorText())
      .multilineTextAlignment(forms::TextAlignment::center)
      .frame({.maxWidth = forms::infinity})
      .accessibilityLabel(message);
}

Node VoskarySignInScreen::progressRow() const {
  // Combining accessibility makes the spinner and its text read as a single element.
  return forms::HStack({forms::ProgressView(), forms::Text(progressText(appName))
                                                   .font(Font::systemFont(13))
                                                   .foreground(style.secondaryText())})
      .key("progress")
      .spacing(8)
      .alignment(forms::VerticalAlignment::center)
      .padding(forms::EdgeInsets{.top = 2})
      .accessibilityCombined();
}

}  // namespace voskary
