/*
 * Sits between the app and the account manager. It keeps a lock-guarded mirror of the signed-in
 * account, updated from the manager's state changes after they are posted to the main loop; each
 * update posts `subscriptionDidChange`. Both sign-in paths wait for pending sign-outs and then run
 * through `trackedSignIn`, which emits the started and completed events. `beginSignIn` turns every
 * ordinary failure into a `SignInResult`, while `signIn` rethrows all failures except a cancel.
 * `signOut` clears the mirror at once and counts each in-flight sign-out; when the count returns
 * to zero, the waiting sign-ins resume. Static helpers turn errors into user sentences, log causes
 * and analytics names that contain no server text.
 */
#include "SignInService.h"

#include <charconv>

#include "Flagrig/Account/VoskaryAccountBridge.h"
#include "Flagrig/Analytics/Analytics.h"
#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/Log.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/HTTPSession.h"

namespace flagrig {

using voskary::VoskaryError;
using State = voskary::VoskaryAccountManager::State;

namespace {

// Reported as `auth_transport` on every auth event and in the sign-in log lines.
constexpr std::string_view kTransport = "system_browser";

// A function-local static, created on first use with thread-safe initialisation.
platform::SharedInstance<SignInService>& instance() {
  static platform::SharedInstance<SignInService> service;
  return service;
}

// Every value becomes a string `Value`; for a repeated key, `emplace` keeps the first entry.
platform::Value::Dictionary properties(
    std::initializer_list<std::pair<const char*, std::string>> entries) {
  platform::Value::Dictionary out;
  for (const auto& [key, value] : entries) out.emplace(key, platform::Value(value));
  return out;
}

// A server's error code as an analytics value: a short token, or "other" for anything that
// could carry text of the server's.
std::string codeToken(const std::optional<std::string>& code) {
  // Examples: no code gives "none"; "rate_limited" or "v2.x-1" pass unchanged; "bad code" (a
  // space), an empty code, or 65 characters give "other".
  if (!code) return "none";
  if (code->empty() || code->size() > 64) return "other";
  for (char c : *code) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!token) return "other";
  }
  return *code;
}

// The exception being handled, unless it is a broken precondition, which no path may swallow.
void rethrowProgrammingErrors(std::exception_ptr error) {
  // Precondition: `error` is non-null, since rethrowing a null pointer is undefined. Any exception
  // other than a `ProgrammingError` is caught and dropped, so the caller goes on to classify it.
  try {
    std::rethrow_exception(error);
  } catch (const platform::ProgrammingError&) {
    throw;
  } catch (...) {
  }
}

}  // namespace

SignInService& SignInService::shared() {
  return instance().get();
}

std::shared_ptr<SignInService> SignInService::sharedPointer() {
  return instance().pointer();
}

SignInService::SignInService() {
  // Runs on every construction, so the old keys are gone before any sign-in state is read.
  clearLegacyDefaults();
  // Ephemeral, so this session keeps no persistent cookies or cache.
  auto configuration = platform::URLSessionConfiguration::ephemeral();
  configuration.timeoutIntervalForRequest = 15;
  configuration.timeoutIntervalForResource = 20;
  urlSession_ = platform::env().httpSession->makeSession(configuration);
}

void SignInService::clearLegacyDefaults() {
  auto& defaults = *platform::env().defaults;
  for (auto key : legacyDefaultsKeys) defaults.removeObject(key);
}

// --- The mirror ----------------------------------------------------------------------------

bool SignInService::isSignedIn() const {
  // Taken on every read, because analytics reads the mirror from its own queue.
  std::lock_guard guard(mutex_);
  return isSignedIn_;
}

std::optional<std::string> SignInService::voskaryAccountID() const {
  std::lock_guard guard(mutex_);
  return voskaryAccountID_;
}

std::optional<std::string> SignInService::accountEmail() const {
  std::lock_guard guard(mutex_);
  return accountEmail_;
}

SignInState::Snapshot SignInService::snapshot() const {
  std::lock_guard guard(mutex_);
  // Both fields are read under one lock, so the pair always belongs to the same transition.
  return {isSignedIn_, voskaryAccountID_};
}

std::shared_ptr<VoskaryAccountBridge> SignInService::bridge() const {
  std::lock_guard guard(mutex_);
  // Null once the bridge is destroyed, which each caller treats as "unavailable".
  return bridge_.lock();
}

// The fields change inside the scoped lock, but the notification is posted after it is released.
// Observers that read the mirror would otherwise deadlock on the non-recursive mutex. The
// notification is posted even when nothing changed.
void SignInService::mirrorSignedIn(std::string accountID, std::string email) {
  {
    std::lock_guard guard(mutex_);
    isSignedIn_ = true;
    voskaryAccountID_ = std::move(accountID);
    accountEmail_ = std::move(email);
  }
  platform::env().notificationCenter->post(std::string(subscriptionDidChange), this);
}

void SignInService::clearMirror() {
  {
    std::lock_guard guard(mutex_);
    isSignedIn_ = false;
    voskaryAccountID_.reset();
    accountEmail_.reset();
  }
  platform::env().notificationCenter->post(std::string(subscriptionDidChange), this);
}

void SignInService::attach(const std::shared_ptr<VoskaryAccountBridge>& bridge) {
  {
    std::lock_guard guard(mutex_);
    bridge_ = bridge;
  }
  // The service is installed as the sign-in state before the subscription exists, so early readers
  // see an empty mirror.
  SignInState::install(shared_from_this());
  std::weak_ptr<SignInService> weak = weak_from_this();
  // The handler may run on any thread; the mirror changes only on the main queue, in the
  // order of the transitions. A sign-in's last transition is posted before the sign-in's
  // caller resumes there, so the caller reads the new account.
  auto subscription = bridge->manager()->onStateChange([weak](const State& state) {
    platform::env().mainLoop->post([weak, state] {
      // A transition that arrives after the service is destroyed is dropped.
      if (auto self = weak.lock()) self->applyManagerState(state);
    });
  });
  // Released outside the lock: cancelling takes the manager's lock.
  std::swap(managerStateSubscription_, subscription);
}

void SignInService::applyManagerState(const State& state) {
  // Any state that is neither signed in nor signed out leaves the mirror as it is.
  if (const auto* signedIn = state.as<State::SignedIn>()) {
    mirrorSignedIn(signedIn->account.voskaryAccountId.raw, signedIn->account.emailPrimary);
  } else if (state.as<State::SignedOut>()) {
    clearMirror();
  }
}

// --- Sign-in and sign-out ------------------------------------------------------------------

platform::Task<voskary::VoskaryAccount> SignInService::runSignIn(
    std::shared_ptr<VoskaryAccountBridge> bridge, std::shared_ptr<platform::Window> window,
    std::optional<ProviderHint> provider) {
  // The test hook replaces the manager call entirely, and `bridge` is then unused.
  if (signInCallForTesting_) return signInCallForTesting_(std::move(window), provider);
  return bridge->manager()->signIn(std::move(window), provider, std::nullopt);
}

platform::Task<std::exception_ptr> SignInService::trackedSignIn(
    std::shared_ptr<VoskaryAccountBridge> bridge, std::shared_ptr<platform::Window> window,
    std::optional<ProviderHint> provider, std::string source, std::string completedLogLine) {
  // Keeps the service alive across the suspension, since `this` alone would not.
  auto self = shared_from_this();
  const std::string providerName = providerText(provider);
  // Captures by reference; this is sound because the lambda is called only inside this frame,
  // where `source` and `providerName` live.
  auto track = [&](std::string_view event) {
    Analytics::track(event, properties({{"source", source},
                                        {"auth_transport", std::string(kTransport)},
                                        {"provider_hint", providerName}}));
  };
  track("auth_started");
  // The error is kept as a value rather than rethrown, so callers classify it themselves.
  // Identification, the log line and "auth_completed" happen only on success.
  std::exception_ptr failure;
  try {
    co_await self->runSignIn(std::move(bridge), std::move(window), provider);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return failure;
  // Depends on the ordering described at `attach`: the last transition is posted before this
  // resumes, so the mirror already holds the new ID.
  if (auto id = self->voskaryAccountID()) Analytics::identify(*id);
  if (!completedLogLine.empty()) {
    DiagnosticLogBuffer::shared().add("info", "auth", completedLogLine);
  }
  track("auth_completed");
  co_return nullptr;
}

std::string SignInService::providerText(std::optional<ProviderHint> provider) {
  // "none" when no provider is hinted.
  return provider ? std::string(voskary::OAuthDriver::rawValue(*provider)) : "none";
}

platform::Task<SignInService::SignInResult> SignInService::beginSignIn(
    std::shared_ptr<platform::Window> window, std::optional<ProviderHint> provider) {
  auto self = shared_from_this();
  // The wait comes after moving to the main thread, because the sign-out counter and its waiters
  // are main-thread-only.
  co_await platform::resumeOnMain();
  co_await self->signOutsFinished();
  auto bridge = self->bridge();
  // A missing bridge is reported as a failed result and never thrown.
  if (!bridge) co_return SignInResult::failed("Service unavailable.");
  const std::string providerName = providerText(provider);
  std::exception_ptr failure = co_await self->trackedSignIn(
      bridge, std::move(window), provider, "onboarding",
      "Sign-in completed at step=login_first provider=" + providerName +
          " transport=" + std::string(kTransport));
  if (!failure) co_return SignInResult::success();
  // Broken preconditions escape this coroutine, and every other exception becomes a result.
  rethrowProgrammingErrors(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const VoskaryError& error) {
    // A cancel is logged as info, not error. Its event carries only "cancelled" and the transport,
    // without the provider hint.
    if (error == VoskaryError::authorizationCancelled()) {
      DiagnosticLogBuffer::shared().add(
          "info", "auth", "Sign-in cancelled by user at step=login_first provider=" + providerName);
      Analytics::track("auth_failed", properties({{"error", "cancelled"},
                                                  {"auth_transport", std::string(kTransport)}}));
      co_return SignInResult::cancelled();
    }
    // The cause comes from `authErrorCode`; for example, a server status of 503 with code "x" logs
    // "cause=server_error(503,x)".
    Log::error("auth",
               "Sign-in failed at step=login_first provider=" + providerName +
                   " cause=" + authErrorCode(error),
               &error);
    Analytics::track("auth_failed", properties({{"error", analyticsErrorName(error)},
                                                {"auth_transport", std::string(kTransport)}}));
    co_return SignInResult::failed(friendlyError(error));
  } catch (const std::exception& error) {
    // A plain exception has no classified cause, so the log says "unexpected" and attaches the
    // error itself.
    Log::error("auth",
               "Sign-in failed at step=login_first provider=" + providerName + " cause=unexpected",
               &error);
    Analytics::track("auth_failed", properties({{"error", analyticsErrorName(error)},
                                                {"auth_transport", std::string(kTransport)}}));
    // The error's own text, which may be a server's: shown as the log shows it, so that its
    // bidirectional controls cannot reorder what the sign-in screen says.
    const auto* platformError = dynamic_cast<const platform::Error*>(&error);
    co_return SignInResult::failed(platform::UnicodeText::escapedOnOneLine(
        platformError ? platformError->description() : std::string(error.what())));
  } catch (...) {
    // The thrown object is not a `std::exception`, so there is neither a name nor a message to
    // report.
    Log::error("auth",
               "Sign-in failed at step=login_first provider=" + providerName + " cause=unexpected");
    Analytics::track("auth_failed", properties({{"error", "unknown"},
                                                {"auth_transport", std::string(kTransport)}}));
    co_return SignInResult::failed("Something went wrong. Try again.");
  }
}

// Errors here are thrown to the caller, unlike in `beginSignIn`.
platform::Task<void> SignInService::signIn(std::optional<ProviderHint> provider) {
  auto self = shared_from_this();
  co_await platform::resumeOnMain();
  co_await self->signOutsFinished();
  std::shared_ptr<platform::Window> window;
  // A window is looked for only on the desktop, in order: the key window, then the main window,
  // then the first window. Elsewhere, `window` stays null and the call throws `unavailable`.
  if (platform::env().desktop) {
    auto& application = platform::Application::shared();
    window = application.keyWindow();
    if (!window) window = application.mainWindow();
    if (!window) {
      auto windows = application.windows();
      if (!windows.empty()) window = windows.front();
    }
  }
  if (!window) throw SubscriptionError::unavailable();
  auto bridge = self->bridge();
  if (!bridge) throw SubscriptionError::unavailable();
  const std::string providerName = providerText(provider);
  std::exception_ptr failure =
      co_await self->trackedSignIn(bridge, std::move(window), provider, "sign_in", {});
  if (!failure) co_return;
  rethrowProgrammingErrors(failure);
  // Stays "unknown" for a thrown object that is not a `std::exception`.
  std::string errorName = "unknown";
  try {
    std::rethrow_exception(failure);
  } catch (const VoskaryError& error) {
    // A cancel is named "cancelled" so the check below can recognise it.
    errorName =
        error == VoskaryError::authorizationCancelled() ? "cancelled" : analyticsErrorName(error);
  } catch (const std::exception& error) {
    errorName = analyticsErrorName(error);
  } catch (...) {
  }
  Analytics::track("auth_failed", properties({{"error", errorName},
                                              {"auth_transport", std::string(kTransport)},
                                              {"provider_hint", providerName}}));
  // A cancel is not an error to the settings window.
  if (errorName == "cancelled") co_return;
  // The original exception, not a translated one, reaches the settings window.
  std::rethrow_exception(failure);
}

void SignInService::signOut() {
  // Takes a weak pointer, so a pending sign-out never keeps the service alive.
  auto work = [](std::weak_ptr<SignInService> weak) -> platform::Task<void> {
    // Ends this sign-out's count however the task leaves, and lets waiting sign-ins go.
    struct InFlight {
      std::weak_ptr<SignInService> service;
      ~InFlight() {
        auto self = service.lock();
        // Each finishing sign-out decrements the count, but only the one that brings it to zero
        // resumes the waiters. For example, with two in flight, the first leaves 1 and wakes no
        // one, and the second leaves 0 and wakes all. The waiters are moved out and the member is
        // cleared, so a waiter that registers again while being resumed lands in a fresh list.
        if (!self || --self->signOutsInFlight_ > 0) return;
        auto waiters = std::move(self->signOutWaiters_);
        self->signOutWaiters_.clear();
        for (const auto& waiter : waiters) waiter.resume();
      }
    } inFlight{weak};
    std::shared_ptr<VoskaryAccountBridge> bridge;
    // The bridge is looked up when the task runs, not when `signOut` was called.
    if (auto self = weak.lock()) bridge = self->bridge();
    if (bridge) {
      std::exception_ptr failure;
      try {
        co_await bridge->manager()->signOut();
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        // Broken preconditions escape the task; any other failure is only warned about.
        rethrowProgrammingErrors(failure);
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          Log::warn("auth", "signOut failed \u2014 continuing with local clear", &error);
        } catch (...) {
          Log::warn("auth", "signOut failed \u2014 continuing with local clear");
        }
      }
    }
    // Signing out never fails here: the local clear happens whatever the manager did.
    if (auto self = weak.lock()) self->clearMirror();
  };
  // Cleared at once, not only once the manager is done: whatever opens next (the first-run
  // flow after the settings' "Sign out") must not show the account that is going away.
  clearMirror();
  // Counted before spawning, so a sign-in that starts immediately still waits. The decrement also
  // never runs before this increment, even if the task runs eagerly.
  ++signOutsInFlight_;
  platform::spawn(work(weak_from_this()));
}

// The count is rechecked after each wake-up, because a new sign-out may start between the resume
// and this check. When nothing is in flight, the call returns without suspending.
platform::Task<void> SignInService::signOutsFinished() {
  auto self = shared_from_this();
  co_await platform::resumeOnMain();
  while (self->signOutsInFlight_ > 0) {
    auto wait = [self](platform::Continuation<void> resume) {
      self->signOutWaiters_.push_back(std::move(resume));
    };
    co_await platform::withContinuation<void>(std::move(wait));
  }
}

// --- Authorized requests -------------------------------------------------------------------

std::map<std::string, std::string> SignInService::authorizationHeaders() const {
  // Built from the bridge's current session, not from the mirror; the map is empty without a
  // bridge or a session.
  auto bridge = this->bridge();
  if (!bridge) return {};
  auto session = bridge->currentSession();
  if (!session) return {};
  return {{"Authorization", "Bearer " + session->sessionToken},
          {"X-Voskary-Account-Id", session->accountID},
          {"X-Voskary-App", std::string(VoskaryAccountBridge::appSlug)},
          {"X-Voskary-Platform", "macos"}};
}

// The token comes from the caller, and the request timeout is set to 60 seconds. The account
// header is added only while the mirror holds an ID.
platform::HTTPRequest SignInService::authorizedRequest(const platform::URL& url,
                                                       const std::string& sessionToken) const {
  platform::HTTPRequest request(url);
  request.timeoutInterval = 60;
  request.setValue("Bearer " + sessionToken, "Authorization");
  if (auto id = voskaryAccountID()) request.setValue(*id, "X-Voskary-Account-Id");
  request.setValue(VoskaryAccountBridge::appSlug, "X-Voskary-App");
  request.setValue("macos", "X-Voskary-Platform");
  return request;
}

// --- Texts ---------------------------------------------------------------------------------

std::string SignInService::friendlyError(const std::exception& error) {
  // Anything that is neither a Voskary nor a subscription error gets the generic sentence. The
  // text of such an error never reaches the user here.
  if (const auto* voskary = dynamic_cast<const VoskaryError*>(&error)) {
    switch (voskary->kind()) {
      case VoskaryError::Kind::serverError:
        return "Something went wrong on our end. Try again in a minute.";
      case VoskaryError::Kind::notSignedIn:
        return "You need to sign in first.";
      case VoskaryError::Kind::sessionExpired:
        return "Your session expired. Sign in again.";
      case VoskaryError::Kind::networkUnavailable:
        return "No internet connection. Try again when you're online.";
      case VoskaryError::Kind::authorizationCancelled:
        return "Sign-in was cancelled. Try again.";
      case VoskaryError::Kind::clientKilled:
      case VoskaryError::Kind::requiresUpgrade:
        // The service no longer takes this version: trying again cannot help.
        return "This version of Flagrig must be updated to sign in.";
      default:
        // Malformed responses, authorization failures and keychain failures share this sentence.
        return "Sign-in failed. Try again.";
    }
  }
  if (const auto* subscription = dynamic_cast<const SubscriptionError*>(&error))
    return subscription->description();
  return "Something went wrong. Try again.";
}

std::string SignInService::authErrorCode(const VoskaryError& error) {
  switch (error.kind()) {
    case VoskaryError::Kind::serverError: {
      // The server error's code is used as given, with "none" when absent. This string goes only
      // to the log, not to analytics.
      const auto* server = error.as<VoskaryError::ServerError>();
      return "server_error(" + std::to_string(server->status) + "," +
             server->code.value_or("none") + ")";
    }
    case VoskaryError::Kind::malformedResponse:
      return "malformed_response";
    case VoskaryError::Kind::authorizationFailed:
      return "authorization_failed";
    case VoskaryError::Kind::keychainFailure:
      return "keychain_failure";
    case VoskaryError::Kind::notSignedIn:
      return "not_signed_in";
    case VoskaryError::Kind::sessionExpired:
      return "session_expired";
    case VoskaryError::Kind::networkUnavailable:
      return "network_unavailable";
    case VoskaryError::Kind::authorizationCancelled:
      return "cancelled";
    default:
      return "auth_failed";
  }
}

// For example, a server error with status 500 and code "bad code" gives the case name followed by
// "(status: 500, code: other)". A keychain failure carries only its status.
std::string SignInService::analyticsErrorName(const std::exception& error) {
  if (const auto* voskary = dynamic_cast<const VoskaryError*>(&error)) {
    std::string name(voskary->caseName());
    if (const auto* server = voskary->as<VoskaryError::ServerError>())
      return name + "(status: " + std::to_string(server->status) +
             ", code: " + codeToken(server->code) + ")";
    if (const auto* keychain = voskary->as<VoskaryError::KeychainFailure>())
      return name + "(status: " + std::to_string(keychain->status) + ")";
    return name;
  }
  if (const auto* subscription = dynamic_cast<const SubscriptionError*>(&error)) {
    if (auto status = subscription->status())
      return subscription->caseName() + "(status: " + std::to_string(*status) + ")";
    return subscription->caseName();
  }
  // Another component's error: its domain and number only, never its message.
  return platform::bridgedDomain(error) + "(code: " + std::to_string(platform::bridgedCode(error)) +
         ")";
}

// Returns empty when the body is not valid JSON or not an object. Keys are tried in order, and a
// key whose value is neither text nor a number is skipped. For example, {"reason": true, "error":
// 5} gives "5".
std::optional<std::string> SignInService::responseReason(std::span<const std::uint8_t> body) {
  platform::JSON json;
  try {
    json = platform::JSONSerialization::parse(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  } catch (const platform::Error&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  for (const char* key : {"reason", "error", "message"}) {
    auto found = json.find(key);
    if (found == json.end()) continue;
    if (found->is_string()) return found->get<std::string>();
    // The unsigned test runs before the signed one, so a value above the signed range keeps its
    // digits.
    if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
    if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
    if (found->is_number_float()) {
      char buffer[64];
      // Shortest round-trip form, so 1.5 becomes "1.5". A conversion that fails falls through to
      // the next key.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, found->get<double>());
      if (ec == std::errc()) return std::string(buffer, end);
    }
  }
  return std::nullopt;
}

}  // namespace flagrig
