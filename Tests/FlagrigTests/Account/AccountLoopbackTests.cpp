/*
 * Drives the diagnostic report upload and the signup consent submission through a real HTTP
 * session on a curl transport, against loopback servers, and then checks what those servers
 * parsed. Before each test the fixture starts three servers, points the service addresses at the
 * account and marketing ones, and signs in with a fixed session token. A test then starts an async
 * task and pumps the main loop until the task's done flag turns true, because the transfers finish
 * on libcurl's own thread. Helpers read header fields and split multipart bodies, so assertions
 * can look at method, target, headers and form parts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "AccountTest.h"
#include "Flagrig/Account/SignupConsentService.h"
#include "Flagrig/Diagnostics/DiagnosticUploader.h"
#include "Platform/Linux/CurlTransport.h"
#include "Platform/Network/HTTPSession.h"
#include "PlatformTests/Linux/LoopbackHTTPServer.h"
#include "Support/CompactJWS.h"
#include "Support/WaitForState.h"

namespace flagrig::testing {
namespace {

using platform::testing::LoopbackHTTPServer;

// Returns the value of the first header whose name matches through HTTPHeaderFields::sameName.
// When no header matches it returns an empty string, so an absent header compares equal to "".
std::string field(const LoopbackHTTPServer::Request& request, std::string_view name) {
  for (const auto& [key, value] : request.headerFields)
    if (platform::HTTPHeaderFields::sameName(key, name)) return value;
  return {};
}

// The server's side of a multipart/form-data body: part name to (headers, content).
std::map<std::string, std::pair<std::string, std::string>> formParts(
    const LoopbackHTTPServer::Request& request) {
  std::map<std::string, std::pair<std::string, std::string>> parts;
  const std::string type = field(request, "Content-Type");
  const auto at = type.find("boundary=");
  if (at == std::string::npos) return parts;
  // Everything after the 9 characters of "boundary=" is taken as the boundary, and each delimiter
  // in the body is that value with two dashes in front.
  const std::string delimiter = "--" + type.substr(at + 9);
  const std::string& body = request.body;
  std::size_t start = body.find(delimiter);
  while (start != std::string::npos) {
    start += delimiter.size();
    // A delimiter followed by "--" is the closing one, so parsing stops there.
    if (body.compare(start, 2, "--") == 0) break;
    start += 2;  // CRLF
    // A part ends at the next delimiter that has CRLF in front of it. The later start = end + 2
    // skips that CRLF, so start lands on the delimiter again for the next round.
    auto end = body.find("\r\n" + delimiter, start);
    if (end == std::string::npos) break;
    std::string part = body.substr(start, end - start);
    auto blank = part.find("\r\n\r\n");
    // A part with no blank line between its headers and content, or with no name attribute, ends
    // the parse and keeps the parts already found.
    if (blank == std::string::npos) break;
    std::string headers = part.substr(0, blank);
    auto name = headers.find("name=\"");
    if (name == std::string::npos) break;
    auto nameEnd = headers.find('"', name + 6);
    // The key is the text between name=" (6 characters) and the next quote. For name="blob" the
    // key is blob, the first value holds all of the part's headers and the second its content. A
    // repeated name overwrites the earlier part.
    parts[headers.substr(name + 6, nameEnd - name - 6)] = {headers, part.substr(blank + 4)};
    start = end + 2;
  }
  return parts;
}

// The report upload and the consent submission over the real libcurl session, to servers on
// 127.0.0.1 that parse what they receive.
class AccountLoopbackTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // Building a loopback server throws std::runtime_error when it cannot listen, and the whole
    // test is then skipped rather than failed.
    try {
      // elsewhere_ answers every request with a 201 and a code. It is the origin that the redirect
      // tests point at, so any request it receives counts.
      elsewhere_ = std::make_unique<LoopbackHTTPServer>(
          [](const auto&) { return LoopbackHTTPServer::answer(201, {}, R"({"short_code":"X"})"); });
      account_ = std::make_unique<LoopbackHTTPServer>([this](const LoopbackHTTPServer::Request& r) {
        // When a test sets reportAnswer_, the diagnostics target gets that raw answer, which lets
        // a test send redirects or oversized bodies. Otherwise the target gets a 201 with the code
        // LB-42, and any other target, such as the consents path, gets an empty 204.
        if (r.target == "/svc/diagnostics" && !reportAnswer_.empty()) return reportAnswer_;
        if (r.target == "/svc/diagnostics")
          return LoopbackHTTPServer::answer(201, {{"Content-Type", "application/json"}},
                                            R"({"short_code":"LB-42"})");
        return LoopbackHTTPServer::answer(204, {}, "");
      });
      marketing_ = std::make_unique<LoopbackHTTPServer>([](const LoopbackHTTPServer::Request&) {
        return LoopbackHTTPServer::answer(200, {}, "{}");
      });
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no loopback HTTP server: " << e.what();
    }
    // Only the account address (under /svc) and the fourth address (marketing_ at its root) lead
    // to loopback servers. The others are .test hosts that no server here answers.
    ServiceAddresses::setActiveForTesting(
        {platform::URL(account_->url("/svc")), platform::URL("https://analytics.test"),
         platform::URL("https://web.test"), platform::URL(marketing_->url("")),
         platform::URL(kIssuer)});
    // Replaces the simulated session with a real one on CurlTransport, so requests actually travel
    // over sockets to the servers above.
    sim().environment->httpSession = std::make_shared<platform::HTTPSession>(
        std::make_shared<platform::linuxbackend::CurlTransport>(),
        platform::URLSessionConfiguration::defaultConfiguration());
    // Every request in these tests is expected to carry Bearer vas_loopback.
    signInWithSessionToken("vas_loopback");
  }

  // Runs the main loop until `done`, while real transfers finish on libcurl's thread.
  bool pumpUntil(const bool& done) {
    // The wait gives up after kStateWait. Callers assert the returned flag, so a hang fails the
    // test instead of blocking it.
    const auto until = std::chrono::steady_clock::now() + platform::testing::kStateWait;
    while (!done && std::chrono::steady_clock::now() < until) {
      runUntilIdle();
      // `done` is read through a reference on each pass. Yielding between idle runs lets the curl
      // thread move the transfer forward.
      if (!done) std::this_thread::yield();
    }
    return done;
  }

  std::unique_ptr<LoopbackHTTPServer> account_;
  std::unique_ptr<LoopbackHTTPServer> marketing_;
  std::unique_ptr<LoopbackHTTPServer> elsewhere_;
  // The raw answer to a report, when set.
  std::string reportAnswer_;
};

TEST_F(AccountLoopbackTest, AReportReachesTheServerAsTwoFormPartsAndReturnsItsCode) {
  DiagnosticLogBuffer::shared().add("info", "lifecycle", "App launched (v1.0.0)");
  // uploadManual resolves to the server's short code, so a success here yields LB-42 from the
  // default answer.
  auto out = start(DiagnosticUploader::shared().uploadManual());
  ASSERT_TRUE(pumpUntil(out->done));
  ASSERT_FALSE(out->error);
  EXPECT_EQ(out->value, "LB-42");

  auto requests = account_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/svc/diagnostics");
  EXPECT_EQ(field(request, "Authorization"), "Bearer vas_loopback");
  auto parts = formParts(request);
  // Exactly two parts are expected: JSON metadata and the zipped blob, which is labelled
  // application/zip in its part headers.
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(parts.contains("metadata") && parts.contains("blob"));
  EXPECT_NE(parts["blob"].first.find("Content-Type: application/zip"), std::string::npos);
  auto metadata = platform::JSONSerialization::parse(parts["metadata"].second);
  EXPECT_EQ(metadata["kind"], "manual");
  EXPECT_EQ(metadata.size(), 9u);
  const auto& zip = parts["blob"].second;
  // The archive must be longer than a bare 30-byte local header and must start with the zip
  // local-file signature.
  ASSERT_GT(zip.size(), 30u);
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(zip.find("diagnostic.json"), std::string::npos);
  EXPECT_NE(zip.find("App launched (v1.0.0)"), std::string::npos) << "the ring is stored as is";
}

// A redirect of the report, however its status line or Location is written, is a failed
// upload: the report and the session token never reach another origin.
TEST_F(AccountLoopbackTest, AReportIsNeverSentToAnotherOrigin) {
  const std::string port = elsewhere_->url("").substr(std::string("http://127.0.0.1:").size());
  const std::string tail = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::vector<std::string> answers;
  // Eight status lines vary the case, the spacing, the HTTP version, the reason phrase and the
  // code (301, 302, 303, 307, 308). Each one redirects to the diagnostics path on elsewhere_.
  for (const char* status : {"HTTP/1.1 307 Temporary Redirect", "HTTP/1.1  307 Temporary Redirect",
                             "HTTP/1.0 307 Temporary Redirect", "http/1.1 302 found",
                             "HTTP/1.1 307", "HTTP/1.1 301 Moved Permanently",
                             "HTTP/1.1 303 See Other", "HTTP/1.1 308 Permanent Redirect"})
    answers.push_back(std::string(status) + "\r\nLocation: " + elsewhere_->url("/svc/diagnostics") +
                      tail);
  for (const std::string& location :
       {"//127.0.0.1:" + port + "/x", "http://a@127.0.0.1:" + port + "/x",
        "http://0x7f.1:" + port + "/x", "http://[::1]:" + port + "/x",
        "https://" + account_->url("/svc/diagnostics").substr(7)})
    answers.push_back("HTTP/1.1  307 Temporary Redirect\r\nLOCATION: " + location + tail);

  // Each answer drives one upload, and each upload must end with a DiagnosticError and no value.
  for (const auto& raw : answers) {
    reportAnswer_ = raw;
    auto out = start(DiagnosticUploader::shared().uploadManual());
    ASSERT_TRUE(pumpUntil(out->done)) << raw;
    EXPECT_FALSE(out->value) << raw;
    ASSERT_TRUE(out->error) << raw;
    try {
      std::rethrow_exception(out->error);
    } catch (const DiagnosticError&) {
    } catch (...) {
      ADD_FAILURE() << "not a failed upload: " << raw;
    }
  }
  // One request per answer reached the account server and none reached elsewhere_, so no redirect
  // was followed.
  EXPECT_EQ(account_->requests().size(), answers.size());
  EXPECT_TRUE(elsewhere_->requests().empty());
}

// A 15 MB share code over libcurl: the upload stops reading at its limit and fails as an
// unexpected answer, with nothing of the code kept.
TEST_F(AccountLoopbackTest, AHugeShareCodeIsRefusedUnread) {
  // The short_code holds 15 × 1024 × 1024 = 15,728,640 'K' characters. The expected result is
  // malformedResponse with no value kept.
  reportAnswer_ = LoopbackHTTPServer::answer(
      201, {{"Content-Type", "application/json"}},
      R"({"short_code":")" + std::string(15 * 1024 * 1024, 'K') + R"("})");
  auto out = start(DiagnosticUploader::shared().uploadManual());
  ASSERT_TRUE(pumpUntil(out->done));
  EXPECT_FALSE(out->value);
  ASSERT_TRUE(out->error);
  try {
    std::rethrow_exception(out->error);
  } catch (const DiagnosticError& error) {
    EXPECT_EQ(error.kind(), DiagnosticError::Kind::malformedResponse);
  } catch (...) {
    ADD_FAILURE() << "not a failed upload";
  }
}

TEST_F(AccountLoopbackTest, AConsentSubmissionPostsTermsPrivacyAndTheCapture) {
  // checked and touched means the user ticked the box, which is why the capture below expects
  // explicit_checkbox.
  auto out = start(SignupConsentService::submit(VoskaryAccountBridge::sharedPointer(),
                                                {.checked = true, .touched = true}));
  ASSERT_TRUE(pumpUntil(out->done));
  auto consents = account_->requests();
  // Exactly two consents reach the account server, terms first and privacy second, each answered
  // by the default 204 branch.
  ASSERT_EQ(consents.size(), 2u);
  const char* kinds[] = {"terms", "privacy"};
  for (std::size_t i = 0; i < consents.size(); ++i) {
    EXPECT_EQ(consents[i].target, "/svc/api/account/consents");
    EXPECT_EQ(field(consents[i], "Authorization"), "Bearer vas_loopback");
    // The DPoP header must parse as a compact JWS whose htu claim is the full loopback consents
    // URL.
    auto proof = voskary::testing::CompactJWS::parse(field(consents[i], "DPoP"));
    ASSERT_TRUE(proof);
    auto claims = platform::JSONSerialization::parse(proof->claims);
    EXPECT_EQ(claims["htu"], account_->url("/svc/api/account/consents"));
    EXPECT_EQ(platform::JSONSerialization::parse(consents[i].body)["kind"], kinds[i]);
  }
  auto captures = marketing_->requests();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].target, "/api/v1/contacts/capture");
  // The capture carries no Authorization header; field returns "" when the header is absent.
  EXPECT_EQ(field(captures[0], "Authorization"), "");
  auto body = platform::JSONSerialization::parse(captures[0].body);
  EXPECT_EQ(body["email"], kEmail);
  EXPECT_EQ(body["consent_method"], "explicit_checkbox");
  EXPECT_EQ(body["voskary_account_id"], kAccountID);
  auto lines = logLines();
  // No log line may contain " consent: ".
  for (const auto& line : lines) EXPECT_EQ(line.find(" consent: "), std::string::npos) << line;
}

}  // namespace
}  // namespace flagrig::testing
