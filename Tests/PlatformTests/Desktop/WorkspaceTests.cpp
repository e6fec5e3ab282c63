/*
 * Checks the shared Workspace against the simulated desktop's recording workspace. It covers which
 * URLs open or are refused under a test-set handler, file reveals, the deferred alert for links
 * nothing opens and its Copy Address button, coalescing of a link chosen again while its alert is
 * up, asynchronous application launches, running applications and the general pasteboard. The
 * recorder both decides outcomes, through its URL handler and launch failure, and logs each
 * request. Tests therefore assert on its lists after runUntilIdle has let deferred work run.
 */
#include "Platform/Desktop/Workspace.h"

#include <gtest/gtest.h>

#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Pasteboard.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

class WorkspaceTest : public testing::SimTest {
 protected:
  sim::SimWorkspace& recorder() { return sim().desktop->workspace(); }
  Workspace& workspace() { return Workspace::shared(); }
  // Dereferences the parse result unchecked, so callers pass only text that parses.
  static URL url(std::string_view text) { return *URL::parse(text); }
};

TEST_F(WorkspaceTest, OpensAddressesThatHaveAHandlerAndRecordsEverything) {
  // Before any handler is set, openURL succeeds.
  EXPECT_TRUE(workspace().openURL(url("https://example.com/flagrig")));
  // From here any address whose text contains PrivacySecurity is refused. Refused addresses are
  // logged separately and do not count in openedURLs.
  recorder().setURLHandler(
      [](const URL& u) { return u.absoluteString().find("PrivacySecurity") == std::string::npos; });
  EXPECT_FALSE(
      workspace().openURL(url("x-apple.systempreferences:com.apple.settings.PrivacySecurity."
                              "extension?Privacy_Accessibility")));
  EXPECT_TRUE(workspace().openURL(
      url("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")));
  ASSERT_EQ(recorder().openedURLs().size(), 2u);
  EXPECT_EQ(recorder().openedURLs()[1].scheme(), "x-apple.systempreferences");
  EXPECT_EQ(recorder().refusedURLs().size(), 1u);

  workspace().activateFileViewerSelecting({"/Applications/Flagrig.app"});
  EXPECT_EQ(recorder().revealedFiles(),
            (std::vector<std::vector<std::string>>{{"/Applications/Flagrig.app"}}));
}

// A link the user chose that no program opens is told in an alert, once the call returned,
// naming the address as it is written (never decoded into the characters its escapes stand
// for) and cut when it is long; "Copy Address" puts the whole of it on the pasteboard, OK leaves
// that be.
TEST_F(WorkspaceTest, ALinkNoProgramOpensIsToldInAnAlertThatCopiesItsAddress) {
  auto& desktop = *sim().desktop;
  recorder().setURLHandler([](const URL& u) { return u.host() != "nowhere.test"; });
  workspace().openLink(url("https://example.com/flagrig"));
  runUntilIdle();
  EXPECT_TRUE(desktop.alerts().empty()) << "an address that opened";

  // A 600-character path makes the address longer than the shown limit.
  const std::string longPath(600, 'a');
  // For the long case the shown text keeps the first 400 characters, 21 for the part before the
  // path and 379 of the path, then an ellipsis, while Copy Address copies the whole address. The
  // second button is Copy Address; the first is OK, which leaves the pasteboard at before.
  struct Case {
    const char* what;
    URL address;
    std::string shown;
    long response;
    std::string copied;
  } cases[] = {
      {"copied", url("https://nowhere.test/contact?app=flagrig&topic=bug"),
       "https://nowhere.test/contact?app=flagrig&topic=bug", ModalResponse::secondButton,
       "https://nowhere.test/contact?app=flagrig&topic=bug"},
      {"dismissed", url("https://nowhere.test/flagrig"), "https://nowhere.test/flagrig",
       ModalResponse::firstButton, "before"},
      {"with an encoded right-to-left override, shown encoded",
       url("https://nowhere.test/%E2%80%AEgnp.exe"), "https://nowhere.test/%E2%80%AEgnp.exe",
       ModalResponse::secondButton, "https://nowhere.test/%E2%80%AEgnp.exe"},
      {"long", url("https://nowhere.test/" + longPath),
       "https://nowhere.test/" + longPath.substr(0, 400 - 21) + "\u2026",
       ModalResponse::secondButton, "https://nowhere.test/" + longPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& board = Pasteboard::general();
    // Each case starts from a known pasteboard string, so an unchanged before shows that OK copied
    // nothing.
    board.clearContents();
    board.setString("before");
    const auto before = desktop.alerts().size();
    // Queues the answer the simulated desktop gives to the next alert.
    desktop.respondToNextAlert(c.response);
    workspace().openLink(c.address);
    // openLink returns before any alert is shown; the alert appears only once the main loop runs.
    EXPECT_EQ(desktop.alerts().size(), before) << "told inside the call";
    runUntilIdle();
    ASSERT_EQ(desktop.alerts().size(), before + 1);
    const auto& alert = desktop.alerts().back();
    EXPECT_EQ(alert.message, "No program could open the link");
    EXPECT_EQ(alert.informativeText, c.shown);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Copy Address"}));
    EXPECT_EQ(board.string(), c.copied);
  }
}

// The same link chosen again while its alert is up (a double click, a helper slow to answer) is
// told by that alert, not by a second one standing over it; chosen once the alert was answered,
// it is told again.
TEST_F(WorkspaceTest, ALinkChosenAgainWhileItsAlertIsUpIsToldOnce) {
  auto& desktop = *sim().desktop;
  recorder().setURLHandler([](const URL&) { return false; });
  const URL terms = url("https://nowhere.test/terms");
  // Runs while the first alert is up. The same link is chosen twice more, then the modal is
  // stopped from a posted task, so the alert ends only after both calls.
  desktop.scriptNextAlert([&](Alert&) {
    workspace().openLink(terms);
    workspace().openLink(terms);
    env().mainLoop->post([] { Application::shared().stopModal(ModalResponse::firstButton); });
  });
  desktop.respondToNextAlert(ModalResponse::firstButton);
  workspace().openLink(terms);
  runUntilIdle();
  // Only the first alert was shown.
  EXPECT_EQ(desktop.alerts().size(), 1u);

  // With that alert answered, the same link raises a new alert.
  workspace().openLink(terms);
  runUntilIdle();
  ASSERT_EQ(desktop.alerts().size(), 2u);
  EXPECT_EQ(desktop.alerts().back().informativeText, "https://nowhere.test/terms");
}

TEST_F(WorkspaceTest, LaunchesReportBackLaterOnTheMainLoop) {
  std::vector<std::string> outcomes;
  // record reads the error only when no application came back.
  auto record = [&](std::shared_ptr<RunningApplication> app, std::optional<std::string> error) {
    outcomes.push_back(app ? "launched " + app->localizedName() : "failed: " + *error);
  };
  WorkspaceOpenConfiguration newInstance{true, true};
  workspace().openApplication("/Applications/Flagrig.app", newInstance, record);
  // The completion runs later from the main loop, not inside openApplication.
  EXPECT_TRUE(outcomes.empty());
  runUntilIdle();
  // From here every launch fails with this message.
  recorder().setLaunchFailure("The application could not be found.");
  workspace().openApplication("/Applications/Flagrig.app", newInstance, record);
  runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"launched Flagrig.app",
                                                "failed: The application could not be found."}));
  ASSERT_EQ(recorder().launches().size(), 2u);
  // The recorder keeps each launch's configuration as it was passed.
  EXPECT_EQ(recorder().launches()[0].configuration, newInstance);
}

TEST_F(WorkspaceTest, RunningApplicationsActivateUntilTheyQuit) {
  auto& server = sim().desktop->windowServer();
  auto pid = server.launchApplication("Safari");
  auto safari = workspace().runningApplication(pid);
  ASSERT_TRUE(safari);
  // Activating a running foreign application makes it frontmost.
  EXPECT_TRUE(safari->activate());
  EXPECT_EQ(sim().desktop->frontmostPID(), pid);

  auto self = workspace().runningApplication(server.ownPID());
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->activate());
  EXPECT_TRUE(Application::shared().isActive());

  // Once the server quits it, the handle reports termination and refuses to activate, and the
  // workspace no longer finds it by its pid.
  server.quitApplication(pid);
  EXPECT_TRUE(safari->isTerminated());
  EXPECT_FALSE(safari->activate());
  EXPECT_EQ(workspace().runningApplication(pid), nullptr);
  EXPECT_EQ(workspace().runningApplication(31337), nullptr);
}

TEST_F(WorkspaceTest, ThePasteboardHoldsWhatWasLastWritten) {
  auto& board = Pasteboard::general();
  EXPECT_FALSE(board.string());
  // clearContents returns a change count, which is higher after the next clear; string() is empty
  // after a clear and holds what setString wrote.
  long count = board.clearContents();
  EXPECT_TRUE(board.setString("K7Q2"));
  EXPECT_EQ(board.string(), "K7Q2");
  EXPECT_GT(board.clearContents(), count);
  EXPECT_FALSE(board.string());
}

}  // namespace
}  // namespace platform
