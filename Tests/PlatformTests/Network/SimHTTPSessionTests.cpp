/*
 * Tests the HTTP session against a scripted simulated server. `sim().http` holds answers keyed by
 * method and URL: a status with body and headers, a failure, a non-HTTP response, an answer held
 * until the test releases it, or one delayed by simulated seconds. It also has a catch-all for
 * other URLs and records each request together with the configuration it was sent with. The
 * fixture's `fetch` sends through the environment's shared session, and `await` runs it to
 * completion, while `failureOf` turns a thrown URLError into its code. The tests cover answer
 * order, timeouts, cancellation, per-session configuration, redirects limited to the origin with
 * one shared time budget, requests carrying a proof, and header fields whose names ignore case.
 */
#include <gtest/gtest.h>

#include "Platform/Network/HTTPSession.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

using sim::SimHTTPAnswer;

// Copies the bytes one char each, with no decoding.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class SimHTTPSessionTests : public testing::SimTest {
 protected:
  HTTPRequest request(std::string method = "GET",
                      std::string url = "https://api.example.com/api/geo") {
    HTTPRequest r{URL(url)};
    r.httpMethod = std::move(method);
    return r;
  }
  Task<HTTPResult> fetch(HTTPRequest r) { return env().httpSession->data(std::move(r)); }
  // Returns the code of the thrown URLError. If the transfer succeeds it records a test failure
  // and returns unknown, so the caller's comparison fails as well.
  URLError::Code failureOf(HTTPRequest r) {
    try {
      await(fetch(std::move(r)));
    } catch (const URLError& e) {
      return e.code();
    }
    ADD_FAILURE() << "the transfer did not fail";
    return URLError::unknown;
  }
};

TEST_F(SimHTTPSessionTests, AnswersFromTheScriptInOrderAndRecordsRequests) {
  // Answers scripted for the same method and URL are used in the order they were added.
  sim().http->respond("POST", "https://api.example.com/api/geo", SimHTTPAnswer::status(500));
  sim().http->respond("POST", "https://api.example.com/api/geo",
                      SimHTTPAnswer::status(200, R"({"eu":true})", {{"Retry-After", "5"}}));
  auto post = request("POST");
  post.setValue("application/json", "Content-Type");
  post.httpBody = Bytes{'{', '}'};

  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i)
    statuses.push_back(await(fetch(post)).response->asHTTP()->statusCode());
  EXPECT_EQ(statuses, (std::vector{500, 200, 200}));  // the last answer keeps answering
  auto last = await(fetch(post));
  EXPECT_EQ(text(last.data), R"({"eu":true})");
  // The header was scripted as Retry-After and is read as retry-after: lookup ignores case.
  EXPECT_EQ(last.response->asHTTP()->value("retry-after"), "5");
  EXPECT_EQ(last.response->url(), post.url);

  auto recorded = sim().http->requests();
  // Four requests: the three in the loop and the one after it.
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[0].request.value("content-type"), "application/json");
  EXPECT_EQ(recorded[0].request.httpBody, post.httpBody);
  EXPECT_EQ(recorded[0].request.timeoutInterval, 60.0);  // filled in from the session
}

TEST_F(SimHTTPSessionTests, FailuresAndAnswersThatAreNotHTTP) {
  EXPECT_EQ(failureOf(request()), URLError::cannotConnectToHost);  // nothing scripted
  sim().http->respond("GET", "https://api.example.com/api/geo",
                      SimHTTPAnswer::failing(URLError::notConnectedToInternet));
  EXPECT_EQ(failureOf(request()), URLError::notConnectedToInternet);

  sim().http->respond("GET", "https://api.example.com/other", SimHTTPAnswer::notHTTP("x"));
  auto odd = await(fetch(request("GET", "https://api.example.com/other")));
  // A non-HTTP answer still delivers its data, but its response has no HTTP view.
  EXPECT_EQ(odd.response->asHTTP(), nullptr);
  EXPECT_EQ(text(odd.data), "x");
}

TEST_F(SimHTTPSessionTests, HeldAnswersWaitForTheTestOrTheTimeout) {
  sim().http->respond("GET", "https://api.example.com/api/geo",
                      SimHTTPAnswer::status(204).holding());
  std::optional<int> status;
  auto run = [this, &status]() -> Task<void> {
    status = (co_await fetch(request())).response->asHTTP()->statusCode();
  };
  spawn(run());
  runUntilIdle();
  EXPECT_EQ(sim().http->heldCount(), 1u);
  // 59 simulated seconds is one less than the 60-second default recorded in the first test, so the
  // transfer is still waiting.
  advance(59);
  EXPECT_FALSE(status);
  EXPECT_TRUE(sim().http->releaseHeld());
  runUntilIdle();
  EXPECT_EQ(status, 204);

  auto slow = request();
  // The held script keeps answering. With a 5-second limit the request fails as timedOut, and the
  // check after it shows the timed-out transfer is no longer held.
  slow.timeoutInterval = 5;
  EXPECT_EQ(failureOf(slow), URLError::timedOut);
  EXPECT_EQ(sim().http->heldCount(), 0u);

  // The answer comes 10 simulated seconds after the request: an 8-second limit fails, and a
  // 12-second limit gets the 200.
  sim().http->respond("GET", "https://api.example.com/late", SimHTTPAnswer::status(200).after(10));
  auto late = request("GET", "https://api.example.com/late");
  late.timeoutInterval = 8;
  EXPECT_EQ(failureOf(late), URLError::timedOut);
  late.timeoutInterval = 12;
  EXPECT_EQ(await(fetch(late)).response->asHTTP()->statusCode(), 200);
}

TEST_F(SimHTTPSessionTests, CancellingTheTaskEndsTheTransferWithCancelled) {
  sim().http->respond("GET", "https://api.example.com/api/geo",
                      SimHTTPAnswer::status(200).holding());
  std::optional<URLError::Code> failure;
  auto run = [this, &failure]() -> Task<void> {
    try {
      co_await fetch(request());
    } catch (const URLError& e) {
      failure = e.code();
    }
  };
  auto handle = spawn(run());
  runUntilIdle();
  // Cancelling the task while its answer is held ends the transfer with cancelled and releases the
  // hold.
  handle.cancel();
  runUntilIdle();
  EXPECT_EQ(failure, URLError::cancelled);
  EXPECT_EQ(sim().http->heldCount(), 0u);
}

TEST_F(SimHTTPSessionTests, SessionsCarryTheirConfigurationAndSendNeverWaits) {
  auto configuration = URLSessionConfiguration::ephemeral();
  configuration.timeoutIntervalForRequest = 15;
  configuration.timeoutIntervalForResource = 20;
  // The session carries this configuration: its 15-second request limit becomes the recorded
  // request's timeoutInterval.
  auto session = env().httpSession->makeSession(configuration);
  sim().http->respond("POST", "https://api.example.com/capture/",
                      SimHTTPAnswer::status(200).holding());
  auto capture = request("POST", "https://api.example.com/capture/");
  // Both sends return at once, so both requests are recorded here while their answers are still
  // held.
  session->send(capture);
  env().httpSession->send(capture);
  auto recorded = sim().http->requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_TRUE(recorded[0].configuration.isEphemeral);
  EXPECT_EQ(recorded[0].request.timeoutInterval, 15.0);
  EXPECT_FALSE(recorded[1].configuration.isEphemeral);
  // The ephemeral session's 15-second limit ends its transfer; the shared one is still held.
  advance(20);
  EXPECT_EQ(sim().http->heldCount(), 1u);
}

// The session follows redirects on the simulated network as on libcurl: within the origin,
// hop by hop, and a cancel reaches the hop in flight.
TEST_F(SimHTTPSessionTests, RedirectsAreFollowedOnlyWithinTheOrigin) {
  const std::string start = "https://api.example.com/api/start";
  // POST to next echoes the body, so "rt" shows that a 307 or 308 resent the method and body. GET
  // to next answers "got", so that answer shows a 302 or 303 turned into a GET.
  sim().http->respond("POST", "https://api.example.com/api/next", [](const HTTPRequest& r) {
    return SimHTTPAnswer::status(200, text(*r.httpBody));
  });
  sim().http->respond("GET", "https://api.example.com/api/next", SimHTTPAnswer::status(200, "got"));
  sim().http->respond("POST", "https://api.example.com:443/api/next", [](const HTTPRequest& r) {
    return SimHTTPAnswer::status(200, text(*r.httpBody));
  });
  // Any URL not scripted answers "stolen", so a redirect followed off the origin would show in the
  // body.
  sim().http->respondToOthers(
      [](const HTTPRequest&) { return SimHTTPAnswer::status(200, "stolen"); });
  struct Case {
    int status;
    std::string location;
    int answer;
    std::string body;
  };
  Case current;
  // The start URL answers with the current case's status and Location, so each loop pass changes
  // the redirect.
  sim().http->respond("POST", start, [&current](const HTTPRequest&) {
    return SimHTTPAnswer::status(current.status, "moved", {{"Location", current.location}});
  });
  // Relative locations resolve against start ("next" gives /api/next), and the fragment is
  // dropped. A redirect that is not followed comes back as 307 with an empty body, even though the
  // script gave "moved".
  for (const Case& c : std::vector<Case>{
           {307, "/api/next", 200, "rt"},
           {308, "next", 200, "rt"},
           {303, "https://api.example.com/api/next#top", 200, "got"},
           {302, "/api/next", 200, "got"},
           {307, "https://evil.example.com/api/next", 307, ""},
           {307, "http://api.example.com/api/next", 307, ""},
           {307, "https://api.example.com:8443/api/next", 307, ""},
           {307, "https://user@api.example.com/api/next", 307, ""},
           // The default port written out is the same origin; another spelling of the host
           // is not, however it resolves.
           {307, "https://api.example.com:443/api/next", 200, "rt"},
           {307, "https://API.example.com/api/next", 307, ""},
           {307, "https://api.example.com./api/next", 307, ""},
           {307, "https://%61pi.example.com/api/next", 307, ""},
           {307, "https://api.example.com%2E/api/next", 307, ""},
           {307, "https://[fe80::1%25eth0]/api/next", 307, ""},
       }) {
    current = c;
    auto post = request("POST", start);
    post.httpBody = Bytes{'r', 't'};
    auto answer = await(fetch(post));
    EXPECT_EQ(answer.response->asHTTP()->statusCode(), c.answer) << c.location;
    EXPECT_EQ(text(answer.data), c.body) << c.location;
  }
  // Every recorded request, each hop included, went to api.example.com.
  for (const auto& recorded : sim().http->requests())
    EXPECT_EQ(*recorded.request.url.host(), "api.example.com") << recorded.request.url;

  // This time the redirect leads to a held hop, so the cancel below lands while the second hop is
  // in flight.
  current = {307, "/api/held", 0, ""};
  sim().http->respond("POST", "https://api.example.com/api/held",
                      SimHTTPAnswer::status(200).holding());
  std::optional<URLError::Code> failure;
  auto run = [this, &failure, &start]() -> Task<void> {
    try {
      co_await fetch(request("POST", start));
    } catch (const URLError& e) {
      failure = e.code();
    }
  };
  auto handle = spawn(run());
  runUntilIdle();
  // One held answer means the first hop has been answered and the second is waiting.
  ASSERT_EQ(sim().http->heldCount(), 1u);
  handle.cancel();
  runUntilIdle();
  EXPECT_EQ(failure, URLError::cancelled);
  EXPECT_EQ(sim().http->heldCount(), 0u);
}

// A chain of redirects within the origin gets the request's time once, not once a hop: each
// hop is sent with what is left, and when that is spent the request fails as one slow hop does.
TEST_F(SimHTTPSessionTests, TheRequestsTimeoutBoundsAllItsHops) {
  const std::string base = "https://api.example.com/api/";
  // Three hops, each answered after 20 simulated seconds: 60 seconds in all.
  sim().http->respond("GET", base + "a",
                      SimHTTPAnswer::status(307, "", {{"Location", "b"}}).after(20));
  sim().http->respond("GET", base + "b",
                      SimHTTPAnswer::status(307, "", {{"Location", "c"}}).after(20));
  sim().http->respond("GET", base + "c", SimHTTPAnswer::status(200, "done").after(20));

  struct Case {
    double timeout;            // the request's
    double forWholeTransfers;  // the session's
    bool answered;
    double lastHopTimeout;  // what the third hop is sent with
  };
  // Each hop gets whatever is left of the smaller limit. For 70 s, two hops use 40 and the third
  // gets 30, then answers at 60. For 50 s, 10 s is left and the third hop times out. With a 45 s
  // session limit, 5 s is left.
  for (const Case& c : std::vector<Case>{
           {70, 7 * 24 * 3600.0, true, 30},
           {50, 7 * 24 * 3600.0, false, 10},
           {60, 45, false, 5},
       }) {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.timeoutIntervalForResource = c.forWholeTransfers;
    auto session = env().httpSession->makeSession(configuration);
    auto r = request("GET", base + "a");
    r.timeoutInterval = c.timeout;
    const auto before = sim().clock->uptime();
    const auto sent = sim().http->requests().size();
    std::optional<URLError> failure;
    try {
      EXPECT_EQ(text(await(session->data(r)).data), "done") << c.timeout;
    } catch (const URLError& e) {
      failure = e;
    }
    // Measured on the simulated clock, so the bound below is exact apart from the millisecond
    // allowance.
    const double took = toSeconds(sim().clock->uptime() - before);
    EXPECT_EQ(failure.has_value(), !c.answered) << c.timeout;
    if (failure) {
      EXPECT_EQ(failure->code(), URLError::timedOut);
      EXPECT_EQ(failure->failingURL(), URL(base + "c"));
      // The failure names the third hop's URL, and the whole chain took no longer than the smaller
      // of the request's and the session's limits.
      EXPECT_LE(took, std::min(c.timeout, c.forWholeTransfers) + 0.001) << c.timeout;
    }
    auto recorded = sim().http->requests();
    ASSERT_EQ(recorded.size(), sent + 3) << c.timeout;
    EXPECT_EQ(recorded.back().request.timeoutInterval, c.lastHopTimeout);
    // The session's whole-transfer limit sent with the last hop is also cut to at most what is
    // left.
    EXPECT_LE(recorded.back().configuration.timeoutIntervalForResource, c.lastHopTimeout);
  }
}

// A DPoP proof is made for one method and URL and used once: a redirect, even within the
// origin, is the answer of a request that carries one.
TEST_F(SimHTTPSessionTests, ARequestCarryingAProofIsNotRedirected) {
  const std::string start = "https://api.example.com/api/app-sessions/refresh";
  sim().http->respond("POST", start,
                      SimHTTPAnswer::status(307, "moved", {{"Location", "/api/next"}}));
  sim().http->respond("POST", "https://api.example.com/api/next", SimHTTPAnswer::status(200));
  auto post = request("POST", start);
  post.setValue("Bearer session", "Authorization");
  post.setValue("proof", "DPoP");
  post.httpBody = Bytes{'r', 't'};
  auto answer = await(fetch(post));
  // With a DPoP header the 307 is returned as it is, with empty data, and only one request is
  // sent.
  EXPECT_EQ(answer.response->asHTTP()->statusCode(), 307);
  EXPECT_TRUE(answer.data.empty());
  EXPECT_EQ(sim().http->requests().size(), 1u);

  // The same request without the proof follows the redirect to next.
  post.headerFields.remove("DPoP");
  EXPECT_EQ(await(fetch(post)).response->asHTTP()->statusCode(), 200);
}

TEST(HTTPHeaderFieldsTests, NamesIgnoreCaseAndRepeatedNamesJoin) {
  // A repeated name joins its values with ", " and keeps the first spelling and position. set
  // replaces the value under the existing spelling, and a new name is appended.
  HTTPHeaderFields fields{{"Set-Cookie", "a=1"}, {"Content-Type", "text/html; charset=utf-8"}};
  fields.add("set-cookie", "b=2");
  fields.set("CONTENT-TYPE", "Application/JSON; charset=utf-8");
  fields.set("Accept", "*/*");
  EXPECT_EQ(fields.fields(), (std::vector<HTTPHeaderFields::Field>{
                                 {"Set-Cookie", "a=1, b=2"},
                                 {"Content-Type", "Application/JSON; charset=utf-8"},
                                 {"Accept", "*/*"}}));
  HTTPURLResponse response(URL("https://example.com/"), 200, "HTTP/1.1", fields);
  // mimeType is lowercased and drops parameters such as charset.
  EXPECT_EQ(response.mimeType(), "application/json");
  EXPECT_EQ(response.value("set-COOKIE"), "a=1, b=2");
  // An absent header gives an empty result.
  EXPECT_FALSE(response.value("Retry-After"));
  fields.remove("set-cookie");
  // remove also ignores case, so two fields are left.
  EXPECT_EQ(fields.fields().size(), 2u);
}

}  // namespace
}  // namespace platform
