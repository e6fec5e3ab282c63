/*
 * Builds the onboarding permissions step: a header, the Screen Recording and Accessibility rows,
 * and a footer whose button either asks for Accessibility or, once that is granted, finishes
 * onboarding. Grant states are read from `PermissionsGate` on every render. A counter cell
 * (`tickCell`) in the form host is read by `body` and by the footer, and `bumpTick` increments it
 * when a request reports a grant, so both redraw with fresh states. Every callback holds the host
 * weakly and does nothing once it is gone.
 */
#include "Flagrig/Onboarding/PermissionsStep.h"

#include "Flagrig/Analytics/Analytics.h"
#include "Flagrig/Onboarding/PermissionsGate.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/Vocabulary.h"

namespace flagrig {

using namespace platform::forms::vocabulary;
using platform::Value;
using Permission = PermissionsGate::Permission;

namespace {

// Each request is logged, then handed to the gate. While an alert for the same permission is
// pending, the gate shows no second one, so repeated presses only queue completions.
void request(forms::FormHost& host, Permission permission) {
  const bool accessibility = permission == Permission::accessibility;
  Analytics::track(
      "permission_preflight_blocked",
      Value::Dictionary{{"feature", Value(accessibility ? "accessibility" : "screen_recording")}});
  // The gate may answer after the form has closed. The weak reference lets a late completion drop
  // silently.
  std::weak_ptr<forms::FormHost> weak = host.weak_from_this();
  auto completion = [weak](bool granted) {
    if (!granted) return;  // the redraw on activation covers a return from the settings
    if (auto h = weak.lock()) PermissionsStep::bumpTick(*h);
  };
  if (accessibility) {
    PermissionsGate::ensureAccessibility(PermissionsStep::accessibilityReason, completion);
  } else {
    PermissionsGate::ensureScreenRecording(PermissionsStep::screenRecordingReason, completion);
  }
}

}  // namespace

void PermissionsStep::bumpTick(forms::FormHost& host) {
  // Reads the counter with 0 as its start value and writes it back plus one (0 becomes 1, then 2).
  // Only the change matters, never the value.
  auto tick = host.cell(tickCell, 0);
  tick.set(*tick + 1);
}

void PermissionsStep::requestAccessibility(forms::FormHost& host) {
  request(host, Permission::accessibility);
}

void PermissionsStep::requestScreenRecording(forms::FormHost& host) {
  request(host, Permission::screenRecording);
}

Node PermissionsStep::body() const {
  // The counter's value is ignored. Reading it is what ties this render to `bumpTick`.
  host.cell(tickCell, 0);
  std::weak_ptr<forms::FormHost> weak = host.weak_from_this();
  // Wraps a static step action, such as `requestAccessibility`, in a callback that holds the host
  // weakly, so a row pressed after the host is gone does nothing.
  auto act = [weak](void (*action)(forms::FormHost&)) {
    return [weak, action] {
      if (auto h = weak.lock()) action(*h);
    };
  };
  // Screen Recording comes first and is optional. Accessibility is required. Both grant states are
  // queried afresh on each render.
  PermissionRow rows[] = {
      {.title = "Screen Recording",
       .detail = "Optional for fuller window details on some computers.",
       .required = false,
       .granted = PermissionsGate::isGranted(Permission::screenRecording),
       .actionTitle = "Open System Settings",
       .accent = accent,
       .onEnable = act(&PermissionsStep::requestScreenRecording)},
      {.title = "Accessibility",
       .detail = "Allows Flagrig to bring a tagged window to the front.",
       .required = true,
       .granted = PermissionsGate::isGranted(Permission::accessibility),
       .actionTitle = "Open System Settings",
       .accent = accent,
       .onEnable = act(&PermissionsStep::requestAccessibility)},
  };
  Node header = forms::VStack({forms::Text(title)
                                   .key("title")
                                   .font(Font::systemFont(17, FontWeight::bold))
                                   .foreground(Color::white())
                                   .multilineTextAlignment(forms::TextAlignment::center),
                               forms::Text(subtitle)
                                   .key("subtitle")
                                   .font(Font::systemFont(16))
                                   .foreground(Color::secondaryLabel())
                                   .multilineTextAlignment(forms::TextAlignment::center)
                                   .frame({.maxWidth = 440})
                                   .lineLimit(3)})
                    .key("header")
                    .spacing(8)
                    .frame({.maxWidth = forms::infinity})
                    .padding({.top = 8});
  // Each row gets the host so a missing row can keep its hover cell there.
  Node list = forms::VStack({rows[0].body(host), rows[1].body(host)})
                  .key("rows")
                  .spacing(10)
                  .frame({.maxWidth = 420});
  // Only the header and rows scroll. The footer sits below the scroll view, so its button stays in
  // view however small the window is.
  Node scroll = forms::ScrollView(forms::VStack({std::move(header), std::move(list)})
                                      .key("content")
                                      .spacing(18)
                                      .padding({.leading = 32, .bottom = 16, .trailing = 32})
                                      .frame({.maxWidth = forms::infinity}))
                    .key("permissionsScroll")
                    .scrollIndicators(true);
  return forms::VStack({std::move(scroll), permissionsFooter()}).key("permissions").spacing(0);
}

Node PermissionsStep::permissionsFooter() const {
  host.cell(tickCell, 0);
  Node button = [&] {
    // Only Accessibility gates the footer. A missing Screen Recording permission never holds back
    // Continue.
    if (PermissionsGate::isGranted(Permission::accessibility)) {
      // The completion is copied into the callback, so the button does not depend on this step
      // object still existing when it is pressed.
      auto complete = onComplete;
      return footerButton(continueTitle, nullptr, [complete] {
        // The completion event is sent before `onComplete` runs. An empty `onComplete` makes
        // Continue only track.
        Analytics::track("onboarding_completed",
                         Value::Dictionary{{"method", Value("login_first")}});
        if (complete) complete();
      });
    }
    std::weak_ptr<forms::FormHost> weak = host.weak_from_this();
    // The grant button carries the helper text above it and runs the same Accessibility request as
    // the row.
    return footerButton(grantTitle, grantHelper, [weak] {
      if (auto h = weak.lock()) requestAccessibility(*h);
    });
  }();
  return forms::VStack({std::move(button)})
      .key("permissionsFooter")
      .spacing(8)
      .padding(20)
      .frame({.maxWidth = forms::infinity});
}

// A null `helper` leaves out the helper text. The default-action shortcut means the Return key
// presses the footer button.
Node PermissionsStep::footerButton(std::string buttonTitle, const char* helper,
                                   std::function<void()> action) const {
  std::vector<Node> rows;
  if (helper) {
    rows.push_back(forms::Text(helper)
                       .key("helper")
                       .font(Font::systemFont(12))
                       .foreground(white(0.5))
                       .multilineTextAlignment(forms::TextAlignment::center));
  }
  rows.push_back(forms::Button(buttonTitle, std::move(action))
                     .key("footerButton")
                     .buttonStyle(forms::ButtonStyle::borderedProminent)
                     .controlSize(forms::ControlSize::large)
                     .keyboardShortcut(forms::KeyboardShortcut::defaultAction)
                     .foreground(Color::white())
                     .tint(accent));
  return forms::VStack(std::move(rows)).key("footerStack").spacing(8);
}

}  // namespace flagrig
