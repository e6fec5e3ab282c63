/*
 * Exercises the preference, permission, update, help-link and reset controls of the settings form
 * against simulated defaults, login item, desktop, workspace and updater. Each test opens the
 * form, changes a control through the form or drives a simulated component, runs the loop or
 * clock, and then checks both the stored defaults and what the redrawn form shows. lastEvent
 * searches analytics events from the newest back. Several tests read the workspace's opened,
 * refused and launched lists, which keep their entries across the steps of one test. The reset
 * tests follow the confirmation dialog from the tap to its answer or to its window closing, and
 * count the new instances launched.
 */
#include <gtest/gtest.h>

#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/DiagnosticUploader.h"
#include "Flagrig/Onboarding/PermissionsGate.h"
#include "Flagrig/Settings/DiagnosticReportButton.h"
#include "Flagrig/Shell/Constants.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Sim/SimAccessibility.h"
#include "SettingsTest.h"
#include "VoskaryAccount/Telemetry/ErrorTelemetryConsent.h"

namespace flagrig::testing {
namespace {

using platform::Value;
using voskary::ErrorTelemetryConsent;
using View = FlagrigSettingsView;

class SettingsPreferencesTest : public SettingsTest {
 protected:
  platform::UserDefaults& defaults() { return *platform::env().defaults; }
  // Copies the events into a static vector and returns a pointer into it, so the result holds only
  // until the next call; null when no event has that name.
  const Event* lastEvent(const std::string& name) {
    static std::vector<Event> kept;
    kept = events();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
};

TEST_F(SettingsPreferencesTest, AFreshInstallShowsTheDefaults) {
  open();
  EXPECT_TRUE(isOn(View::shareAnalyticsTitle));
  EXPECT_FALSE(isOn(View::launchAtLoginTitle));
  EXPECT_FALSE(isOn(View::betaUpdatesTitle));
  EXPECT_TRUE(isOn(View::diagnosticsTitle));
  EXPECT_FALSE(isOn(View::verboseTitle));
  EXPECT_TRUE(isOn(View::errorReportsTitle)) << "outside the EU";
  EXPECT_TRUE(shows(View::signInToReportText));
  // When signed out, the sign-in prompt shows in place of the report button.
  EXPECT_FALSE(form().find(NodeKind::button, DiagnosticReportButton::sendTitle));
}

TEST_F(SettingsPreferencesTest, AnalyticsToggleStoresTheOptOutAsItsInverse) {
  open();
  ASSERT_TRUE(form().setToggle(View::shareAnalyticsTitle, false));
  runUntilIdle();
  // The toggle shows sharing, but the key stores the opposite: turning it off writes
  // analyticsDisabled true.
  EXPECT_EQ(defaults().object("flagrig.analyticsDisabled"), Value(true));
  EXPECT_FALSE(isOn(View::shareAnalyticsTitle));
  ASSERT_TRUE(form().setToggle(View::shareAnalyticsTitle, true));
  runUntilIdle();
  EXPECT_EQ(defaults().object("flagrig.analyticsDisabled"), Value(false)) << "not removed";
  EXPECT_TRUE(isOn(View::shareAnalyticsTitle));
}

TEST_F(SettingsPreferencesTest, LaunchAtLoginRegistersAndUnregistersTheLoginItem) {
  open();
  ASSERT_TRUE(form().setToggle(View::launchAtLoginTitle, true));
  runUntilIdle();
  EXPECT_EQ(sim().loginItem->status(), platform::LoginItem::Status::enabled);
  EXPECT_TRUE(isOn(View::launchAtLoginTitle));
  ASSERT_TRUE(form().setToggle(View::launchAtLoginTitle, false));
  runUntilIdle();
  EXPECT_EQ(sim().loginItem->status(), platform::LoginItem::Status::notRegistered);
  EXPECT_FALSE(isOn(View::launchAtLoginTitle));
}

// A refused change is logged and the form redraws at once, so the switch springs back to the
// item's real state instead of showing what the user asked for.
TEST_F(SettingsPreferencesTest, ARefusedLoginItemChangeIsLoggedAndRedrawnAtOnce) {
  open();
  // Makes the simulated login item refuse to register, with this reason.
  sim().loginItem->refusal = "autostart folder is read-only";
  // The render count is taken before the change, so the check below proves a new render happened
  // after the failure.
  const int renders = form().renderCount();
  ASSERT_TRUE(form().setToggle(View::launchAtLoginTitle, true));
  runUntilIdle();
  EXPECT_GT(form().renderCount(), renders) << "redrawn after the failed change";
  EXPECT_FALSE(isOn(View::launchAtLoginTitle));
  EXPECT_EQ(sim().loginItem->registerCalls, 1);
  auto lines = logLines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "warn settings: Login item register/unregister failed"),
      lines.end());
}

TEST_F(SettingsPreferencesTest, PermissionRowsShowTheirStateAndAButtonOnlyWhenMissing) {
  struct Case {
    bool screen, accessibility;
  };
  // The cases are both missing, both granted, and only screen recording granted; the last leaves
  // one granted and one missing row for the order check after the loop.
  for (const auto& c : std::vector<Case>{{false, false}, {true, true}, {true, false}}) {
    sim().desktop->windowServer().setScreenCaptureAccess(c.screen);
    sim().desktop->accessibility().setTrusted(c.accessibility);
    open();
    // Posts the application's become-active notification after opening, the point at which the
    // rows must show the new state.
    platform::env().notificationCenter->post(
        std::string(platform::Application::didBecomeActiveNotification), nullptr);
    runUntilIdle();
    EXPECT_TRUE(shows(c.screen ? View::screenRecordingGranted : View::screenRecordingNeeded));
    EXPECT_TRUE(shows(c.accessibility ? View::accessibilityGranted : View::accessibilityNeeded));
    const auto all = form().findAll(NodeKind::button);
    const auto buttons = std::count_if(
        all.begin(), all.end(), [](const Node* n) { return n->title() == View::grantAccessTitle; });
    // One Grant Access button per missing permission: 2, 0 and 1 for the three cases.
    EXPECT_EQ(buttons, (c.screen ? 0 : 1) + (c.accessibility ? 0 : 1));
    const Node* granted = form().find(NodeKind::text, View::accessibilityGranted);
    // Only checked when the granted text is on the form.
    if (granted) {
      EXPECT_EQ(granted->foreground(), platform::Color::systemGreen());
    }
  }
  // Screen Recording comes first.
  std::vector<std::string> texts;
  // Uses the last case's state, with screen granted and accessibility missing, so both texts exist
  // and their positions can be compared.
  collectTexts(*section("General"), texts);
  auto screen = std::find(texts.begin(), texts.end(), std::string(View::screenRecordingGranted));
  auto access = std::find(texts.begin(), texts.end(), std::string(View::accessibilityNeeded));
  ASSERT_NE(screen, texts.end());
  ASSERT_NE(access, texts.end());
  EXPECT_LT(screen, access);
}

// "Grant Access…" asks for the permission, then opens the permission's own pane through the
// gate: each address in turn until one opens, the settings root last (on Linux every one is
// refused). No alert of its own.
TEST_F(SettingsPreferencesTest, GrantAccessTriesThePermissionsAddressesInOrder) {
  const std::string root = "x-apple.systempreferences:";
  const auto& screen = PermissionsGate::screenRecordingSettingsURLs();
  const auto& access = PermissionsGate::accessibilitySettingsURLs();
  struct Case {
    const char* how;
    std::string_view row;
    std::function<bool(const platform::URL&)> opens;
    std::vector<std::string> refused, opened;
  };
  // Builds a handler that opens only the given address and refuses every other.
  auto only = [](std::string address) {
    return [address](const platform::URL& url) { return url.absoluteString() == address; };
  };
  // When nothing opens, both permission addresses and then root are refused in order. When the
  // second screen address opens, only the first is refused before it and root is never tried. When
  // the first opens, nothing is refused.
  const Case cases[] = {
      {"nothing opens",
       View::screenRecordingNeeded,
       [](const platform::URL&) { return false; },
       {screen[0], screen[1], root},
       {}},
      {"nothing opens",
       View::accessibilityNeeded,
       [](const platform::URL&) { return false; },
       {access[0], access[1], root},
       {}},
      {"the second opens", View::screenRecordingNeeded, only(screen[1]), {screen[0]}, {screen[1]}},
      {"the first opens", View::accessibilityNeeded, only(access[0]), {}, {access[0]}},
  };
  // Both permissions are missing, so both rows keep a button for the whole loop.
  sim().desktop->windowServer().setScreenCaptureAccess(false);
  sim().desktop->accessibility().setTrusted(false);
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", " + std::string(c.row));
    auto& workspace = sim().desktop->workspace();
    workspace.setURLHandler(c.opens);
    // The workspace lists keep entries from earlier cases, so each case reads only what was added
    // after these counts.
    const auto refusedBefore = workspace.refusedURLs().size();
    const auto openedBefore = workspace.openedURLs().size();
    // The row's own button: the one in the stack beside its label.
    const Node* label = form().find(NodeKind::text, c.row);
    ASSERT_TRUE(label);
    // Drops the last path component of the label's identity to get the row's stack, then names the
    // button inside it, so the tap hits this row's button and not the other row's.
    const std::string rowIdentity = label->identity().substr(0, label->identity().rfind('/'));
    ASSERT_TRUE(form().tapIdentity(rowIdentity + "/button:" + std::string(View::grantAccessTitle)));
    runUntilIdle();
    std::vector<std::string> refused, opened;
    for (auto i = refusedBefore; i < workspace.refusedURLs().size(); ++i)
      refused.push_back(workspace.refusedURLs()[i].absoluteString());
    for (auto i = openedBefore; i < workspace.openedURLs().size(); ++i)
      opened.push_back(workspace.openedURLs()[i].absoluteString());
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(opened, c.opened);
  }
  EXPECT_TRUE(sim().desktop->alerts().empty());
}

TEST_F(SettingsPreferencesTest, UnconfiguredUpdatesDisableBothControlsAndSaySo) {
  open();
  EXPECT_TRUE(isDisabled(NodeKind::button, View::checkForUpdatesTitle));
  EXPECT_TRUE(isDisabled(NodeKind::toggle, View::betaUpdatesTitle));
  EXPECT_TRUE(shows(View::updatesDisabledText));
  // A tap on the disabled button reports false and starts no updater.
  EXPECT_FALSE(form().tap(View::checkForUpdatesTitle));
  EXPECT_TRUE(sim().updaters->started().empty()) << "no updater in a build without a feed";
}

// The updater's change signal redraws the open window: a failed check and a change of "can
// check" show without any other change to the form.
TEST_F(SettingsPreferencesTest, TheUpdatesRowsFollowTheUpdaterWhileTheWindowIsOpen) {
  auto& framework = configureUpdates();
  open();
  EXPECT_FALSE(isDisabled(NodeKind::button, View::checkForUpdatesTitle));
  ASSERT_TRUE(form().tap(View::checkForUpdatesTitle));
  // A failed cycle carries the error's description, which the row shows after Update check failed.
  framework.finishUpdateCycle(platform::UpdaterError{"NSURLErrorDomain", "The network is down."});
  runUntilIdle();
  EXPECT_TRUE(shows("Update check failed: The network is down."));
  // Losing the ability to check disables both controls, as in an unconfigured build.
  framework.setCanCheckForUpdates(false);
  runUntilIdle();
  EXPECT_TRUE(isDisabled(NodeKind::button, View::checkForUpdatesTitle));
  EXPECT_TRUE(isDisabled(NodeKind::toggle, View::betaUpdatesTitle));
  EXPECT_TRUE(shows(View::updatesDisabledText));
}

TEST_F(SettingsPreferencesTest, TheBetaToggleTracksEveryChangeAndChecksOnlyWhenTurnedOn) {
  auto& framework = configureUpdates();
  open();
  EXPECT_FALSE(shows(View::updatesDisabledText));
  ASSERT_TRUE(form().setToggle(View::betaUpdatesTitle, true));
  runUntilIdle();
  EXPECT_EQ(defaults().object("flagrig.betaUpdatesEnabled"), Value(true));
  // Turning beta on both stores true and starts one check.
  EXPECT_EQ(framework.checkCount(), 1);
  const Event* on = lastEvent("beta_updates_setting_changed");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->properties["enabled"], true);
  EXPECT_TRUE(isOn(View::betaUpdatesTitle));

  // Time passes before the off change, so a check started late would still show in the count.
  advance(600);
  ASSERT_TRUE(form().setToggle(View::betaUpdatesTitle, false));
  runUntilIdle();
  EXPECT_EQ(framework.checkCount(), 1) << "turning it off starts no check";
  const Event* off = lastEvent("beta_updates_setting_changed");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->properties["enabled"], false);
  // A manual check still works with beta off, and it alone raises the count to 2.
  EXPECT_TRUE(form().tap(View::checkForUpdatesTitle));
  EXPECT_EQ(framework.checkCount(), 2);
}

// Turning reports off counts as having seen the opt-out note, and the note is marked before
// the choice is stored; turning them on never touches it.
TEST_F(SettingsPreferencesTest, ErrorReportsOffMarksTheOptOutNoteFirst) {
  open();
  std::vector<std::string> writes;
  // The observers append each written key, so the expected vector encodes the order of the writes.
  for (auto key : {ErrorTelemetryConsent::Keys::enabled, ErrorTelemetryConsent::Keys::optOutShown})
    defaults().observe(std::string(key), [&writes](std::string_view k) { writes.emplace_back(k); });
  ASSERT_TRUE(form().setToggle(View::errorReportsTitle, false));
  runUntilIdle();
  EXPECT_EQ(writes, (std::vector<std::string>{std::string(ErrorTelemetryConsent::Keys::optOutShown),
                                              std::string(ErrorTelemetryConsent::Keys::enabled)}));
  EXPECT_FALSE(isOn(View::errorReportsTitle));
  EXPECT_FALSE(ErrorTelemetryConsent::shouldShowOptOutNote());

  // Removing the marker makes shouldShowOptOutNote true again, so the check shows that turning
  // reports on leaves it alone.
  defaults().removeObject(ErrorTelemetryConsent::Keys::optOutShown);
  writes.clear();
  ASSERT_TRUE(form().setToggle(View::errorReportsTitle, true));
  runUntilIdle();
  EXPECT_EQ(writes, (std::vector<std::string>{std::string(ErrorTelemetryConsent::Keys::enabled)}));
  EXPECT_TRUE(ErrorTelemetryConsent::shouldShowOptOutNote());
  EXPECT_TRUE(isOn(View::errorReportsTitle));
}

TEST_F(SettingsPreferencesTest, DiagnosticsAndVerboseTogglesWriteThrough) {
  open();
  ASSERT_TRUE(form().setToggle(View::diagnosticsTitle, false));
  runUntilIdle();
  EXPECT_EQ(defaults().object(DiagnosticUploader::enabledKey), Value(false));
  EXPECT_FALSE(isOn(View::diagnosticsTitle));

  ASSERT_TRUE(form().setToggle(View::verboseTitle, true));
  runUntilIdle();
  // Verbose is read back through the log buffer, and its change also sends an analytics event.
  EXPECT_TRUE(DiagnosticLogBuffer::isVerboseEnabled());
  EXPECT_TRUE(isOn(View::verboseTitle));
  const Event* verbose = lastEvent("verbose_diagnostics_changed");
  ASSERT_TRUE(verbose);
  EXPECT_EQ(verbose->properties["enabled"], true);
}

TEST_F(SettingsPreferencesTest, HelpLinksGoToTheirPages) {
  open();
  struct Case {
    std::string_view title;
    std::string url;
  };
  // Support and issue links share the contact page, and the issue link adds topic=bug; privacy and
  // terms come from shared constants.
  const std::vector<Case> cases{
      {View::documentationTitle, "https://web.test/flagrig"},
      {View::supportTitle, "https://web.test/contact?app=flagrig&platform=macos"},
      {View::reportIssueTitle, "https://web.test/contact?app=flagrig&platform=macos&topic=bug"},
      {View::privacyTitle, Constants::Identity::privacyURL().absoluteString()},
      {View::termsTitle, Constants::Identity::termsURL().absoluteString()},
  };
  for (const auto& c : cases) {
    const Node* link = form().find(NodeKind::link, c.title);
    ASSERT_TRUE(link && link->url()) << c.title;
    EXPECT_EQ(link->url()->absoluteString(), c.url) << c.title;
  }
  // Without a browser the user who clicked is told so, with the address.
  sim().desktop->workspace().setURLHandler([](const platform::URL&) { return false; });
  for (const auto& c : cases) {
    // Queues a first-button answer so the alert does not block the loop.
    sim().desktop->respondToNextAlert(platform::ModalResponse::firstButton);
    ASSERT_TRUE(form().tap(c.title)) << c.title;
    runUntilIdle();
    ASSERT_FALSE(sim().desktop->alerts().empty()) << c.title;
    EXPECT_EQ(sim().desktop->alerts().back().informativeText, c.url) << c.title;
  }
  // One alert per link, five in all.
  EXPECT_EQ(sim().desktop->alerts().size(), cases.size());
}

// Preferences are a file the user (or anything else) can edit: whatever type a key holds, the
// form shows a value and writes only booleans back.
TEST_F(SettingsPreferencesTest, WrongTypedPreferencesShowAValueAndAreReplacedByBooleans) {
  // Seven keys, including consent markers that have no toggle of their own, all get the same
  // wrong-typed value.
  const std::vector<std::string> keys{"flagrig.analyticsDisabled",
                                      "flagrig.betaUpdatesEnabled",
                                      std::string(DiagnosticUploader::enabledKey),
                                      std::string(ErrorTelemetryConsent::Keys::enabled),
                                      std::string(ErrorTelemetryConsent::Keys::optOutShown),
                                      std::string(ErrorTelemetryConsent::Keys::euOptInShown),
                                      std::string(ErrorTelemetryConsent::Keys::resolvedIsEU)};
  // A string, an array, a dictionary, a huge double and a 100,000-character string; with each of
  // them every toggle must still be drawn.
  const std::vector<Value> garbage{Value("maybe"), Value(Value::Array{Value(true)}),
                                   Value(Value::Dictionary{{"bool", Value(true)}}), Value(1e308),
                                   Value(std::string(100000, 'x'))};
  // Updates are configured so that the beta toggle is enabled and can be set below.
  configureUpdates();
  for (const auto& bad : garbage) {
    for (const auto& key : keys) defaults().set(key, bad);
    open();
    for (auto title : {View::shareAnalyticsTitle, View::betaUpdatesTitle, View::diagnosticsTitle,
                       View::errorReportsTitle})
      ASSERT_TRUE(toggle(title)) << title;
  }
  // Setting every toggle on replaces the bad values with booleans; analyticsDisabled becomes false
  // because it stores the inverse.
  for (auto title : {View::shareAnalyticsTitle, View::betaUpdatesTitle, View::diagnosticsTitle,
                     View::errorReportsTitle})
    ASSERT_TRUE(form().setToggle(title, true)) << title;
  runUntilIdle();
  EXPECT_EQ(defaults().object("flagrig.analyticsDisabled"), Value(false));
  EXPECT_EQ(defaults().object("flagrig.betaUpdatesEnabled"), Value(true));
  EXPECT_EQ(defaults().object(DiagnosticUploader::enabledKey), Value(true));
  EXPECT_EQ(defaults().object(ErrorTelemetryConsent::Keys::enabled), Value(true));
  for (auto title : {View::shareAnalyticsTitle, View::betaUpdatesTitle, View::diagnosticsTitle,
                     View::errorReportsTitle})
    EXPECT_TRUE(isOn(title)) << title;
}

}  // namespace
}  // namespace flagrig::testing

namespace flagrig::testing {
namespace {

TEST_F(SettingsPreferencesTest, TheResetAsksFirstAndCancelChangesNothing) {
  // A marker value that shows whether local data was cleared.
  defaults().set("dev.voskary.flagrig.tagDemoComplete.v1", Value(true));
  open();
  ASSERT_TRUE(form().tap(View::resetTitle));
  runUntilIdle();
  const auto* dialog = form().presented();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->kind, platform::forms::Presentation::Kind::confirmationDialog);
  EXPECT_EQ(dialog->title, "Reset & clear local data?");
  EXPECT_EQ(dialog->message,
            "This signs you out and clears local data. You'll need to sign in again. Continue?");
  // Cancel leaves the marker and launches nothing.
  ASSERT_TRUE(form().answer(View::cancelTitle));
  runUntilIdle();
  EXPECT_FALSE(form().presented());
  EXPECT_TRUE(sim().desktop->workspace().launches().empty());
  EXPECT_EQ(defaults().object("dev.voskary.flagrig.tagDemoComplete.v1"), Value(true));

  ASSERT_TRUE(form().tap(View::resetTitle));
  runUntilIdle();
  ASSERT_TRUE(form().answer(View::resetTitle));
  // After confirming, 15 is allowed for the reset to finish: one new instance is launched and the
  // marker is removed.
  advance(15);
  EXPECT_EQ(sim().desktop->workspace().launches().size(), 1u) << "a new instance";
  EXPECT_FALSE(defaults().object("dev.voskary.flagrig.tagDemoComplete.v1"));
}

// A confirmation ends with its window: closed by its close button or destroyed from outside
// (which counts as closed), the next opening shows the form without it, and only a new press of
// the button asks again.
TEST_F(SettingsPreferencesTest, TheResetConfirmationEndsWithItsWindow) {
  defaults().set("dev.voskary.flagrig.tagDemoComplete.v1", Value(true));
  // Both ways of ending the window: performClose, as the close button does, and close, standing
  // for a destroy from outside.
  for (bool byCloseButton : {true, false}) {
    open();
    ASSERT_TRUE(form().tap(View::resetTitle));
    runUntilIdle();
    ASSERT_TRUE(form().presented());
    auto window = controller().window();
    if (byCloseButton) {
      window->performClose();
    } else {
      window->close();
    }
    runUntilIdle();
    EXPECT_FALSE(form().presented()) << byCloseButton;
    open();
    EXPECT_FALSE(form().presented()) << "came back by itself; by close button: " << byCloseButton;
    // The view's flag must be cleared as well, not only the presentation.
    EXPECT_FALSE(view().showResetConfirm());
    ASSERT_TRUE(form().tap(View::resetTitle));
    runUntilIdle();
    EXPECT_TRUE(form().presented()) << "a new press asks again";
    // Cancelled each time, so after both passes and advance(15) nothing has launched and the
    // marker remains.
    ASSERT_TRUE(form().answer(View::cancelTitle));
    runUntilIdle();
  }
  advance(15);
  EXPECT_TRUE(sim().desktop->workspace().launches().empty());
  EXPECT_EQ(defaults().object("dev.voskary.flagrig.tagDemoComplete.v1"), Value(true));
}

// While a confirmed reset waits for its sign-out (up to 10 s offline), the button is disabled
// and the reset cannot start again: one wipe, one new instance.
TEST_F(SettingsPreferencesTest, AConfirmedResetRunsOnceWhileItWaitsForTheSignOut) {
  signInDirectly();
  // Holding the revoke request keeps the sign-out from completing, so the reset has to wait.
  service->setHolding("/api/sessions/revoke", true);
  open();
  EXPECT_FALSE(isDisabled(NodeKind::button, View::resetTitle));
  ASSERT_TRUE(form().tap(View::resetTitle));
  runUntilIdle();
  ASSERT_TRUE(form().answer(View::resetTitle));
  runUntilIdle();
  // Four in, the reset is still waiting: the button is disabled, and a tap neither succeeds nor
  // opens a confirmation.
  advance(4);
  EXPECT_TRUE(view().isResetting());
  EXPECT_TRUE(isDisabled(NodeKind::button, View::resetTitle));
  EXPECT_FALSE(form().tap(View::resetTitle));
  runUntilIdle();
  EXPECT_FALSE(form().presented()) << "no second confirmation";
  view().confirmReset();  // as a confirmation already on screen would
  // 4 + 4 = 8 is still inside the wait of up to 10, so nothing has launched yet. Ten more, 18 in
  // all, passes it, giving one launch, termination and one reset event, although confirmReset ran
  // twice.
  advance(4);
  EXPECT_TRUE(sim().desktop->workspace().launches().empty()) << "still waiting for the sign-out";
  advance(10);
  EXPECT_EQ(sim().desktop->workspace().launches().size(), 1u);
  EXPECT_TRUE(sim().desktop->hasTerminated());
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reset_local_data"), 1);
}

}  // namespace
}  // namespace flagrig::testing
