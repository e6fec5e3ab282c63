/*
 * Tests OIDExternalUserAgentMac against fakes, and then XdgOpenURLOpener on real child processes.
 * SetUp installs a FakeBrowser backed by a FakeAuthority as the URL opener, and
 * SimWebAuthenticationSheets as the sheet factory. Each test then plays the browser or the sheet
 * and reads the outcomes gathered by recordInto. Without a window the browser opens the request;
 * with one a sheet does, unless no sheet factory is set. An agent holds one flow at a time and is
 * free again however the flow ends; LateOpener covers a browser whose answer comes after the flow
 * has started.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Support/SimTest.h"
#include "Support/Tarnwick/FakeAuthority.h"
#include "Support/Tarnwick/FakeBrowser.h"
#include "Support/Tarnwick/FakeWindow.h"
#include "Support/Tarnwick/SimWebAuthenticationSheets.h"
#include "Support/WaitForState.h"
#include "Tarnwick/OIDAuthorizationService.h"
#include "Tarnwick/OIDExternalUserAgentMac.h"
#include "Tarnwick/UserAgentPlatform.h"
#include "Tarnwick/WebAuthenticationSessionError.h"
#include "Tarnwick/XdgOpenURLOpener.h"
#include "TarnwickTests/TarnwickTestValues.h"

namespace tarnwick {
namespace {

using platform::URL;
using testing::FakeAuthority;
using testing::FakeBrowser;
using testing::FlowOutcome;
using testing::recordInto;
using testing::testConfiguration;
using testing::testRequest;

class OIDExternalUserAgentMacTest : public platform::testing::SimTest {
 protected:
  // The fakes go in after the base SetUp, through UserAgentPlatform's static setters; a single
  // test may replace either one.
  void SetUp() override {
    SimTest::SetUp();
    UserAgentPlatform::setURLOpener(browser);
    UserAgentPlatform::setWebAuthenticationSessionFactory(sheets);
  }

  OIDAuthorizationRequest request() {
    return testRequest(testConfiguration(authority.authorizationEndpoint()));
  }

  FakeAuthority authority;
  std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>(authority);
  std::shared_ptr<testing::SimWebAuthenticationSheets> sheets =
      std::make_shared<testing::SimWebAuthenticationSheets>();
  std::vector<FlowOutcome> outcomes;
};

TEST_F(OIDExternalUserAgentMacTest, WithoutAWindowTheBrowserOpensTheRequest) {
  auto agent = std::make_shared<OIDExternalUserAgentMac>();
  auto first = request();
  auto session =
      OIDAuthorizationService::presentAuthorizationRequest(first, agent, recordInto(outcomes));
  // Exactly one URL is opened, the request's own, and the flow stays open with no outcome yet.
  EXPECT_EQ(browser->openedURLs(), std::vector<URL>{first.authorizationRequestURL()});
  EXPECT_TRUE(agent->isFlowInProgress());
  EXPECT_TRUE(outcomes.empty());
  EXPECT_TRUE(sheets->sheets().empty());

  // A second request on the same user agent is refused; the first flow goes on.
  std::vector<FlowOutcome> second;
  // A second request on the busy agent fails at once with userAgentRefused and opens nothing.
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(second));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].error->is(OIDErrorCode::userAgentRefused));
  EXPECT_EQ(browser->openedURLs().size(), 1u);

  // finishSignIn gives the redirect the authority would send. Resuming with it completes the first
  // flow and frees the agent.
  EXPECT_TRUE(session->resumeExternalUserAgentFlowWithURL(*browser->finishSignIn()));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].response);
  EXPECT_FALSE(agent->isFlowInProgress());
}

TEST_F(OIDExternalUserAgentMacTest, ABrowserThatCannotOpenFailsTheFlowOnce) {
  // A failed open gives one browserOpen error with a fixed description and no underlying error,
  // and leaves the agent idle.
  browser->setFailsToOpen(true);
  auto agent = std::make_shared<OIDExternalUserAgentMac>();
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(outcomes));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].error->is(OIDErrorCode::browserOpen));
  EXPECT_EQ(outcomes[0].error->description(), "Unable to open the browser.");
  EXPECT_EQ(outcomes[0].error->underlyingError(), nullptr);

  // Idle again: the next request opens.
  browser->setFailsToOpen(false);
  std::vector<FlowOutcome> next;
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(next));
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(browser->openedURLs().size(), 1u);
}

TEST_F(OIDExternalUserAgentMacTest, WithoutAnOpenerTheDesktopWorkspaceOpensTheBrowser) {
  // With no opener set, the simulated desktop workspace opens the URL. When its handler returns
  // false, the flow fails with browserOpen.
  UserAgentPlatform::setURLOpener(nullptr);
  auto& workspace = sim().desktop->workspace();
  auto sent = request();
  OIDAuthorizationService::presentAuthorizationRequest(sent, recordInto(outcomes));
  ASSERT_EQ(workspace.openedURLs().size(), 1u);
  EXPECT_EQ(workspace.openedURLs()[0], sent.authorizationRequestURL());
  EXPECT_TRUE(outcomes.empty());

  workspace.setURLHandler([](const URL&) { return false; });
  OIDAuthorizationService::presentAuthorizationRequest(request(), recordInto(outcomes));
  ASSERT_FALSE(outcomes.empty());
  EXPECT_TRUE(outcomes.back().error->is(OIDErrorCode::browserOpen));
}

TEST_F(OIDExternalUserAgentMacTest, WithAWindowTheSheetRunsTheFlow) {
  auto window = testing::fakeWindow();
  auto sent = request();
  // With a window and an ephemeral session, a sheet is shown, anchored to the window, for callback
  // scheme "flagrig", and the browser stays unused.
  auto session = OIDAuthorizationService::presentAuthorizationRequest(
      sent, window, BrowserSession::ephemeral, recordInto(outcomes));
  auto sheet = sheets->last();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(browser->openedURLs().empty());
  EXPECT_EQ(sheet->url(), sent.authorizationRequestURL());
  EXPECT_EQ(sheet->callbackURLScheme(), "flagrig");
  EXPECT_TRUE(sheet->prefersEphemeral());
  EXPECT_EQ(sheet->anchor(), window);
  EXPECT_TRUE(sheet->isShowing());

  auto redirect = authority.redirectFor(sheet->url());
  EXPECT_TRUE(sheet->navigate(*redirect));
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].response);
  // The authority redeems the returned code only together with the request's code verifier.
  EXPECT_TRUE(authority.redeem(*outcomes[0].response->authorizationCode(), *sent.codeVerifier()));
}

TEST_F(OIDExternalUserAgentMacTest, ClosingTheSheetCancels) {
  auto agent = std::make_shared<OIDExternalUserAgentMac>(testing::fakeWindow());
  auto session =
      OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(outcomes));
  // The user's close becomes userCancelledAuthorizationFlow with no given description. The
  // underlying error is a WebAuthenticationSessionError with code canceledLogin.
  sheets->last()->closeByUser();
  ASSERT_EQ(outcomes.size(), 1u);
  const auto& error = *outcomes[0].error;
  EXPECT_TRUE(error.is(OIDErrorCode::userCancelledAuthorizationFlow));
  EXPECT_EQ(error.givenDescription(), std::nullopt);
  auto underlying =
      dynamic_cast<const WebAuthenticationSessionError*>(error.underlyingError().get());
  ASSERT_NE(underlying, nullptr);
  EXPECT_EQ(underlying->code(), WebAuthenticationSessionError::Code::canceledLogin);
  EXPECT_FALSE(agent->isFlowInProgress());
}

TEST_F(OIDExternalUserAgentMacTest, ASheetThatDoesNotStartLeavesTheUserAgentFree) {
  // A sheet that fails to start gives userAgentRefused but leaves the agent free, so the next
  // request gets a sheet that is showing.
  sheets->setStartSucceeds(false);
  auto agent = std::make_shared<OIDExternalUserAgentMac>(testing::fakeWindow());
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(outcomes));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].error->is(OIDErrorCode::userAgentRefused));
  EXPECT_FALSE(agent->isFlowInProgress());

  sheets->setStartSucceeds(true);
  std::vector<FlowOutcome> next;
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(next));
  EXPECT_TRUE(next.empty());
  EXPECT_TRUE(sheets->last()->isShowing());
}

TEST_F(OIDExternalUserAgentMacTest, ASheetReturningAnotherAddressFailsTheFlow) {
  auto agent = std::make_shared<OIDExternalUserAgentMac>(testing::fakeWindow());
  auto session =
      OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(outcomes));
  // The sheet ends on any URL of the callback scheme; this one is not the redirect URL.
  EXPECT_TRUE(sheets->last()->navigate(URL("flagrig://elsewhere?code=abc")));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].error->is(OIDErrorCode::network));
  EXPECT_FALSE(agent->isFlowInProgress());
  // Once the flow has ended, the session no longer resumes, and no second outcome is recorded.
  EXPECT_FALSE(session->resumeExternalUserAgentFlowWithURL(URL("flagrig://auth/callback?code=1")));
  EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(OIDExternalUserAgentMacTest, CancelClosesTheSheet) {
  auto agent = std::make_shared<OIDExternalUserAgentMac>(testing::fakeWindow());
  auto session =
      OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(outcomes));
  auto sheet = sheets->last();
  // Cancelling the session cancels the sheet and reports userCancelledAuthorizationFlow.
  session->cancel();
  EXPECT_TRUE(sheet->wasCancelled());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].error->is(OIDErrorCode::userCancelledAuthorizationFlow));
  EXPECT_FALSE(agent->isFlowInProgress());

  int completions = 0;
  // Dismissing an agent with no flow still calls the completion, exactly once.
  agent->dismissExternalUserAgent([&] { ++completions; });
  EXPECT_EQ(completions, 1);
}

TEST_F(OIDExternalUserAgentMacTest, WithoutSheetsAWindowStillGetsTheBrowser) {
  // As on Linux, which has no web-authentication sheet.
  UserAgentPlatform::setWebAuthenticationSessionFactory(nullptr);
  auto sent = request();
  OIDAuthorizationService::presentAuthorizationRequest(sent, testing::fakeWindow(),
                                                       recordInto(outcomes));
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(browser->openedURLs(), std::vector<URL>{sent.authorizationRequestURL()});
}

TEST_F(OIDExternalUserAgentMacTest, AUserAgentReleasedMeanwhileReportsNothing) {
  std::shared_ptr<testing::SimWebAuthenticationSession> sheet;
  {
    // Only the sheet outlives this scope; when the session goes, the agent made for the window
    // goes too, so the later close reports nothing.
    auto session = OIDAuthorizationService::presentAuthorizationRequest(
        request(), testing::fakeWindow(), recordInto(outcomes));
    sheet = sheets->last();
  }
  sheet->closeByUser();
  EXPECT_TRUE(outcomes.empty());
}

TEST(XdgOpenURLOpenerTest, ReportsWhetherTheProgramStarted) {
  const URL url("https://id.example.test/authorize?x=1");
  // "true" exits 0 and gives true, a missing program gives false, and an empty URL gives false.
  EXPECT_TRUE(XdgOpenURLOpener("true").openURL(url));
  EXPECT_FALSE(XdgOpenURLOpener("flagrig-no-such-program").openURL(url));
  EXPECT_FALSE(XdgOpenURLOpener("true").openURL(URL()));
}

// An opener that answers only when the test says, as xdg-open does when it exits.
class LateOpener final : public URLOpener {
 public:
  // The plain call claims success; the completion form queues each completion until answer.
  bool openURL(const URL&) override { return true; }
  void openURLWithCompletion(const URL& url, Completion completion) override {
    opened.push_back(url);
    pending.push_back(std::move(completion));
  }
  // Answers the oldest pending open first, in the order they were made.
  void answer(bool opened) {
    auto c = std::move(pending.front());
    pending.erase(pending.begin());
    c(opened);
  }
  std::vector<URL> opened;
  std::vector<Completion> pending;
};

TEST_F(OIDExternalUserAgentMacTest, ABrowserThatFailsAfterStartingFailsTheFlowWithGeneralErrorTen) {
  auto late = std::make_shared<LateOpener>();
  UserAgentPlatform::setURLOpener(late);
  auto agent = std::make_shared<OIDExternalUserAgentMac>();
  auto first = request();
  auto session =
      OIDAuthorizationService::presentAuthorizationRequest(first, agent, recordInto(outcomes));
  ASSERT_EQ(late->opened.size(), 1u);
  EXPECT_TRUE(agent->isFlowInProgress());
  EXPECT_TRUE(outcomes.empty());

  // A late "no" fails the running flow with browserOpen, code -10, and frees the agent.
  late->answer(false);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].error->is(OIDErrorCode::browserOpen));
  EXPECT_EQ(outcomes[0].error->code(), -10);
  EXPECT_EQ(outcomes[0].error->description(), "Unable to open the browser.");
  EXPECT_FALSE(agent->isFlowInProgress());

  // A browser that did open changes nothing; a late "no" for a flow that was dismissed, or
  // for an earlier flow while a new one runs, is not the new flow's failure.
  std::vector<FlowOutcome> second;
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(second));
  // A late "yes" leaves the second flow running until it is dismissed.
  late->answer(true);
  EXPECT_TRUE(agent->isFlowInProgress());
  agent->dismissExternalUserAgent(nullptr);
  std::vector<FlowOutcome> third;
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(third));
  std::vector<FlowOutcome> fourth;
  ASSERT_EQ(late->pending.size(), 1u);
  // The third flow's completion is taken out so it can be answered after a fourth flow has begun.
  auto stale = std::move(late->pending.front());
  late->pending.clear();
  agent->dismissExternalUserAgent(nullptr);
  OIDAuthorizationService::presentAuthorizationRequest(request(), agent, recordInto(fourth));
  // This stale "no" must not touch the fourth flow, which stays in progress with no outcome.
  stale(false);
  EXPECT_TRUE(fourth.empty());
  EXPECT_TRUE(agent->isFlowInProgress());
}

// Runs the main loop until `done`, or gives up after the deadline (the answer comes from a
// child process).
template <class Condition>
bool runUntil(platform::testing::SimTest&, platform::RunLoop& loop, Condition done) {
  // The answers come from child processes, so the loop is run until idle and the thread yields,
  // again and again, until done or until kStateWait passes.
  auto end = std::chrono::steady_clock::now() + platform::testing::kStateWait;
  while (!done() && std::chrono::steady_clock::now() < end) {
    loop.runUntilIdle();
    std::this_thread::yield();
  }
  return done();
}

class XdgOpenURLOpenerAnswerTest : public platform::testing::SimTest {};

TEST_F(XdgOpenURLOpenerAnswerTest, TheExitStatusIsTheAnswer) {
  const URL url("https://id.example.test/authorize?x=1");
  std::vector<std::optional<bool>> answers(4);
  // "true" and "false" answer later, when the child exits, and only through the loop.
  XdgOpenURLOpener("true").openURLWithCompletion(url, [&](bool ok) { answers[0] = ok; });
  XdgOpenURLOpener("false").openURLWithCompletion(url, [&](bool ok) { answers[1] = ok; });
  // Not started at all: answered inline.
  XdgOpenURLOpener("flagrig-no-such-program").openURLWithCompletion(url, [&](bool ok) {
    answers[2] = ok;
  });
  EXPECT_EQ(answers[2], false);
  // An address that xdg-open would read as an option is never handed to it.
  XdgOpenURLOpener("true").openURLWithCompletion(URL("--help"), [&](bool ok) { answers[3] = ok; });
  EXPECT_EQ(answers[3], false);
  ASSERT_TRUE(runUntil(*this, loop(), [&] { return answers[0] && answers[1]; }));
  EXPECT_EQ(answers[0], true);
  EXPECT_EQ(answers[1], false);
}

}  // namespace
}  // namespace tarnwick
