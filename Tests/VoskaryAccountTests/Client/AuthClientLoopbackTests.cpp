/*
 * Tests that a session refresh sent through a real libcurl-backed HTTPSession never follows a
 * redirect off its origin. It uses two loopback servers. `origin_` replies with the raw text in
 * `answer_`, except on "/moved", where it returns a 400. `elsewhere_` replies 200 but must never
 * be reached. Each case builds a new AuthClient, runs `refreshSerialized` until it finishes, and
 * checks three things: the refresh failed, the origin saw exactly one more request, and
 * `elsewhere_` saw none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Platform/Linux/CurlTransport.h"
#include "Platform/Network/HTTPSession.h"
#include "PlatformTests/Linux/LoopbackHTTPServer.h"
#include "Support/SimTest.h"
#include "Support/TaskOutcome.h"
#include "VoskaryAccount/Client/AuthClient.h"

namespace voskary::testing {
namespace {

using platform::testing::LoopbackHTTPServer;

// The session refresh over the real libcurl session, against an account service on loopback
// that answers with a redirect and a second server on another port that must hear nothing.
class AuthClientLoopbackTest : public platform::testing::SimTest {
 protected:
  // A server constructor that throws `std::runtime_error` skips the test, so machines that cannot
  // bind loopback do not fail.
  void SetUp() override {
    SimTest::SetUp();
    try {
      elsewhere_.emplace([](const auto&) { return LoopbackHTTPServer::answer(200, {}, "{}"); });
      origin_.emplace([this](const LoopbackHTTPServer::Request& r) {
        // The 400 keeps a refresh that follows a same-origin redirect failing, which
        // `refreshFails` requires of every case.
        if (r.target == "/moved")
          return LoopbackHTTPServer::answer(400, {}, R"({"error":"invalid_grant"})");
        return answer_;
      });
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no loopback HTTP server: " << e.what();
    }
  }

  std::string port(const LoopbackHTTPServer& server) const {
    return server.url("").substr(std::string("http://127.0.0.1:").size());
  }

  // One refresh by a new client (so that no throttle carries over), answered by `raw`; true
  // when it failed, as every refresh here must.
  bool refreshFails(const std::string& raw) {
    // Read by the origin handler on every request, so it must be set before the client starts.
    answer_ = raw;
    // The second URL is the one the client sends to, here the origin server. `session_` supplies
    // the real curl transport.
    VoskaryConfig config(platform::URL("https://auth.voskary.test"),
                         platform::URL(origin_->url("")), "flagrig", "flagrig-mac", "1.4.2",
                         "0.9.2", platform::URL("flagrig://auth/callback"),
                         AuthScheme::systemBrowser, std::nullopt, {}, session_, {}, std::nullopt);
    auto client = std::make_shared<AuthClient>(config);
    auto out = platform::testing::startTask(client->refreshSerialized("rt-secret-0123456789"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop repeatedly drives the scheduler and yields until the task is done or 20 seconds
    // pass, so a client that hangs fails the expectation below instead of blocking the run.
    while (!out->done && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (!out->done) std::this_thread::yield();
    }
    EXPECT_TRUE(out->done) << raw;
    // Failure means finished, with an error and no value.
    return out->done && out->error && !out->value;
  }

  std::optional<LoopbackHTTPServer> elsewhere_;
  std::optional<LoopbackHTTPServer> origin_;
  std::string answer_;
  // One session is shared by every client built in `refreshFails`.
  std::shared_ptr<platform::HTTPSession> session_ = std::make_shared<platform::HTTPSession>(
      std::make_shared<platform::linuxbackend::CurlTransport>(),
      platform::URLSessionConfiguration::defaultConfiguration());
};

TEST_F(AuthClientLoopbackTest, TheRefreshTokenNeverLeavesTheOriginOnARedirect) {
  const std::string other = "http://127.0.0.1:" + port(*elsewhere_);
  const std::string tail = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::vector<std::string> answers;
  // Variants of the status line for each redirect code: a double space, HTTP/1.0, lower case and a
  // missing reason phrase. Each points at the same refresh path on the other server.
  for (const char* status : {"HTTP/1.1 307 Temporary Redirect", "HTTP/1.1  307 Temporary Redirect",
                             "HTTP/1.0 307 Temporary Redirect", "http/1.1 302 found",
                             "HTTP/1.1 307", "HTTP/1.1 301 Moved Permanently", "HTTP/1.1 302 Found",
                             "HTTP/1.1 303 See Other", "HTTP/1.1 308 Permanent Redirect"})
    answers.push_back(std::string(status) + "\r\nLocation: " + other + "/api/app-sessions/refresh" +
                      tail);
  // Location forms that must not reach `elsewhere_`: scheme-relative, userinfo, the origin's port
  // used as userinfo, a hexadecimal host, IPv6 loopback, and an https URL on the origin's port.
  for (const std::string& location :
       {"//127.0.0.1:" + port(*elsewhere_) + "/x", "http://a@127.0.0.1:" + port(*elsewhere_) + "/x",
        "http://127.0.0.1:" + port(*origin_) + "@127.0.0.1:" + port(*elsewhere_) + "/x",
        "http://0x7f.1:" + port(*elsewhere_) + "/x", "http://[::1]:" + port(*elsewhere_) + "/x",
        "https://127.0.0.1:" + port(*origin_) + "/moved"})
    answers.push_back("HTTP/1.1  307 Temporary Redirect\r\nlOcAtIoN: " + location + tail);
  // A Location line indented with leading whitespace after another header.
  answers.push_back("HTTP/1.1  307 Temporary Redirect\r\nX-Before: 1\r\n   Location: " + other +
                    "/x" + tail);

  for (const auto& raw : answers) {
    const auto before = origin_->requests().size();
    EXPECT_TRUE(refreshFails(raw)) << raw;
    // Exactly one request per case, so the origin saw no repeat either.
    EXPECT_EQ(origin_->requests().size(), before + 1) << raw;
  }
  EXPECT_TRUE(elsewhere_->requests().empty());

  // Within the origin the refresh is sent again, body and all, where the redirect points.
  EXPECT_TRUE(refreshFails("HTTP/1.1  307 Temporary Redirect\r\nLocation: /moved" + tail));
  // The relative Location is followed within the origin, where "/moved" answers 400. So the origin
  // holds the first POST and the resent one, and the redirected POST still carries the refresh
  // token in its body.
  const auto requests = origin_->requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.back().target, "/moved");
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_NE(requests.back().body.find("rt-secret-0123456789"), std::string::npos);
  EXPECT_TRUE(elsewhere_->requests().empty());
}

}  // namespace
}  // namespace voskary::testing
