/*
 * A sign-up consent step: a form with the brand mark, a title, the terms and privacy links, a
 * marketing checkbox row and a continue button. Tapping the row flips `marketingChecked_` and
 * marks the choice as touched. Tapping continue sets `submitting_`, redraws, and spawns a task
 * that sends the checked, touched and initial values through `SignupConsentService::submit`. When
 * that finishes, the task clears `submitting_` and calls `onContinue_`. `body` records the host
 * weakly, so every later state change can ask it to redraw.
 */
#include "Flagrig/Account/SIWAConsentConfirmView.h"

#include "Flagrig/Account/SignupConsentService.h"
#include "Flagrig/Shell/BrandMark.h"
#include "Flagrig/Shell/Constants.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/Vocabulary.h"
#include "Platform/Foundation/Task.h"

namespace flagrig {

using namespace platform::forms::vocabulary;

namespace {

// The platform's callout and headline text styles.
Font callout(FontWeight weight = FontWeight::regular) {
  // Twelve-point system font, regular unless a weight is given; shared by the terms text, the
  // links and the marketing label.
  return Font::systemFont(12, weight);
}

}  // namespace

// One colour used for the brand mark, the links, the checked box, the button tint and the form's
// accent colour.
Color SIWAConsentConfirmView::accent() {
  return Color::sRGB(0.851, 0.467, 0.024);
}

Color SIWAConsentConfirmView::coal() {
  return Color::sRGB(0.094, 0.094, 0.106);
}

// Callers must hold the view through `shared_ptr`, because the buttons and `continueTapped` use
// `weak_from_this`. For a view not owned that way, the weak pointer is empty and every tap does
// nothing.
std::shared_ptr<SIWAConsentConfirmView> SIWAConsentConfirmView::make(
    std::shared_ptr<VoskaryAccountBridge> bridge, std::function<void()> onContinue) {
  return std::make_shared<SIWAConsentConfirmView>(std::move(bridge), std::move(onContinue));
}

// `initiallyChecked_` is read once from the service, and the box starts in that state; both values
// travel with the choice when it is submitted.
SIWAConsentConfirmView::SIWAConsentConfirmView(std::shared_ptr<VoskaryAccountBridge> bridge,
                                               std::function<void()> onContinue)
    : bridge_(std::move(bridge)),
      onContinue_(std::move(onContinue)),
      initiallyChecked_(SignupConsentService::marketingPreChecked()),
      marketingChecked_(initiallyChecked_) {}

// `host_` is set only in `body`, so changes before the first render, or after the host is gone,
// redraw nothing.
void SIWAConsentConfirmView::changed() {
  if (auto host = host_.lock()) host->invalidate();
}

void SIWAConsentConfirmView::toggleMarketing() {
  // Ignored once submitting, so the box keeps showing the value that was captured for the
  // submission.
  if (submitting_) return;
  // Stays true even if the user toggles back to the initial state.
  touched_ = true;
  marketingChecked_ = !marketingChecked_;
  changed();
}

void SIWAConsentConfirmView::continueTapped() {
  // A second tap, or the default-action shortcut, during a submission starts no second submission.
  if (submitting_) return;
  submitting_ = true;
  changed();
  // Weak, so a pending submission does not keep the step alive after it is dismissed.
  std::weak_ptr<SIWAConsentConfirmView> weak = weak_from_this();
  // The coroutine lambda has no captures and takes everything as parameters. Parameters are copied
  // into the coroutine frame, whereas captures would live in the temporary lambda object and
  // dangle after this statement.
  platform::spawn(
      [](std::weak_ptr<SIWAConsentConfirmView> weakSelf,
         std::shared_ptr<VoskaryAccountBridge> bridge,
         SignupConsentService::MarketingBox marketing) -> platform::Task<void> {
        co_await SignupConsentService::submit(std::move(bridge), marketing);
        auto self = weakSelf.lock();
        if (!self) co_return;  // the step went away meanwhile
        // Submitting ends and the step redraws before the continuation runs.
        self->submitting_ = false;
        self->changed();
        // A copy is called, so the callback may safely reassign `onContinue_`; an empty function
        // is skipped.
        if (auto next = self->onContinue_) next();
      }(weak, bridge_,
                                                       {.checked = marketingChecked_,
                                                        .touched = touched_,
                                                        .initiallyChecked = initiallyChecked_}));
}

Node SIWAConsentConfirmView::body(forms::FormHost& host) {
  // Refreshed on every render, so `changed` always reaches the host that drew last.
  host_ = host.weak_from_this();
  // Each node carries a stable key. The outer frame has no width or height limit, so the coal
  // background fills the host.
  return forms::VStack({BrandMark::node(96, accent()).key("brand").accessibilityHidden(),
                        forms::Text(title)
                            .key("title")
                            .font(Font::systemFont(28, FontWeight::bold))
                            .foreground(Color::white())
                            .multilineTextAlignment(forms::TextAlignment::center),
                        terms(), marketingRow(), continueButton()})
      .key("consent")
      .spacing(18)
      .padding(32)
      .frame({.maxWidth = forms::infinity, .maxHeight = forms::infinity})
      .background(forms::Shape({.fill = coal()}).key("coal"))
      .accentColor(accent());
}

// The whole block is labelled with the service's full terms sentence, so assistive technology
// reads one sentence rather than the separate fragments and links.
Node SIWAConsentConfirmView::terms() const {
  // The sentence with its two phrases as links, wrapped after its lead.
  auto text = [](const char* words, const char* key) {
    return forms::Text(words).key(key).font(callout()).foreground(white(0.68));
  };
  auto link = [](const char* words, const platform::URL& url, const char* key) {
    return forms::Link(words, url).key(key).font(callout()).foreground(accent());
  };
  return forms::VStack(
             {text(termsLead, "termsLead"),
              forms::HStack({link(termsTitle, Constants::Identity::termsURL(), "termsLink"),
                             text("and", "and"),
                             link(privacyTitle, Constants::Identity::privacyURL(), "privacyLink")})
                  .key("termsLinks")
                  .spacing(5)})
      .key("terms")
      .spacing(2)
      .accessibilityLabel(std::string(SignupConsentService::termsText));
}

// The box symbol follows `marketingChecked_` at render time, and the whole row is one plain
// button, so tapping the label toggles too.
Node SIWAConsentConfirmView::marketingRow() {
  std::weak_ptr<SIWAConsentConfirmView> weak = weak_from_this();
  Node box = (marketingChecked_ ? forms::Symbol("checkmark.square.fill").foreground(accent())
                                : forms::Symbol("square").foreground(white(0.55)))
                 .key("box")
                 .font(Font::systemFont(15, FontWeight::semibold));
  return forms::Button(
             {forms::HStack({std::move(box),
                             forms::Text(std::string(SignupConsentService::marketingConsentText))
                                 .key("marketingLabel")
                                 .font(callout())
                                 .foreground(white(0.92)),
                             forms::Spacer().key("gap")})
                  .key("marketingContent")
                  .spacing(10)
                  .padding(12)
                  .background(forms::Shape({.kind = forms::ShapeKind::roundedRectangle,
                                            .cornerRadius = 10,
                                            .fill = coal(),
                                            .stroke = white(0.14)})
                                  .key("marketingShape"))},
             [weak] {
               // The weak lock turns a tap that arrives after the step is gone into a no-op.
               if (auto self = weak.lock()) self->toggleMarketing();
             })
      .key("marketing")
      .buttonStyle(forms::ButtonStyle::plain)
      .accessibilityLabel(std::string(SignupConsentService::marketingConsentText))
      .frame({.maxWidth = 420});
}

// While submitting, a small progress indicator comes before the label and the button is disabled.
// The default-action shortcut lets the Return key trigger it.
Node SIWAConsentConfirmView::continueButton() {
  std::weak_ptr<SIWAConsentConfirmView> weak = weak_from_this();
  std::vector<Node> label;
  if (submitting_)
    label.push_back(forms::ProgressView().key("progress").controlSize(forms::ControlSize::small));
  label.push_back(forms::Text(continueTitle)
                      .key("continueLabel")
                      .font(Font::systemFont(13, FontWeight::semibold)));
  return forms::Button({forms::HStack(std::move(label))
                            .key("continueContent")
                            .spacing(8)
                            .frame({.maxWidth = forms::infinity})},
                       [weak] {
                         if (auto self = weak.lock()) self->continueTapped();
                       })
      .key("continue")
      .buttonStyle(forms::ButtonStyle::borderedProminent)
      .keyboardShortcut(forms::KeyboardShortcut::defaultAction)
      .tint(accent())
      .disabled(submitting_)
      .frame({.maxWidth = 420});
}

}  // namespace flagrig
