/*
 * Runs the login-first onboarding as a form. The model's step picks the sign-in screen, the
 * consent confirmation or the permissions step, and `makeHost` wires the model, reachability and
 * application activation to redraws. A sign-in runs as a spawned `runSignIn` task: it waits for
 * pending sign-outs, tries the native apple route when that provider is chosen and a bridge
 * exists, then uses the subscription's browser sign-in unless the native route succeeded or was
 * cancelled. `afterSignIn` sends a new apple account to consent; otherwise the flow completes when
 * accessibility trust is granted, else shows permissions. Callbacks hold weak references, so none
 * of them keeps a closed flow alive.
 */
#include "Flagrig/Onboarding/LoginFirstFlowView.h"

#include <utility>

#include "Flagrig/Account/SIWAConsentConfirmView.h"
#include "Flagrig/Account/VoskaryAccountBridge.h"
#include "Flagrig/Analytics/Analytics.h"
#include "Flagrig/Onboarding/PermissionsStep.h"
#include "Flagrig/Shell/BrandMark.h"
#include "Flagrig/Shell/Constants.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "VoskaryAccount/Client/VoskaryError.h"
#include "VoskaryAccount/SignIn/VoskaryAccountManager.h"
#include "VoskaryAccount/SignIn/VoskaryProviderButtons.h"

namespace flagrig {

using namespace platform;
namespace forms = platform::forms;
using forms::Node;

namespace {

std::string providerName(voskary::OAuthDriver::ProviderHint provider) {
  return std::string(voskary::OAuthDriver::rawValue(provider));
}

// The title of the provider's own button on the sign-in step.
const char* providerTitle(voskary::OAuthDriver::ProviderHint provider) {
  using Buttons = voskary::VoskaryProviderButtons;
  switch (provider) {
    case voskary::OAuthDriver::ProviderHint::apple:
      return Buttons::appleTitle;
    case voskary::OAuthDriver::ProviderHint::google:
      return Buttons::googleTitle;
    case voskary::OAuthDriver::ProviderHint::email:
      return Buttons::emailTitle;
  }
  // Reached only for a value outside the enum's named cases.
  return Buttons::emailTitle;
}

Value::Dictionary appleProperties() {
  return {{"transport", Value("siwa_native")}, {"provider_hint", Value("apple")}};
}

// Accessibility trust of the process decides whether the permissions step is needed at all.
bool isTrusted() {
  return Accessibility::shared().isProcessTrusted();
}

// The backdrop's vertical gradient, drawn as bands fine enough to show no steps.
Node backdrop(Color top, Color bottom) {
  auto draw = [top, bottom](forms::Canvas& canvas) {
    // With 96 bands each covers height/96, and `t` runs from 0 on the first band to 1 on the last.
    // Band 48 gets t = 48/95 ≈ 0.505.
    constexpr int bands = 96;
    const Size size = canvas.size();
    const Color a = top;
    const Color b = bottom;
    for (int i = 0; i < bands; ++i) {
      // The guard keeps a band count of 1 from dividing by zero.
      const double t = bands > 1 ? double(i) / (bands - 1) : 0;
      auto mix = [t](double x, double y) { return x + (y - x) * t; };
      const double y0 = size.height * i / bands;
      const double y1 = size.height * (i + 1) / bands + 0.5;  // overlap: no hairline gaps
      forms::CanvasPath band;
      band.moveTo({0, y0});
      band.lineTo({size.width, y0});
      band.lineTo({size.width, y1});
      band.lineTo({0, y1});
      band.close();
      // Opaque fill, so the overlapping half point of each band does not blend with its neighbour.
      canvas.fill(std::move(band), Color::sRGB(mix(a.redComponent(), b.redComponent()),
                                               mix(a.greenComponent(), b.greenComponent()),
                                               mix(a.blueComponent(), b.blueComponent()), 1));
    }
  };
  return forms::CanvasNode(std::move(draw))
      .key("backdrop")
      .frame({.maxWidth = forms::infinity, .maxHeight = forms::infinity})
      .accessibilityHidden();
}

}  // namespace

std::shared_ptr<LoginFirstFlowView> LoginFirstFlowView::make(Configuration configuration) {
  // The view must be owned by a `shared_ptr`, which `weak_from_this` in `makeHost` and in every
  // callback requires.
  return std::shared_ptr<LoginFirstFlowView>(new LoginFirstFlowView(std::move(configuration)));
}

LoginFirstFlowView::LoginFirstFlowView(Configuration configuration)
    : config_(std::move(configuration)) {}

LoginFirstFlowView::~LoginFirstFlowView() {
  // Removed only while an environment exists to reach the notification centre through.
  if (activeObserver_ && hasEnvironment())
    env().notificationCenter->removeObserver(*activeObserver_);
}

std::shared_ptr<forms::FormHost> LoginFirstFlowView::makeHost() {
  std::weak_ptr<LoginFirstFlowView> weak = weak_from_this();
  // Runs before the host exists, so a flow that starts on `consentConfirm` has its consent view
  // for the first render.
  enterStep(config_.model->step());
  auto host = forms::FormHost::make([weak](forms::FormHost& form) -> Node {
    // Once the view is gone the host renders an empty stack rather than keep the view alive.
    if (auto self = weak.lock()) return self->body(form);
    return forms::VStack({});
  });
  host_ = host;
  host->redrawOnNotification(std::string(SignInService::subscriptionDidChange));

  std::weak_ptr<forms::FormHost> weakHost = host;
  // A step change is handled before the redraw, so the consent view, the resize and the analytics
  // are in place when the form renders. `signInEnded` runs only when `isWorking` turns false.
  modelObservation_ = config_.model->observe([weak, weakHost](LoginFirstFlowModel::Field field) {
    auto self = weak.lock();
    if (!self) return;
    if (field == LoginFirstFlowModel::Field::step) self->stepDidChange(self->config_.model->step());
    auto form = weakHost.lock();
    if (!form) return;
    if (field == LoginFirstFlowModel::Field::isWorking && !self->config_.model->isWorking())
      self->signInEnded(*form);
    form->invalidate();
  });
  // Redraws so `signInPhase` recomputes offline or ready.
  reachability_ = NetworkReachabilityService::shared().observe([weak, weakHost](bool online) {
    // A later loss of the network starts the card afresh.
    if (auto self = weak.lock(); self && online) self->offlineRetries_ = 0;
    if (auto form = weakHost.lock()) form->invalidate();
  });
  // Each return to the application while on permissions bumps the step's tick, so it re-reads
  // trust granted outside the application.
  activeObserver_ = env().notificationCenter->addObserver(
      std::string(Application::didBecomeActiveNotification), nullptr, env().mainLoop,
      [weak](const Notification&) {
        auto self = weak.lock();
        if (self && self->config_.model->step() == LoginFirstStep::permissions)
          self->bumpPermissionTick();
      });
  // The first appearance of the sign-in step is tracked here; later arrivals go through
  // `stepDidChange`.
  if (config_.model->step() == LoginFirstStep::signIn) signInAppeared();
  return host;
}

// --- Layout --------------------------------------------------------------------------------

Node LoginFirstFlowView::body(forms::FormHost& host) {
  Node content = stepContent(host).frame({.maxWidth = forms::infinity,
                                          .maxHeight = forms::infinity,
                                          .alignment = forms::HorizontalAlignment::center});
  return forms::ZStack({backdrop(backdropTop(), backdropBottom()), std::move(content)})
      .key("loginFirstFlow")
      .colorScheme(forms::ColorScheme::dark)
      .accentColor(config_.accent)
      .tint(config_.accent);
}

Node LoginFirstFlowView::stepContent(forms::FormHost& host) {
  std::weak_ptr<LoginFirstFlowView> weak = weak_from_this();
  switch (config_.model->step()) {
    case LoginFirstStep::signIn:
      return signInView().body().key("step.signIn");
    case LoginFirstStep::consentConfirm:
      // Until `enterStep` has built a consent view an empty placeholder keeps the key stable.
      if (!consent_) return forms::VStack({}).key("step.consentConfirm");
      return consent_->body(host).key("step.consentConfirm");
    case LoginFirstStep::permissions: {
      auto finish = [weak] {
        if (auto self = weak.lock()) self->complete();
      };
      return PermissionsStep{host, config_.accent, std::move(finish)}.body().key(
          "step.permissions");
    }
  }
  return forms::VStack({});
}

void LoginFirstFlowView::stepDidChange(LoginFirstStep step) {
  // Leaving sign-in resets the flag, so a later return tracks "login_screen_shown" again.
  if (step != LoginFirstStep::signIn) setDidShowLogin(false);
  enterStep(step);
  if (config_.resizeHostWindow) config_.resizeHostWindow(step);
  if (step == LoginFirstStep::signIn) signInAppeared();
}

void LoginFirstFlowView::setDidShowLogin(bool shown) {
  didShowLogin_ = shown;
}

void LoginFirstFlowView::bumpPermissionTick() {
  if (auto host = host_.lock()) PermissionsStep::bumpTick(*host);
}

void LoginFirstFlowView::enterStep(LoginFirstStep step) {
  // Any other step drops the consent view, so entering consent again builds a fresh one; staying
  // on consent keeps the current one.
  if (step != LoginFirstStep::consentConfirm) {
    consent_.reset();
    return;
  }
  if (consent_) return;
  std::weak_ptr<LoginFirstFlowView> weak = weak_from_this();
  consent_ = SIWAConsentConfirmView::make(config_.bridge, [weak] {
    if (auto self = weak.lock()) self->routePostAuth();
  });
}

void LoginFirstFlowView::signInAppeared() {
  // At most once per visit to the sign-in step.
  if (didShowLogin_) return;
  setDidShowLogin(true);
  Analytics::track("login_screen_shown");
}

// --- Routing after sign-in -----------------------------------------------------------------

void LoginFirstFlowView::complete() {
  // Two quick "Continue" presses, or a consent that continues twice, finish the flow once.
  if (completed_) return;
  completed_ = true;
  if (config_.onComplete) config_.onComplete();
}

Task<void> LoginFirstFlowView::afterSignIn(ProviderHint provider, SignInRoad road) {
  Analytics::track("sign_in_completed", {{"provider", Value(providerName(provider))}});
  // The hint is optional and compared with true, so an unknown answer counts as not new.
  const bool newAppleAccount = road == SignInRoad::nativeApple && config_.bridge &&
                               config_.bridge->manager()->lastAppleSignInIsNewUser() == true;
  if (newAppleAccount) {
    config_.model->setStep(LoginFirstStep::consentConfirm);
    config_.model->clearErrorMessage();
    co_return;
  }
  routePostAuth();
}

void LoginFirstFlowView::routePostAuth() {
  advanceToPermissionsOrComplete();
}

void LoginFirstFlowView::advanceToPermissionsOrComplete() {
  // After completion no step change is made, so a late route cannot show permissions over a
  // finished flow.
  if (completed_) return;
  if (isTrusted()) {
    Analytics::track("onboarding_completed", {{"method", Value("login_first")}});
    complete();
    return;
  }
  config_.model->setStep(LoginFirstStep::permissions);
  config_.model->clearErrorMessage();
}

// --- The sign-in step ----------------------------------------------------------------------

voskary::VoskarySignInScreen LoginFirstFlowView::signInView() {
  std::weak_ptr<LoginFirstFlowView> weak = weak_from_this();
  std::optional<std::string> email;
  // While a sign-out runs the old account is already gone for the user.
  if (config_.bridge && !(config_.subscription && config_.subscription->isSigningOut())) {
    // The signed-in account's e-mail, shown on the screen when a session exists.
    if (auto session = config_.bridge->currentSession()) email = session->email;
  }
  // The brand's artwork, else the application's own icon.
  auto icon = BrandMark::nsImage();
  // Falls back to the application icon only when the brand artwork is missing.
  if (!icon) icon = platform::Application::shared().applicationIconImage();
  voskary::VoskarySignInScreen screen(
      std::move(icon), config_.appName, valueProp,
      voskary::VoskaryProviderButtonStyle::dark(config_.accent), signInPhase(),
      Constants::Identity::privacyURL(), Constants::Identity::termsURL(), std::move(email),
      [weak](ProviderHint provider) {
        if (auto self = weak.lock()) self->signIn(provider);
      },
      [weak] {
        if (auto self = weak.lock()) self->cancelSignIn();
      },
      [weak] {
        if (auto self = weak.lock()) self->retry();
      },
      [weak] {
        if (auto self = weak.lock()) self->signOutToSignIn();
      });
  // Passed on so the offline card can show that a retry happened.
  screen.offlineRetries = offlineRetries_;
  return screen;
}

LoginFirstFlowView::Phase LoginFirstFlowView::signInPhase() const {
  const auto& model = *config_.model;
  // Busy wins over offline, and offline over an error message: offline with a stored error shows
  // the offline card.
  if (model.isWorking()) return Phase::busy();
  if (!NetworkReachabilityService::shared().isOnline()) return Phase::offline();
  if (model.errorMessage()) return Phase::error(*model.errorMessage());
  return Phase::ready();
}

std::shared_ptr<Window> LoginFirstFlowView::anchorWindow() const {
  if (config_.hostWindow) {
    if (auto window = config_.hostWindow()) return window;
  }
  // Without a desktop there is no window; otherwise the key window, then the main window, then the
  // first of any windows.
  if (!env().desktop) return nullptr;
  auto& app = Application::shared();
  if (auto window = app.keyWindow()) return window;
  if (auto window = app.mainWindow()) return window;
  auto windows = app.windows();
  return windows.empty() ? nullptr : windows.front();
}

void LoginFirstFlowView::signIn(ProviderHint provider) {
  auto& model = *config_.model;
  // A second press while a sign-in runs is ignored.
  if (model.isWorking()) return;
  auto window = anchorWindow();
  if (!window) {
    // Nothing starts and `isWorking` stays false; the error shows on the screen.
    model.setErrorMessage(std::string(noWindowMessage));
    return;
  }
  model.clearErrorMessage();
  signInProvider_ = provider;
  // Set before spawning; the `Done` guard in `runSignIn` clears it.
  model.setWorking(true);
  spawn(runSignIn(weak_from_this(), config_.model, config_.subscription, config_.bridge, provider,
                  std::move(window)));
}

Task<void> LoginFirstFlowView::runSignIn(std::weak_ptr<LoginFirstFlowView> weak,
                                         std::shared_ptr<LoginFirstFlowModel> model,
                                         std::shared_ptr<SignInService> subscription,
                                         std::shared_ptr<VoskaryAccountBridge> bridge,
                                         ProviderHint provider, std::shared_ptr<Window> window) {
  // Whatever happens below, the sign-in is over for the model.
  struct Done {
    std::shared_ptr<LoginFirstFlowModel> model;
    // Destroyed with the coroutine frame on every exit, including `co_return` and exceptions, so
    // `isWorking` never stays true.
    ~Done() { model->setWorking(false); }
  } done{model};

  // A sign-out still revoking would delete the session this sign-in is about to store.
  if (subscription) {
    auto signOuts = subscription->signOutsFinished();
    co_await std::move(signOuts);
  }
  // A flow closed meanwhile starts nothing more.
  if (weak.expired()) co_return;

  if (provider == ProviderHint::apple && bridge) {
    Analytics::track("auth_started", appleProperties());
    std::exception_ptr failure;
    bool cancelled = false;
    try {
      auto appleSignIn = bridge->manager()->signInWithApple(window, std::nullopt);
      co_await std::move(appleSignIn);
    } catch (const voskary::VoskaryError& error) {
      // A cancel ends the sign-in without a failure event and without the browser route.
      if (error == voskary::VoskaryError::authorizationCancelled())
        cancelled = true;
      else
        failure = std::current_exception();
    } catch (const ProgrammingError&) {
      // Rethrown so a programming error is not treated as a failed sign-in that falls back to the
      // browser.
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (cancelled) co_return;
    if (!failure) {
      auto properties = appleProperties();
      // "is_new_user" is sent only when the manager knows it.
      if (auto isNew = bridge->manager()->lastAppleSignInIsNewUser())
        properties.emplace("is_new_user", Value(*isNew));
      Analytics::track("auth_completed", properties);
      auto self = weak.lock();
      if (!self) co_return;
      auto route = self->afterSignIn(ProviderHint::apple, SignInRoad::nativeApple);
      co_await std::move(route);
      co_return;
    }
    // Never raw error text: it can carry addresses, tokens or the user's name.
    std::string reason = "unknown";
    try {
      // Rethrown only to classify it; a non-standard exception stays "unknown".
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      reason = SignInService::analyticsErrorName(error);
    } catch (...) {
    }
    auto properties = appleProperties();
    properties.emplace("reason", Value(reason));
    Analytics::track("auth_failed", properties);
    // No browser sign-in on behalf of a flow whose window has closed.
    if (weak.expired()) co_return;
  }

  // Tasks are bound to locals before they are awaited: g++ 12 mishandles temporaries (and
  // conditional expressions) inside `co_await`.
  auto result = SignInService::SignInResult::failed("Service unavailable.");
  if (subscription) {
    auto browserSignIn = subscription->beginSignIn(window, provider);
    result = co_await std::move(browserSignIn);
  }
  auto self = weak.lock();
  if (!self) co_return;
  auto apply = self->handleShellSignInResult(result, provider);
  co_await std::move(apply);
}

Task<void> LoginFirstFlowView::handleShellSignInResult(SignInService::SignInResult result,
                                                       ProviderHint provider) {
  switch (result.kind) {
    case SignInService::SignInResult::Kind::success: {
      auto route = afterSignIn(provider, SignInRoad::browser);
      co_await std::move(route);
      break;
    }
    // Leaves the screen as it was; `Done` still clears `isWorking`.
    case SignInService::SignInResult::Kind::cancelled:
      break;
    case SignInService::SignInResult::Kind::failed:
      config_.model->setErrorMessage(result.message);
      break;
  }
}

void LoginFirstFlowView::cancelSignIn() {
  // The waiting sign-in task sees the cancel and clears `isWorking` itself.
  if (!config_.subscription) return;
  // Without a subscription or an attached bridge there is nothing to cancel.
  if (auto bridge = config_.subscription->attachedBridge()) bridge->manager()->cancelSignIn();
}

void LoginFirstFlowView::signInEnded(forms::FormHost& form) {
  // The button that started the sign-in keeps the focus. When the offline card has taken the
  // buttons' place meanwhile, its "Retry" takes the focus rather than nobody; when the focus was
  // on "Cancel sign-in", which goes with the sign-in, the button that started it takes it back.
  if (form.focused().empty() || config_.model->step() != LoginFirstStep::signIn) return;
  // Renders at once so the tree reflects the new phase before the lookup; focus that survived the
  // render is kept.
  form.renderNow();
  if (!form.focused().empty()) return;
  if (const auto* retry =
          form.find(forms::NodeKind::button, voskary::VoskarySignInScreen::retryTitle)) {
    form.focus(retry->identity());
    return;
  }
  if (!signInProvider_) return;
  if (const auto* started = form.find(forms::NodeKind::button, providerTitle(*signInProvider_)))
    form.focus(started->identity());
}

void LoginFirstFlowView::retry() {
  // Online: the cleared error reaches the model observer, which redraws to the ready phase.
  config_.model->clearErrorMessage();
  // Still offline: nothing else changes, so the card says so.
  if (NetworkReachabilityService::shared().isOnline()) return;
  // Offline: only this counter changes, so the host is redrawn by hand.
  ++offlineRetries_;
  if (auto host = host_.lock()) host->invalidate();
}

void LoginFirstFlowView::signOutToSignIn() {
  // `signInView` hides the e-mail while `isSigningOut` is true, and the redraw below applies that
  // at once.
  if (config_.subscription) config_.subscription->signOut();
  config_.model->setStep(LoginFirstStep::signIn);
  config_.model->clearErrorMessage();
  // The e-mail goes at once, not when the revocation ends.
  if (auto host = host_.lock()) host->invalidate();
}

}  // namespace flagrig
