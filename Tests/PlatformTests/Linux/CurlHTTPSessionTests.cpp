#include "Platform/Linux/CurlTransport.h"
#include "Platform/Network/HTTPSession.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <chrono>
#include <optional>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "PlatformTests/Linux/LoopbackHTTPServer.h"

namespace platform::testing {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the bytes one for one into a string, so bodies can be compared with literals and with the
// server's recorded std::string bodies.
std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Runs tasks on a real run loop on the test thread, as the application's main loop does.
class CurlHTTPSessionTests : public ::testing::Test {
 protected:
  // fetchWith sets result when data returns and error when it throws URLError. resumedOnLoop
  // records whether the coroutine continued on loop_ after the await.
  struct Outcome {
    std::optional<HTTPResult> result;
    std::optional<URLError> error;
    bool resumedOnLoop = false;
  };

  // Uses the fixture's default-configured session; tests that need another configuration derive
  // one with makeSession and call fetchWith.
  Outcome fetch(HTTPRequest request, std::function<void()> whileWaiting = nullptr) {
    return fetchWith(session_, std::move(request), std::move(whileWaiting));
  }
  // Outcome is captured by reference in the coroutine. run() returns only after the body has
  // written it and called stop. whileWaiting is posted to the same loop, so it runs on the test
  // thread while the transfer is pending.
  Outcome fetchWith(std::shared_ptr<HTTPSession> session, HTTPRequest request,
                    std::function<void()> whileWaiting = nullptr) {
    Outcome outcome;
    auto body = [&]() -> Task<void> {
      try {
        outcome.result = co_await session->data(request);
      } catch (const URLError& e) {
        outcome.error = e;
      }
      // Compares the executor the coroutine resumed on with loop_; a transport that completed it
      // on its own thread would make this false.
      outcome.resumedOnLoop = Executor::current() == loop_.get();
      // Stopping comes after every outcome field is written, because run() returning is what hands
      // the outcome back to the test.
      loop_->stop();
    };
    // The handle is kept in the fixture so a posted whileWaiting callback can cancel the task
    // mid-transfer.
    handle_ = spawn(body(), loop_);
    if (whileWaiting) loop_->post(whileWaiting);
    loop_->run();
    return outcome;
  }
  // The method defaults to GET; tests that need a body or fields set them on the returned request.
  static HTTPRequest request(const std::string& url, std::string method = "GET") {
    HTTPRequest r{URL(url)};
    r.httpMethod = std::move(method);
    return r;
  }

  // A system clock gives real time, which the timeout tests need since they measure elapsed time
  // with steady_clock.
  std::shared_ptr<RunLoop> loop_ = std::make_shared<RunLoop>(std::make_shared<SystemClock>());
  // The shared session used by fetch; its configuration is also the base for the capped and
  // time-limited sessions made later.
  std::shared_ptr<HTTPSession> session_ =
      std::make_shared<HTTPSession>(std::make_shared<linuxbackend::CurlTransport>(),
                                    URLSessionConfiguration::defaultConfiguration());
  TaskHandle handle_;
};

// Checks both directions of one POST: what the server recorded and how the response is presented.
TEST_F(CurlHTTPSessionTests, SendsTheRequestAndReadsStatusFieldsAndBody) {
  LoopbackHTTPServer server([](const auto&) {
    return LoopbackHTTPServer::answer(
        201, {{"Content-Type", "application/json"}, {"X-Repeat", "a"}, {"x-repeat", "b"}},
        R"({"short_code":"AB12"})");
  });
  auto post = request(server.url("/diagnostics?x=1"), "POST");
  post.setValue("multipart/form-data; boundary=B", "Content-Type");
  post.setValue("Bearer token", "Authorization");
  // An empty value must still be sent as a field, not dropped.
  post.setValue("", "X-Empty");
  // A 3000-byte body; the loop below also asserts that no Expect field was sent with it.
  post.httpBody = Bytes(3000, 'z');
  auto outcome = fetch(post);

  ASSERT_TRUE(outcome.result) << (outcome.error ? outcome.error->description() : "");
  EXPECT_TRUE(outcome.resumedOnLoop);
  const auto* http = outcome.result->response->asHTTP();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->statusCode(), 201);
  EXPECT_EQ(http->httpVersion(), "HTTP/1.1");
  // The two differently cased X-Repeat fields are found by a lookup in a third casing and joined
  // in order with ", ".
  EXPECT_EQ(http->value("X-REPEAT"), "a, b");
  EXPECT_EQ(http->mimeType(), "application/json");
  // No redirect happened, so the response URL is the request's own.
  EXPECT_EQ(http->url(), post.url);
  EXPECT_EQ(text(outcome.result->data), R"({"short_code":"AB12"})");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/diagnostics?x=1");
  EXPECT_EQ(seen[0].body, std::string(3000, 'z'));
  // Only the three fields set here are compared, in order and with their casing; any other fields
  // in the recorded request are ignored.
  Fields ours;
  for (const auto& field : seen[0].headerFields) {
    if (field.first == "Content-Type" || field.first == "Authorization" || field.first == "X-Empty")
      ours.push_back(field);
    EXPECT_NE(field.first, "Expect");
  }
  EXPECT_EQ(ours, (Fields{{"Content-Type", "multipart/form-data; boundary=B"},
                          {"Authorization", "Bearer token"},
                          {"X-Empty", ""}}));
}

// Status codes that would be failures elsewhere, such as 404, 500 or a 301 without Location, are
// returned as results with their bodies. 204 carries an empty body.
TEST_F(CurlHTTPSessionTests, EveryStatusIsAnAnswerNotAnError) {
  for (int status : {200, 204, 301, 404, 426, 500}) {
    LoopbackHTTPServer server([status](const auto&) {
      return LoopbackHTTPServer::answer(status, {},
                                        status == 204 ? "" : "body " + std::to_string(status));
    });
    auto outcome = fetch(request(server.url("/api/geo")));
    ASSERT_TRUE(outcome.result) << status;
    EXPECT_EQ(outcome.result->response->asHTTP()->statusCode(), status);
    EXPECT_EQ(text(outcome.result->data), status == 204 ? "" : "body " + std::to_string(status));
  }
}

// A redirect is followed only on the same scheme, host and port: elsewhere it would carry the
// body (a refresh token) and the fields there. Otherwise the redirect itself is the answer.
TEST_F(CurlHTTPSessionTests, RedirectsAreFollowedOnlyWithinTheOrigin) {
  // A second server on another port is another origin; the final check proves nothing was ever
  // sent to it.
  LoopbackHTTPServer elsewhere(
      [](const auto&) { return LoopbackHTTPServer::answer(200, {}, "stolen"); });
  std::string location;
  // /moved echoes the request body, so "here: rt" shows the POST body was sent again on the
  // followed hop.
  LoopbackHTTPServer origin([&](const LoopbackHTTPServer::Request& r) {
    if (r.target == "/moved") return LoopbackHTTPServer::answer(200, {}, "here: " + r.body);
    return LoopbackHTTPServer::answer(307, {{"Location", location}}, "redirect body");
  });
  int port = std::stoi(origin.url("").substr(std::string("http://127.0.0.1:").size()));
  struct Case {
    std::string location;
    bool followed;
  };
  // An uppercase scheme still matches the origin. localhost, https and [::1] each change the host
  // or scheme, so they are refused even though they reach the same machine.
  for (const Case& c : std::vector<Case>{
           {"/moved", true},
           {origin.url("/moved"), true},
           {"HTTP://127.0.0.1:" + std::to_string(port) + "/moved", true},
           {elsewhere.url("/api/app-sessions/refresh"), false},
           {"http://localhost:" + std::to_string(port) + "/moved", false},
           {"https://127.0.0.1:" + std::to_string(port) + "/moved", false},
           {"//[::1]:" + std::to_string(port) + "/moved", false},
       }) {
    // The handler reads location by reference, so it must be set before each fetch.
    location = c.location;
    auto post = request(origin.url("/api/app-sessions/refresh"), "POST");
    post.setValue("Bearer session", "Authorization");
    post.httpBody = Bytes{'r', 't'};
    auto outcome = fetch(post);
    ASSERT_TRUE(outcome.result) << c.location
                                << (outcome.error ? outcome.error->description() : "");
    const auto* http = outcome.result->response->asHTTP();
    if (c.followed) {
      EXPECT_EQ(http->statusCode(), 200) << c.location;
      EXPECT_EQ(text(outcome.result->data), "here: rt") << c.location;
    } else {
      EXPECT_EQ(http->statusCode(), 307) << c.location;
      EXPECT_EQ(http->value("Location"), c.location);
      // A refused redirect is reported at the request's URL with its Location intact.
      EXPECT_EQ(http->url(), post.url);
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Whatever libcurl makes of a status line or a Location field, a request never reaches
// another origin: the session decides each hop after resolving the Location itself. A refused
// redirect is the answer, as the well-formed 307 above is; a followed one keeps the method and
// body for 307 and 308 and turns a POST into a GET for 301, 302 and 303.
TEST_F(CurlHTTPSessionTests, NoStatusLineOrLocationTakesARequestToAnotherOrigin) {
  // The handler writes the raw head so malformed status and Location lines reach the client
  // unaltered; Content-Length 8 matches the "redirect" body.
  LoopbackHTTPServer elsewhere(
      [](const auto&) { return LoopbackHTTPServer::answer(200, {}, "stolen"); });
  std::string statusLine, locationLine;
  LoopbackHTTPServer origin([&](const LoopbackHTTPServer::Request& r) {
    if (r.target.ends_with("/moved"))
      return LoopbackHTTPServer::answer(200, {}, "here: " + r.method + " " + r.body);
    return statusLine + "\r\n" + locationLine + "\r\nContent-Length: 8\r\n" +
           "Connection: close\r\n\r\nredirect";
  });
  const std::string port = origin.url("").substr(std::string("http://127.0.0.1:").size());
  const std::string other = elsewhere.url("").substr(std::string("http://127.0.0.1:").size());

  struct Line {
    std::string text;
    int status;      // as libcurl reads the line
    bool keepsPost;  // a followed redirect sends the POST again with its body
  };
  // Covers doubled spaces, HTTP/1.0, a bare status code, and each redirect status whose method
  // handling differs.
  const std::vector<Line> statusLines{
      {"HTTP/1.1 307 Temporary Redirect", 307, true},
      {"HTTP/1.1  307 Temporary Redirect", 307, true},
      {"HTTP/1.1 307  Temporary Redirect", 307, true},
      {"HTTP/1.0 307 Temporary Redirect", 307, true},
      {"HTTP/1.1 308 Permanent Redirect", 308, true},
      {"HTTP/1.1 301 Moved Permanently", 301, false},
      {"HTTP/1.1 302 Found", 302, false},
      // libcurl takes a status line it cannot read for an HTTP/1.0 "200": no redirect at all.
      {"http/1.1 302 found", 200, false},
      {"HTTP/1.1 302", 302, false},
      {"HTTP/1.1 303 See Other", 303, false},
  };
  struct Location {
    std::string line;
    bool followed;
  };
  // The relative "moved" resolves against /a/start to /a/moved. The rest try userinfo, a
  // backslash, hex and IPv6 host forms, localhost, another scheme, and a space in the path. All of
  // these must be refused.
  const std::vector<Location> locations{
      {"Location: /a/moved", true},
      {"Location: moved", true},
      {"location:    http://127.0.0.1:" + port + "/a/moved", true},
      {"Location: http://127.0.0.1:" + other + "/api/app-sessions/refresh", false},
      {"LOCATION: http://127.0.0.1:" + other + "/x", false},
      {"Location: //127.0.0.1:" + other + "/x", false},
      {"Location: http://127.0.0.1:" + port + "@127.0.0.1:" + other + "/x", false},
      {"Location: http://a@127.0.0.1:" + port + "/moved", false},
      {"Location: http://127.0.0.1:" + other + "\\@127.0.0.1:" + port + "/moved", false},
      {"Location: http://0x7f.1:" + other + "/x", false},
      {"Location: http://0x7f.1:" + port + "/moved", false},
      {"Location: http://[::1]:" + port + "/moved", false},
      {"Location: http://localhost:" + port + "/moved", false},
      {"Location: https://127.0.0.1:" + port + "/moved", false},
      {"Location: ftp://127.0.0.1:" + other + "/x", false},
      {"Location: http://127.0.0.1:" + other + "/x x", false},
  };
  // Runs every status line against every Location line, 10 × 16 = 160 fetches, with the shared
  // handler reading both strings by reference.
  for (const auto& line : statusLines) {
    for (const auto& location : locations) {
      statusLine = line.text;
      locationLine = location.line;
      const std::string at = line.text + " / " + location.line;
      auto post = request(origin.url("/a/start"), "POST");
      post.setValue("Bearer session", "Authorization");
      post.httpBody = Bytes{'r', 't'};
      auto outcome = fetch(post);
      ASSERT_TRUE(outcome.result) << at << (outcome.error ? outcome.error->description() : "");
      const auto* http = outcome.result->response->asHTTP();
      ASSERT_NE(http, nullptr) << at;
      // The response URL moves to /a/moved only when a real redirect was followed; a status line
      // read as 200 never redirects.
      EXPECT_EQ(http->url(),
                location.followed && line.status != 200 ? URL(origin.url("/a/moved")) : post.url)
          << at;
      if (line.status == 200) {
        EXPECT_EQ(http->statusCode(), 200) << at;
        EXPECT_EQ(text(outcome.result->data), "redirect") << at;
      } else if (location.followed) {
        EXPECT_EQ(http->statusCode(), 200) << at;
        // 307 and 308 resend the POST and its body "rt"; 301, 302 and 303 become a GET with no
        // body, giving "here: GET ".
        EXPECT_EQ(text(outcome.result->data), line.keepsPost ? "here: POST rt" : "here: GET ")
            << at;
      } else {
        // A refused redirect keeps its status and Location field; the test expects its data to be
        // empty.
        EXPECT_EQ(http->statusCode(), line.status) << at;
        EXPECT_TRUE(http->value("Location")) << at;
        EXPECT_TRUE(outcome.result->data.empty()) << at;
      }
    }
  }
  // A Location field that is not one (a folded line after another field) is never followed.
  statusLine = "HTTP/1.1 307 Temporary Redirect\r\nX-Before: 1";
  // The leading spaces make this a continuation of X-Before, so the response has no Location field
  // at all.
  locationLine = "  Location: http://127.0.0.1:" + other + "/x";
  auto folded = fetch(request(origin.url("/a/start"), "POST"));
  ASSERT_TRUE(folded.result);
  EXPECT_EQ(folded.result->response->asHTTP()->statusCode(), 307);
  EXPECT_FALSE(folded.result->response->asHTTP()->value("Location"));

  // The streamed target is only evaluated when the expectation fails, which is when a request was
  // recorded.
  EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests()[0].target;
}

// Each hop is checked, not only the first; a chain within the origin ends at the hop limit.
TEST_F(CurlHTTPSessionTests, EveryHopIsCheckedAndTheChainIsBounded) {
  // /first redirects within the origin to /second, which points elsewhere, so the second hop must
  // be checked and refused.
  LoopbackHTTPServer elsewhere(
      [](const auto&) { return LoopbackHTTPServer::answer(200, {}, "stolen"); });
  LoopbackHTTPServer origin([&](const LoopbackHTTPServer::Request& r) {
    if (r.target == "/first") return LoopbackHTTPServer::answer(302, {{"Location", "/second"}}, "");
    if (r.target == "/second")
      return LoopbackHTTPServer::answer(307, {{"Location", elsewhere.url("/x")}}, "");
    return LoopbackHTTPServer::answer(307, {{"Location", "/loop"}}, "");
  });
  auto chained = fetch(request(origin.url("/first")));
  ASSERT_TRUE(chained.result);
  EXPECT_EQ(chained.result->response->asHTTP()->statusCode(), 307);
  // The answer is the refused 307 from /second, showing the first hop was followed.
  EXPECT_EQ(chained.result->response->url(), URL(origin.url("/second")));

  // /loop redirects to itself until the session gives up.
  auto looped = fetch(request(origin.url("/loop")));
  ASSERT_TRUE(looped.error);
  EXPECT_EQ(looped.error->code(), URLError::httpTooManyRedirects);
  // Two requests come from the chain above and one from the first /loop request. Each permitted
  // redirect adds one more before the hop limit raises the error.
  EXPECT_EQ(origin.requests().size(), 2u + 1u + HTTPSession::maximumRedirects);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Answers a hostile server may give on a redirect: none reaches another origin, none hangs,
// and a 3xx that is not a redirect to follow is the caller's answer.
TEST_F(CurlHTTPSessionTests, HostileRedirectAnswersStayWithinTheOriginAndEnd) {
  // The handler appends a fixed tail to head, ending the headers and sending "3xx" as a 3-byte
  // body.
  LoopbackHTTPServer elsewhere(
      [](const auto&) { return LoopbackHTTPServer::answer(200, {}, "stolen"); });
  std::string head;
  LoopbackHTTPServer origin([&](const LoopbackHTTPServer::Request& r) {
    if (r.target == "/a/moved") return LoopbackHTTPServer::answer(200, {}, "here");
    return head + "Content-Length: 3\r\nConnection: close\r\n\r\n3xx";
  });
  const std::string other = elsewhere.url("/x");
  enum class Ends { followed, answered, failed };
  struct Case {
    std::string head;
    Ends ends;
    int status = 0;  // of an answered 3xx
  };
  // Several shapes are tried here. One puts the other origin after a fragment. Others place a
  // Location on an interim 100 response, or send two conflicting Location fields in either order.
  // Others again send an oversized Location, use 3xx codes other than the usual redirects, or give
  // an empty Location. The comments inside mark the last two groups.
  const std::vector<Case> cases{
      {"HTTP/1.1 307 R\r\nLocation: /a/moved#" + other + "\r\n", Ends::followed},
      {"HTTP/1.1 100 Continue\r\nLocation: " + other + "\r\n\r\nHTTP/1.1 200 OK\r\n",
       Ends::answered, 200},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 307 R\r\nLocation: /a/moved\r\n", Ends::followed},
      {"HTTP/1.1 307 R\r\nLocation: /a/moved\r\nLocation: " + other + "\r\n", Ends::answered, 307},
      {"HTTP/1.1 307 R\r\nLocation: " + other + "\r\nLocation: /a/moved\r\n", Ends::answered, 307},
      {"HTTP/1.1 307 R\r\nLocation: " + std::string(1024 * 1024, 'a') + "\r\n", Ends::failed},
      {"HTTP/1.1 302 Found\r\n", Ends::answered, 302},
      {"HTTP/1.1 304 Not Modified\r\nLocation: /a/moved\r\n", Ends::answered, 304},
      {"HTTP/1.1 300 Multiple Choices\r\nLocation: /a/moved\r\n", Ends::followed},
      {"HTTP/1.1 305 Use Proxy\r\nLocation: " + other + "\r\n", Ends::answered, 305},
      {"HTTP/1.1 306 Switch Proxy\r\nLocation: /a/moved\r\n", Ends::followed},
      // An empty Location names no target.
      {"HTTP/1.1 307 R\r\nLocation:\r\n", Ends::answered, 307},
      {"HTTP/1.1 307 R\r\nLocation:    \r\n", Ends::answered, 307},
      // One that names this very URL again is a loop, ended at the hop limit.
      {"HTTP/1.1 307 R\r\nLocation: #again\r\n", Ends::failed},
  };
  for (const auto& c : cases) {
    head = c.head;
    // Limits the trace text to 80 characters so the 1 MiB Location case does not flood failure
    // output.
    const std::string at = c.head.substr(0, 80);
    auto post = request(origin.url("/a/start"), "POST");
    post.setValue("Bearer session", "Authorization");
    post.httpBody = Bytes{'r', 't'};
    auto outcome = fetch(post);
    switch (c.ends) {
      case Ends::followed:
        ASSERT_TRUE(outcome.result) << at;
        EXPECT_EQ(text(outcome.result->data), "here") << at;
        break;
      case Ends::answered:
        ASSERT_TRUE(outcome.result) << at;
        EXPECT_EQ(outcome.result->response->asHTTP()->statusCode(), c.status) << at;
        // An answered 3xx is reported at the request's URL, as no hop was taken.
        EXPECT_EQ(outcome.result->response->url(), post.url) << at;
        break;
      case Ends::failed:
        EXPECT_TRUE(outcome.error) << at;
        break;
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests()[0].target;
  // No recorded target contains '#', so fragments from a Location never reach the server.
  for (const auto& r : origin.requests()) EXPECT_EQ(r.target.find('#'), std::string::npos);
}

// The server never answers, so only the request's 0.3-second timeout can end the fetch.
TEST_F(CurlHTTPSessionTests, ASlowAnswerHitsTheTimeout) {
  LoopbackHTTPServer server([&server](const auto&) {
    server.holdUntilStopped();
    return std::string();
  });
  auto slow = request(server.url("/slow"));
  slow.timeoutInterval = 0.3;
  auto began = std::chrono::steady_clock::now();
  auto outcome = fetch(slow);
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), URLError::timedOut);
  // The lower bound allows some timer slack below 300 ms; the upper bound shows the timeout, not a
  // server stop, ended it.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
}

// Checks the mapping of transport failures: a refused connection, a server that closes without
// replying, and schemes other than HTTP.
TEST_F(CurlHTTPSessionTests, TransportFailuresCarryTheURLErrorCodes) {
  // Nothing listens on this port, so the connection is refused; the error must still resume the
  // coroutine on the loop.
  auto refused =
      fetch(request("http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::unusedPort()) + "/"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code(), URLError::cannotConnectToHost);
  EXPECT_TRUE(refused.resumedOnLoop);

  // The handler returns an empty reply, so the connection ends without any response bytes.
  LoopbackHTTPServer silent([](const auto&) { return std::string(); });
  auto nothing = fetch(request(silent.url("/")));
  ASSERT_TRUE(nothing.error);
  EXPECT_EQ(nothing.error->code(), URLError::networkConnectionLost);

  for (const char* url :
       {"file:///etc/passwd", "ftp://127.0.0.1/x", "mailto:someone@example.com"}) {
    auto unsupported = fetch(request(url));
    ASSERT_TRUE(unsupported.error) << url;
    EXPECT_EQ(unsupported.error->code(), URLError::unsupportedURL) << url;
  }
}

// The fetch must end with cancelled well before the held server would ever answer.
TEST_F(CurlHTTPSessionTests, CancellingTheTaskStopsTheTransfer) {
  LoopbackHTTPServer server([&server](const auto&) {
    server.holdUntilStopped();
    return std::string();
  });
  auto began = std::chrono::steady_clock::now();
  // Runs on the loop while the transfer is pending. It waits until the server has received the
  // request, so the cancel hits an active transfer; a failed ASSERT only leaves this lambda.
  auto outcome = fetch(request(server.url("/held")), [&] {
    ASSERT_TRUE(server.waitForRequests(1));
    handle_.cancel();
  });
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), URLError::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

TEST_F(CurlHTTPSessionTests, APeerThatClosesDuringTheUploadRaisesNoSignal) {
  // Without protection the write to the closed socket would raise SIGPIPE and end this process.
  LoopbackHTTPServer server([](const auto&) { return std::string(); });
  // 32 MiB is large enough that the upload is still being written after the server has already
  // closed.
  auto upload = request(server.url("/upload"), "PUT");
  upload.httpBody = Bytes(32 * 1024 * 1024, 'u');
  auto outcome = fetch(upload);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), URLError::networkConnectionLost);
}

// send must return without waiting for the held server to answer; waitForRequests then confirms
// the request was still delivered.
TEST_F(CurlHTTPSessionTests, FireAndForgetReturnsAtOnce) {
  LoopbackHTTPServer server([&server](const auto&) {
    server.holdUntilStopped();
    return std::string();
  });
  auto began = std::chrono::steady_clock::now();
  auto ephemeral = session_->makeSession(URLSessionConfiguration::ephemeral());
  ephemeral->send(request(server.url("/capture/"), "POST"));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
  EXPECT_TRUE(server.waitForRequests(1));
}

// Builds a gzip-wrapped body for the decoding cap tests, in a single deflate call.
std::string gzipped(const std::string& text) {
  z_stream stream{};
  // windowBits 15 + 16 selects zlib's gzip wrapper rather than a raw zlib stream; memLevel 9 is
  // the maximum.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The buffer is sized with deflateBound, so one Z_FINISH call has room for the whole output; it
  // is then trimmed to total_out.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A body past the session's cap fails the transfer instead of filling memory, however it
// arrives: announced, unannounced, or compressed small and expanding past it.
TEST_F(CurlHTTPSessionTests, ResponseBodiesAreCappedAfterDecoding) {
  // The default cap is 16 MiB; the test then uses a 64 KiB cap so the cases stay small.
  EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().maximumResponseBodyBytes,
            16u * 1024 * 1024);
  constexpr std::size_t cap = 64 * 1024;
  auto configuration = URLSessionConfiguration::defaultConfiguration();
  configuration.maximumResponseBodyBytes = cap;
  auto capped = session_->makeSession(configuration);

  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::size_t> bodySize;  // nothing: the cap is exceeded
  };
  const std::string full(cap, 'a');
  // With no Content-Length the body ends at close, so 65537 bytes arrive without being announced
  // in advance.
  const std::string unannounced = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full + "b";
  // Each case is replied to by its own server. The gzipped 64 KiB of 'a' decodes to exactly the
  // cap and passes. 8 MiB of zeros compress to a small body but decode far past 64 KiB, so the cap
  // must count decoded bytes.
  const Case cases[] = {
      {"exactly the cap", LoopbackHTTPServer::answer(200, {}, full), cap},
      {"one byte past it, announced", LoopbackHTTPServer::answer(200, {}, full + "b"),
       std::nullopt},
      {"one byte past it, unannounced", unannounced, std::nullopt},
      {"a compressed body within it",
       LoopbackHTTPServer::answer(200, {{"Content-Encoding", "gzip"}}, gzipped(full)), cap},
      {"a compressed body that expands past it",
       LoopbackHTTPServer::answer(200, {{"Content-Encoding", "gzip"}},
                                  gzipped(std::string(8 * 1024 * 1024, '\0'))),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHTTPServer server([&](const auto&) { return c.reply; });
    auto outcome = fetchWith(capped, request(server.url("/body")));
    if (c.bodySize) {
      // The description is only streamed when the assertion fails, which is when error is set.
      ASSERT_TRUE(outcome.result) << outcome.error->description();
      EXPECT_EQ(outcome.result->data.size(), *c.bodySize);
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), URLError::dataLengthExceedsMaximum);
    }
  }
}

// Each byte resets the idle timeout; the session's limit for the whole transfer ends it.
TEST_F(CurlHTTPSessionTests, ADrippingServerIsEndedByTheResourceLimit) {
  // The shared configuration must bound a whole transfer to ten minutes at most.
  EXPECT_LE(URLSessionConfiguration::sharedConfiguration().timeoutIntervalForResource, 600.0);
  auto configuration = URLSessionConfiguration::defaultConfiguration();
  configuration.timeoutIntervalForResource = 0.5;
  auto limited = session_->makeSession(configuration);
  LoopbackHTTPServer server(
      [](const auto&) { return LoopbackHTTPServer::answer(200, {}, std::string(1000, 'd')); });
  // Sending the 1000-byte body a byte every 20 ms takes over 20 s. Each gap stays under the
  // 5-second request timeout, so only the 0.5-second resource limit can end it.
  server.setDripInterval(20ms);
  auto dripped = request(server.url("/drip"));
  dripped.timeoutInterval = 5;
  auto began = std::chrono::steady_clock::now();
  auto outcome = fetchWith(limited, dripped);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), URLError::timedOut);
  // Finishing in under 5 s shows the resource limit ended the transfer, not the per-request
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

// Hops that each keep the connection busy (a byte at a time, so the idle timeout never trips)
// still share the request's one timeout: the chain fails as timed out before its last hop.
TEST_F(CurlHTTPSessionTests, RedirectHopsShareTheRequestsTimeout) {
  // Each of /one, /two and /three answers 307 to the next, with a 20-byte body that is dripped
  // out. /done is the end that must never be reached.
  LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& r) {
    if (r.target == "/done") return LoopbackHTTPServer::answer(200, {}, "done");
    const std::string next = r.target == "/one" ? "/two" : r.target == "/two" ? "/three" : "/done";
    return LoopbackHTTPServer::answer(307, {{"Location", next}}, std::string(20, 'r'));
  });
  server.setDripInterval(10ms);
  auto chained = request(server.url("/one"));
  // The one-second limit must cover the whole chain; the test expects it to run out before /done
  // is requested.
  chained.timeoutInterval = 1;
  auto outcome = fetch(chained);
  ASSERT_TRUE(outcome.error) << "answered after " << server.requests().size() << " hops";
  EXPECT_EQ(outcome.error->code(), URLError::timedOut);
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/done");
}

// Every field has a CR, LF or NUL in its value, a line break or colon in its name, or an empty
// name. Each must be rejected as badURL, and the final check shows none reached the server.
TEST_F(CurlHTTPSessionTests, AFieldWithALineBreakIsRefusedBeforeSending) {
  LoopbackHTTPServer server([](const auto&) { return LoopbackHTTPServer::answer(200, {}, ""); });
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"X-Value", "a\r\nX-Injected: 1"},
      {"X-Value", "a\nb"},
      {"X-Value", "a\rb"},
      {"X-Value", std::string("a\0b", 3)},
      {"X-Name\r\nX-Injected", "1"},
      {"X-Name: x", "1"},
      {"", "1"},
  };
  for (const auto& [name, value] : fields) {
    auto r = request(server.url("/"));
    r.headerFields.set(name, value);
    auto outcome = fetch(r);
    ASSERT_TRUE(outcome.error) << name;
    EXPECT_EQ(outcome.error->code(), URLError::badURL) << name;
  }
  EXPECT_TRUE(server.requests().empty());
}

// A head with no HTTP version, a non-numeric status, an unknown version 9.9, or no status line at
// all must fail as badServerResponse rather than be read as an answer.
TEST_F(CurlHTTPSessionTests, AMalformedStatusLineIsABadServerResponse) {
  for (const char* reply : {"garbage\r\n\r\n", "HTTP/1.1 abc OK\r\n\r\n",
                            "HTTP/9.9 200 OK\r\nContent-Length: 0\r\n\r\n", "\r\n\r\n"}) {
    LoopbackHTTPServer server([reply](const auto&) { return std::string(reply); });
    auto outcome = fetch(request(server.url("/")));
    ASSERT_TRUE(outcome.error) << reply;
    EXPECT_EQ(outcome.error->code(), URLError::badServerResponse) << reply;
  }
}

}  // namespace
}  // namespace platform::testing
