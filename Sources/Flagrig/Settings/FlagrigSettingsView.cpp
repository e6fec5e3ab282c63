/*
 * Builds the settings form from fresh reads of the sign-in service, login item, permissions gate,
 * updater and preferences on every render, and writes each toggle or button straight back to where
 * that value lives. host() makes the FormHost once; its render closure calls body() through a weak
 * pointer and it carries the redraw triggers: the subscription and app-activation notifications,
 * the updater's signal and a list of preference keys. body() stacks seven section builders in a
 * scroll view and attaches the reset confirmation dialog. Each action ends in changed(), which
 * only invalidates the host, so nothing redraws before host() has run. Sign-in and reset run as
 * spawned tasks.
 */
#include "Flagrig/Settings/FlagrigSettingsView.h"

#include "Flagrig/Account/SignInService.h"
#include "Flagrig/Analytics/Analytics.h"
#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/DiagnosticUploader.h"
#include "Flagrig/Diagnostics/Log.h"
#include "Flagrig/Onboarding/PermissionsGate.h"
#include "Flagrig/Settings/DiagnosticReportButton.h"
#include "Flagrig/Settings/ResetService.h"
#include "Flagrig/Settings/TagEditorHost.h"
#include "Flagrig/Settings/UpdaterService.h"
#include "Flagrig/Shell/AppDelegate.h"
#include "Flagrig/Shell/AppScreens.h"
#include "Flagrig/Shell/Constants.h"
#include "Flagrig/Shell/ServiceAddresses.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/LoginItem.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormMetrics.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Task.h"
#include "Platform/Foundation/UserDefaults.h"
#include "VoskaryAccount/SignIn/VoskaryProviderButtons.h"
#include "VoskaryAccount/Telemetry/ErrorTelemetryConsent.h"

namespace flagrig {

using namespace platform;
using platform::forms::Button;
using platform::forms::ButtonRole;
using platform::forms::ColorScheme;
using platform::forms::EdgeInsets;
using platform::forms::Form;
using platform::forms::FormHost;
using platform::forms::FormMetrics;
using platform::forms::HStack;
using platform::forms::LabeledContent;
using platform::forms::Link;
using platform::forms::Node;
using platform::forms::Presentation;
using platform::forms::ScrollView;
using platform::forms::Section;
using platform::forms::Spacer;
using platform::forms::Symbol;
using platform::forms::Text;
using platform::forms::Toggle;
using platform::forms::Truncation;
using platform::forms::VerticalAlignment;

namespace {

Font captionFont() {
  return Font::systemFont(10);
}
Font calloutFont() {
  return Font::systemFont(12);
}

// Small secondary-coloured text, used for the explanatory lines under toggles and for the
// updater's status and disabled notes.
Node caption(std::string_view text) {
  return Text(std::string(text)).font(captionFont()).foreground(Color::secondaryLabel());
}

// Held as a plain reference and read on every render; its change signal redraws the form.
UpdaterService& updater() {
  return UpdaterService::shared();
}

// Drops the request when no environment is installed or it has no desktop, so a link press outside
// a full app run opens nothing.
void openLink(const URL& url) {
  if (hasEnvironment() && env().desktop) env().desktop->workspace().openLink(url);
}

}  // namespace

Color FlagrigSettingsView::accent() {
  return Color::sRGB(0.851, 0.467, 0.024, 1);
}

// Built with new because the constructor is private and make_shared cannot reach it; the view must
// live in a shared_ptr, since host(), body() and the actions all rely on weak_from_this and
// shared_from_this.
std::shared_ptr<FlagrigSettingsView> FlagrigSettingsView::make() {
  return std::shared_ptr<FlagrigSettingsView>(new FlagrigSettingsView());
}

// Binds the reference to the shared sign-in service for the view's whole life; every account read
// and the sign-in task go through it.
FlagrigSettingsView::FlagrigSettingsView() : subscription_(SignInService::shared()) {}

FlagrigSettingsView::~FlagrigSettingsView() {
  // The observers were registered through env(), so without an environment there is no center to
  // remove them from.
  if (!hasEnvironment()) return;
  for (auto token : observers_) env().notificationCenter->removeObserver(token);
}

const std::shared_ptr<FormHost>& FlagrigSettingsView::host() {
  // Made once: later calls return the same host, and its triggers are never installed a second
  // time.
  if (host_) return host_;
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  // The render closure holds only a weak pointer: the view owns host_, so a strong capture would
  // keep both alive forever; once the view is gone, renders produce an empty form.
  host_ = FormHost::make([weak](FormHost& form) {
    auto self = weak.lock();
    return self ? self->body(form) : Form({});
  });
  auto& center = *env().notificationCenter;
  observers_.push_back(center.addObserver(std::string(SignInService::subscriptionDidChange),
                                          nullptr, nullptr, [weak](const Notification&) {
                                            if (auto self = weak.lock()) {
                                              // The account counter rises on every subscription
                                              // change and can be read through accountTick(); the
                                              // redraw then re-reads the sign-in state.
                                              ++self->accountTick_;
                                              self->changed();
                                            }
                                          }));
  observers_.push_back(center.addObserver(
      std::string(Application::didBecomeActiveNotification), nullptr, nullptr,
      [weak](const Notification&) {
        if (auto self = weak.lock()) {
          // Permissions may have been granted in the system's settings while the app was in the
          // background; the redraw makes generalSection re-ask the gate.
          ++self->permissionTick_;
          // Verbose logging may have ended by itself while the window stayed open.
          self->verboseDiagnosticsEnabled_ = DiagnosticLogBuffer::isVerboseEnabledAfterExpiry();
          self->changed();
        }
      }));
  // A failed check, or a change of "can check", shows while the window is open.
  host_->redrawOnNotification(std::string(UpdaterService::didChangeNotification));
  // Changes to these keys made anywhere else, including by the consent and uploader code, redraw
  // the form, since the toggles read them on each render.
  for (std::string_view key : {betaUpdatesKey, analyticsDisabledKey, DiagnosticUploader::enabledKey,
                               voskary::ErrorTelemetryConsent::Keys::enabled,
                               voskary::ErrorTelemetryConsent::Keys::optOutShown,
                               voskary::ErrorTelemetryConsent::Keys::euOptInShown})
    host_->redrawOnDefaultsKey(std::string(key));
  return host_;
}

void FlagrigSettingsView::changed() {
  // Before host() has made the host, there is nothing to invalidate and the call does nothing.
  if (host_) host_->invalidate();
}

void FlagrigSettingsView::disappear() {
  // Closing only hides the window: a recorder left running would take the next key typed
  // anywhere in the app.
  if (host_) TagEditorHost::cancelRecording(*host_);
  // The reset confirmation ends with its window, unanswered: shown again by itself at the next
  // opening, a press there would reset what nobody asked to reset.
  showResetConfirm_ = false;
  // The redraw takes the dialog away at once, since the binding now reads false.
  changed();
}

void FlagrigSettingsView::appear() {
  verboseDiagnosticsEnabled_ = DiagnosticLogBuffer::isVerboseEnabledAfterExpiry();
  changed();
}

// --- The form ------------------------------------------------------------------------------

Node FlagrigSettingsView::body(FormHost& form) {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  // The dialog shows only while the flag is set and the window is on screen, so a hidden window
  // keeps it back. The setter ignores writes equal to the current flag, so echoes from the dialog
  // schedule no extra render.
  platform::forms::Binding<bool> resetShown(
      [weak] {
        auto self = weak.lock();
        return self && self->showResetConfirm_ && self->isOnScreen();
      },
      [weak](const bool& shown) {
        auto self = weak.lock();
        if (!self || self->showResetConfirm_ == shown) return;
        self->showResetConfirm_ = shown;
        self->changed();
      });
  // Pushed in the order of sectionTitles, indices 0 to 6, which each builder uses for its header.
  std::vector<Node> sections;
  sections.push_back(accountSection());
  sections.push_back(generalSection());
  sections.push_back(tagsSection(form));
  sections.push_back(updatesSection());
  sections.push_back(helpSection());
  sections.push_back(aboutSection());
  sections.push_back(advancedSection());
  // The form is taller than its window: it scrolls inside it.
  return ScrollView(Form(std::move(sections))
                        .key("form")
                        .frame({.minWidth = minimumWidth, .minHeight = minimumHeight}))
      .key("settings")
      .confirmationDialog(resetShown, std::string(resetDialogTitle),
                          std::string(resetDialogMessage),
                          {platform::forms::destructive(std::string(resetTitle),
                                                        [weak] {
                                                          // The view may be gone by the time the dialog's
                                                          // button fires; then the press does nothing.
                                                          if (auto self = weak.lock())
                                                            self->confirmReset();
                                                        }),
                           platform::forms::cancel(std::string(cancelTitle))})
      .colorScheme(ColorScheme::dark)
      .accentColor(accent());
}

// Every such row opens the same account page whatever its title; the title also serves as the
// row's key, which keeps the three rows distinct.
Node FlagrigSettingsView::accountLink(std::string_view title) {
  std::vector<Node> label;
  label.push_back(Text(std::string(title)));
  label.push_back(Spacer());
  label.push_back(Symbol("arrow.up.right.square")
                      .font(Font::systemFont(11, FontWeight::semibold))
                      .foreground(Color::secondaryLabel()));
  std::vector<Node> row;
  row.push_back(HStack(std::move(label)).spacing(6).alignment(VerticalAlignment::center));
  return Button(std::move(row), [] { openLink(accountPageURL()); }).key(std::string(title));
}

Node FlagrigSettingsView::accountSection() {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  std::vector<Node> rows;
  // Read once so that the rows above and below the status line agree within a single render.
  const bool signedIn = subscription_.isSignedIn();
  if (signedIn) {
    auto email = subscription_.accountEmail();
    // A missing or empty address shows the generic account name instead of a blank label.
    std::string shown = email && !email->empty() ? *email : std::string(accountFallback);
    // A long address keeps to one line beside its label, shortened in the middle.
    rows.push_back(LabeledContent(std::string(accountLabel),
                                  Text(shown).lineLimit(1).truncation(Truncation::middle))
                       .key("account"));
    rows.push_back(Button(std::string(signOutTitle), [weak] {
                     if (auto self = weak.lock()) self->signOut();
                   }).role(ButtonRole::destructive));
  } else {
    // The provider buttons receive isWorking_, and each press goes through startSignIn, which
    // ignores presses while a sign-in is running.
    voskary::VoskaryProviderButtons buttons(voskary::VoskaryProviderButtonStyle::dark(accent()),
                                            isWorking_, nullptr, [weak](ProviderHint provider) {
                                              if (auto self = weak.lock())
                                                self->startSignIn(provider);
                                            });
    // A little more room above and below; across, the section's inset like the rows below.
    rows.push_back(
        buttons.body()
            .key("providers")
            .rowInsets(EdgeInsets{4, FormMetrics::sectionInset, 4, FormMetrics::sectionInset}));
  }
  // Shown whether signed in or not: it carries the "opening your browser" note while working and
  // the friendly failure text afterwards.
  if (statusMessage_) {
    rows.push_back(Text(*statusMessage_)
                       .key("status")
                       .font(captionFont())
                       .foreground(Color::secondaryLabel()));
  }
  if (signedIn) {
    rows.push_back(accountLink(manageDevicesTitle));
    rows.push_back(accountLink(exportDataTitle));
    rows.push_back(accountLink(deleteAccountTitle));
  }
  return Section(std::string(sectionTitles[0]), std::move(rows)).key("account");
}

Node FlagrigSettingsView::generalSection() {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  std::vector<Node> rows;
  // Off when the environment has no login item, and the toggle still calls setLaunchAtLogin, which
  // then only redraws.
  const bool launches = env().loginItem && env().loginItem->status() == LoginItem::Status::enabled;
  rows.push_back(Toggle(std::string(launchAtLoginTitle), launches, [weak](bool on) {
    if (auto self = weak.lock()) self->setLaunchAtLogin(on);
  }));
  // The preference stores the opposite of the toggle, so true in analyticsDisabledKey shows "Share
  // product analytics" off.
  const bool shared = !env().defaults->boolForKey(analyticsDisabledKey);
  rows.push_back(Toggle(std::string(shareAnalyticsTitle), shared, [weak](bool on) {
    if (auto self = weak.lock()) self->setAnalyticsShared(on);
  }));

  // A granted permission shows a green label and no button; a missing one shows the grey "needed"
  // label and a Grant Access button that runs the given action.
  auto permissionRow = [](std::string key, bool granted, std::string_view grantedLabel,
                          std::string_view neededLabel, std::function<void()> action) {
    std::vector<Node> items;
    items.push_back(Text(std::string(granted ? grantedLabel : neededLabel))
                        .font(calloutFont())
                        .foreground(granted ? Color::systemGreen() : Color::secondaryLabel()));
    items.push_back(Spacer());
    if (!granted) items.push_back(Button(std::string(grantAccessTitle), std::move(action)));
    return HStack(std::move(items)).key(std::move(key)).alignment(VerticalAlignment::center);
  };
  // The gate's own open action: the request, then the permission's pane (each address in
  // turn, the settings root last).
  using Permission = PermissionsGate::Permission;
  rows.push_back(permissionRow("screenRecording",
                               PermissionsGate::isGranted(Permission::screenRecording),
                               screenRecordingGranted, screenRecordingNeeded,
                               [] { PermissionsGate::openSettings(Permission::screenRecording); }));
  rows.push_back(permissionRow(
      "accessibility", PermissionsGate::isGranted(Permission::accessibility), accessibilityGranted,
      accessibilityNeeded, [] { PermissionsGate::openSettings(Permission::accessibility); }));
  return Section(std::string(sectionTitles[1]), std::move(rows)).key("general");
}

Node FlagrigSettingsView::tagsSection(FormHost& form) {
  std::vector<Node> rows;
  // The editor's row takes the form itself; its height lives in a form cell that
  // tagsEditorHeight() reads back.
  rows.push_back(TagEditorHost::row(form).key("tagEditor"));
  return Section(std::string(sectionTitles[2]), std::move(rows)).key("tags");
}

Node FlagrigSettingsView::updatesSection() {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  auto& updates = updater();
  // Read once: when checking is not possible, the check button and the beta toggle are both
  // disabled and the "disabled in this build" note appears.
  const bool canCheck = updates.canCheckForUpdates();
  std::vector<Node> rows;
  rows.push_back(Button(std::string(checkForUpdatesTitle), [] {
                   updater().checkForUpdates();
                 }).disabled(!canCheck));
  // The updater's latest status, such as a failed check, appears under the button only while it
  // has one.
  if (const auto& status = updates.statusMessage())
    rows.push_back(caption(*status).key("updateStatus"));
  if (!canCheck) rows.push_back(caption(updatesDisabledText).key("updatesDisabled"));
  rows.push_back(Toggle(std::string(betaUpdatesTitle), env().defaults->boolForKey(betaUpdatesKey),
                        [weak](bool on) {
                          if (auto self = weak.lock()) self->setBetaUpdates(on);
                        })
                     .disabled(!canCheck));
  rows.push_back(caption(betaCaption));
  return Section(std::string(sectionTitles[3]), std::move(rows)).key("updates");
}

Node FlagrigSettingsView::helpSection() {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  std::vector<Node> rows;
  if (subscription_.isSignedIn()) {
    // Each appearance of the button starts from its initial state.
    if (!reportButton_) {
      // Kept across renders, because body() builds every node anew and a button made per render
      // would lose its sending state and result; its change callback reaches the view weakly.
      reportButton_ = std::make_shared<DiagnosticReportButton>([weak] {
        if (auto self = weak.lock()) self->changed();
      });
    }
    // Passing isOnScreen lets the button hold its result alert back while the window is hidden,
    // without dropping the result.
    rows.push_back(reportButton_->body(isOnScreen()));
  } else {
    // Signing out drops the button, so the next signed-in render makes a fresh one with no old
    // code or error.
    reportButton_.reset();
    rows.push_back(Text(std::string(signInToReportText))
                       .key("signInToReport")
                       .font(captionFont())
                       .foreground(Color::secondaryLabel()));
  }
  rows.push_back(Toggle(std::string(errorReportsTitle), voskary::ErrorTelemetryConsent::isEnabled(),
                        [weak](bool on) {
                          if (auto self = weak.lock()) self->setErrorReports(on);
                        }));
  rows.push_back(caption(errorReportsCaption));
  rows.push_back(Toggle(std::string(diagnosticsTitle), DiagnosticUploader::isDiagnosticsEnabled(),
                        [weak](bool on) {
                          if (auto self = weak.lock()) self->setDiagnosticsEnabled(on);
                        }));
  rows.push_back(caption(diagnosticsCaption));
  // Reads the cached flag, not the log buffer; appear() and the app becoming active refresh it,
  // since verbose logging can switch itself off after its time.
  rows.push_back(Toggle(std::string(verboseTitle), verboseDiagnosticsEnabled_, [weak](bool on) {
    if (auto self = weak.lock()) self->setVerboseDiagnostics(on);
  }));
  rows.push_back(caption(verboseCaption));
  rows.push_back(Link(std::string(documentationTitle), documentationURL()));
  rows.push_back(Link(std::string(supportTitle), supportURL()));
  rows.push_back(Link(std::string(reportIssueTitle), reportIssueURL()));
  // Privacy and terms come from the app's identity constants; the other links are built on the
  // active website address.
  rows.push_back(Link(std::string(privacyTitle), Constants::Identity::privacyURL()));
  rows.push_back(Link(std::string(termsTitle), Constants::Identity::termsURL()));
  return Section(std::string(sectionTitles[4]), std::move(rows)).key("help");
}

Node FlagrigSettingsView::aboutSection() {
  std::vector<Node> rows;
  rows.push_back(LabeledContent(std::string(versionLabel), Text(versionText())).key("version"));
  rows.push_back(Text(std::string(publisherName))
                     .key("publisher")
                     .font(captionFont())
                     .foreground(Color::secondaryLabel()));
  return Section(std::string(sectionTitles[5]), std::move(rows)).key("about");
}

Node FlagrigSettingsView::advancedSection() {
  std::weak_ptr<FlagrigSettingsView> weak = weak_from_this();
  std::vector<Node> rows;
  // The press is ignored while the dialog is already up or a reset is running; the button is also
  // disabled during a reset, which lasts until the app relaunches.
  rows.push_back(Button(std::string(resetTitle),
                        [weak] {
                          auto self = weak.lock();
                          if (!self || self->showResetConfirm_ || self->isResetting_) return;
                          self->showResetConfirm_ = true;
                          self->changed();
                        })
                     .role(ButtonRole::destructive)
                     .disabled(isResetting_));
  rows.push_back(caption(resetCaption));
  return Section(std::string(sectionTitles[6]), std::move(rows)).key("advanced");
}

// --- Actions -------------------------------------------------------------------------------

void FlagrigSettingsView::startSignIn(ProviderHint provider) {
  // One sign-in at a time; isWorking_ is cleared only when the task below reaches its end.
  if (isWorking_) return;
  isWorking_ = true;
  statusMessage_ = std::string(openingBrowserText);
  changed();
  // A captureless coroutine: the view and hint are parameters, so they live in the coroutine
  // frame, and the shared_ptr keeps the view alive across the await even if the window closes.
  auto work = [](std::shared_ptr<FlagrigSettingsView> self,
                 ProviderHint hint) -> platform::Task<void> {
    std::exception_ptr failure;
    try {
      co_await self->subscription_.signIn(hint);
    } catch (const ProgrammingError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    // The service returns normally from a cancelled sign-in; its account state, published
    // before it returns, tells the two apart.
    if (!failure && !self->subscription_.isSignedIn())
      failure = std::make_exception_ptr(voskary::VoskaryError::authorizationCancelled());
    // Success clears the status line and bumps the account counter so the signed-in rows appear.
    if (!failure) {
      self->statusMessage_.reset();
      ++self->accountTick_;
    } else {
      const std::string name = SignInService::providerText(hint);
      // Rethrown to recover the type: a std::exception is logged with its details and turned into
      // friendly text; anything else is logged without details and gets the text for a generic
      // "unknown" error.
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        Log::warn("auth", "Settings sign-in failed for provider=" + name, &error);
        self->statusMessage_ = SignInService::friendlyError(error);
      } catch (...) {
        Log::warn("auth", "Settings sign-in failed for provider=" + name);
        self->statusMessage_ = SignInService::friendlyError(std::runtime_error("unknown"));
      }
    }
    // Reached by every path except a rethrown programming error, which leaves the task above.
    self->isWorking_ = false;
    self->changed();
  };
  platform::spawn(work(shared_from_this(), provider));
}

// Signs out, redraws, closes the settings window, then, if the app delegate is the app's own type,
// opens the first-run flow at its sign-in step.
void FlagrigSettingsView::signOut() {
  subscription_.signOut();
  ++accountTick_;
  changed();
  if (auto window = AppScreens::shared().settings->window()) window->close();
  if (auto delegate = std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate()))
    delegate->presentLoginFirstFlow(LoginFirstStep::signIn);
}

void FlagrigSettingsView::setLaunchAtLogin(bool on) {
  // Without a login item nothing is written, but the redraw below still runs.
  if (auto& item = env().loginItem) {
    try {
      if (on)
        item->registerItem();
      else
        item->unregisterItem();
    } catch (const std::exception& error) {
      Log::warn("settings", "Login item register/unregister failed", &error);
    }
  }
  // Redraw whatever happened: a refused change springs back to the item's real state.
  changed();
}

void FlagrigSettingsView::setAnalyticsShared(bool on) {
  // Written negated, matching how generalSection reads it.
  env().defaults->set(analyticsDisabledKey, Value(!on));
  changed();
}

void FlagrigSettingsView::setBetaUpdates(bool on) {
  env().defaults->set(betaUpdatesKey, Value(on));
  Analytics::track("beta_updates_setting_changed", {{"enabled", Value(on)}});
  // Turning beta on checks at once when the updater allows it; turning it off starts no check.
  if (on && updater().canCheckForUpdates()) updater().checkForUpdates();
  changed();
}

void FlagrigSettingsView::setErrorReports(bool on) {
  using voskary::ErrorTelemetryConsent;
  // Only when turning off, and only when the consent code says the note is due, is the opt-out
  // note marked as shown, before consent is changed.
  if (!on && ErrorTelemetryConsent::shouldShowOptOutNote())
    ErrorTelemetryConsent::markOptOutNoteShown();
  ErrorTelemetryConsent::setEnabled(on);
  changed();
}

void FlagrigSettingsView::setDiagnosticsEnabled(bool on) {
  // Written to the uploader's own key, which the host also watches, so a change from elsewhere
  // shows here too.
  env().defaults->set(DiagnosticUploader::enabledKey, Value(on));
  changed();
}

void FlagrigSettingsView::setVerboseDiagnostics(bool on) {
  // The cached flag is set first so the redraw below shows the new state without reading the
  // buffer again.
  verboseDiagnosticsEnabled_ = on;
  DiagnosticLogBuffer::setVerboseEnabled(on);
  Analytics::track("verbose_diagnostics_changed", {{"enabled", Value(on)}});
  changed();
}

void FlagrigSettingsView::confirmReset() {
  // One reset at a time: a sign-out may keep this one waiting for seconds, and a second would
  // launch a second new instance.
  if (isResetting_) return;
  isResetting_ = true;
  changed();
  // Its own task, so that the dialog's button returns at once; the process ends when the
  // reset relaunches the app, so the button stays disabled until then.
  platform::spawn(ResetService::resetAndClearLocalData());
}

double FlagrigSettingsView::tagsEditorHeight() const {
  // Before the host exists there is no cell to read, so the editor's initial height is returned.
  if (!host_) return TagEditorHost::initialHeight;
  return host_->cell<double>(std::string(TagEditorHost::heightCell), TagEditorHost::initialHeight)
      .get();
}

// --- Values --------------------------------------------------------------------------------

std::string FlagrigSettingsView::versionText() {
  std::string build;
  // A missing or non-string build number leaves build empty, giving "1.2 ()".
  if (auto value = env().bundle->objectForInfoDictionaryKey("CFBundleVersion")) {
    if (auto text = value->asString()) build = *text;
  }
  return Constants::appVersion() + " (" + build + ")";
}

URL FlagrigSettingsView::websiteURL(std::string_view pathAndQuery) {
  // The path and query are resolved against the active website address; if parsing fails, the bare
  // website address is used instead.
  auto url = URL::parse(pathAndQuery, ServiceAddresses::active().website);
  return url ? *url : ServiceAddresses::active().website;
}

URL FlagrigSettingsView::accountPageURL() {
  return websiteURL("/account");
}
URL FlagrigSettingsView::documentationURL() {
  return websiteURL("/flagrig");
}
URL FlagrigSettingsView::supportURL() {
  // Support and issue reports share the contact page; the issue link only adds topic=bug.
  return websiteURL("/contact?app=flagrig&platform=macos");
}
URL FlagrigSettingsView::reportIssueURL() {
  return websiteURL("/contact?app=flagrig&platform=macos&topic=bug");
}

}  // namespace flagrig
