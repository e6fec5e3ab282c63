/*
 * Tests the manual diagnostic upload against a simulated HTTP service. Each test signs in through
 * AccountTest, queues a canned answer for the upload URL, starts uploadManual and runs the loop
 * until idle, then checks the outcome or the recorded request. The multipart and zip helpers take
 * the request body apart by its byte layout, so the wire format is checked and not only the
 * result. The last tests call the static metadata builder and the enabled flag directly, with no
 * request.
 */
#include <gtest/gtest.h>

#include "../Account/AccountTest.h"
#include "Flagrig/Diagnostics/DiagnosticUploader.h"
#include "Flagrig/Diagnostics/Log.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DateFormats.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Network/URLError.h"

namespace flagrig::testing {
namespace {

using platform::sim::SimHTTPAnswer;

// One part of a multipart body: its header lines and its content.
struct Part {
  // Header lines in order, without their CRLF endings.
  std::vector<std::string> headers;
  // Everything after the blank line, up to the CRLF that comes before the next delimiter.
  std::string content;
};

// Splits a multipart/form-data body the way a server does: by the boundary of the
// Content-Type header, each part's headers up to the blank line, then its content.
std::vector<Part> parseMultipart(const std::string& contentType, const std::string& body) {
  // The boundary is taken as the whole rest of the header, so any parameter after it would become
  // part of the delimiter.
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_TRUE(contentType.starts_with(prefix)) << contentType;
  // Per multipart, each delimiter line is "--" plus the boundary, e.g. boundary "Boundary-X" gives
  // "--Boundary-X", and the closing one adds a trailing "--".
  const std::string delimiter = "--" + contentType.substr(prefix.size());
  std::vector<Part> parts;
  EXPECT_TRUE(body.starts_with(delimiter + "\r\n"));
  EXPECT_TRUE(body.ends_with("\r\n" + delimiter + "--\r\n")) << "closing delimiter";
  // Skips the opening delimiter and its CRLF, so `at` points at the first part's headers.
  std::size_t at = delimiter.size() + 2;
  while (true) {
    // The CRLF before a delimiter belongs to the delimiter, so it is left out of the part's
    // content.
    auto next = body.find("\r\n" + delimiter, at);
    if (next == std::string::npos) break;
    std::string raw = body.substr(at, next - at);
    auto blank = raw.find("\r\n\r\n");
    EXPECT_NE(blank, std::string::npos);
    Part part;
    std::string head = raw.substr(0, blank);
    // Using `<=` means an empty head still yields one empty header. For head "A\r\nB" it pushes
    // "A", moves to 3, finds no CRLF, pushes "B", then stops at 6.
    for (std::size_t start = 0; start <= head.size();) {
      auto end = head.find("\r\n", start);
      if (end == std::string::npos) end = head.size();
      part.headers.push_back(head.substr(start, end - start));
      start = end + 2;
    }
    // Skips the four bytes of the blank line.
    part.content = raw.substr(blank + 4);
    parts.push_back(std::move(part));
    // Moves past the CRLF and the delimiter. A following "--" marks the closing delimiter;
    // otherwise the CRLF is skipped to reach the next part's headers.
    at = next + 2 + delimiter.size();
    if (body.compare(at, 2, "--") == 0) break;
    at += 2;
  }
  return parts;
}

// Reads four bytes starting at `at` as a little-endian number, e.g. bytes 50 4B 03 04 give
// 0x04034b50. The caller keeps `at + 3` inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
// The two-byte little-endian counterpart of le32.
std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// The single stored entry of a zip archive: its name and data; checks the end record's count.
std::pair<std::string, std::string> onlyZipEntry(const std::string& zip) {
  // A 30-byte local header plus the 22-byte end-of-central-directory record is the least any
  // one-entry archive can hold.
  EXPECT_GE(zip.size(), 52u);
  // The zip local file header signature must open the archive.
  EXPECT_EQ(le32(zip, 0), 0x04034b50u);
  // Offset 18 of the local header holds the compressed size, which for a stored entry is the
  // data's length.
  const auto size = le32(zip, 18);
  // Name length at offset 26 and extra length at 28; the data starts after the 30-byte header, the
  // name and the extra field.
  const auto nameLength = le16(zip, 26);
  const auto extraLength = le16(zip, 28);
  // Assumes the 22-byte end record ends the archive, i.e. there is no archive comment.
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(le32(zip, end), 0x06054b50u);
  // Offset 10 of the end record is the total number of entries.
  EXPECT_EQ(le16(zip, end + 10), 1) << "one entry";
  return {zip.substr(30, nameLength), zip.substr(30 + nameLength + extraLength, size)};
}

// A fixture over AccountTest whose upload helper swaps the canned answer for each call while
// keeping one responder for the upload URL.
class DiagnosticUploaderTest : public AccountTest {
 protected:
  static constexpr const char* kUpload = "https://account.test/diagnostics";

  // The token becomes the Bearer value of the Authorization header, which the request-layout test
  // checks with its own value.
  void signIn(const std::string& vas = "vas_report") { signInWithSessionToken(vas); }
  // The outcome of one manual upload against `answer`.
  std::shared_ptr<Outcome<std::string>> upload(SimHTTPAnswer answer) {
    // The responder is registered once and reads `next_` through `this`, so each call answers with
    // whatever was set just before it starts.
    if (!answering_) {
      answering_ = true;
      sim().http->respond("POST", kUpload, [this](const platform::HTTPRequest&) { return next_; });
    }
    next_ = std::move(answer);
    // With a held answer runUntilIdle returns while the upload is still pending, so the returned
    // outcome may not be done.
    auto out = start(DiagnosticUploader::shared().uploadManual());
    runUntilIdle();
    return out;
  }
  bool answering_ = false;
  SimHTTPAnswer next_;

  // Unwraps the DiagnosticError in an exception_ptr. A null pointer or any other exception type
  // gives nullopt, so tests can compare against DiagnosticError values directly.
  static std::optional<DiagnosticError> diagnosticError(const std::exception_ptr& error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const DiagnosticError& e) {
      return e;
    } catch (...) {
    }
    return std::nullopt;
  }
};

// Table-driven. A 2xx answer counts only with a valid string short_code. A 4xx answer shows the
// service's error text, or its message when error is not a string. Unreadable 5xx text gets the
// generic fallback, and a non-HTTP answer gets the unavailable text.
TEST_F(DiagnosticUploaderTest, TheServiceAnswerDecidesTheOutcome) {
  signIn();
  const std::string fallback = "Something went wrong. Please try again.";
  const std::string malformed = "The diagnostics server returned an unexpected response.";
  struct Case {
    SimHTTPAnswer answer;
    std::optional<std::string> code;
    std::string errorText;
  };
  const std::vector<Case> cases{
      {SimHTTPAnswer::json(201, R"({"short_code":"K7Q2"})"), "K7Q2", ""},
      {SimHTTPAnswer::json(200, ""), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":42})"), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":""})"), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"(["K7Q2"])"), std::nullopt, malformed},
      // A code of any other type, or none, is no code.
      {SimHTTPAnswer::json(200, R"({"short_code":null})"), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":true})"), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":["K7Q2"]})"), std::nullopt, malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":{"short_code":"K7Q2"}})"), std::nullopt,
       malformed},
      {SimHTTPAnswer::json(200, R"({"code":"K7Q2","data":{"short_code":"K7Q2"}})"), std::nullopt,
       malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":"K7\u000a2099"})"), std::nullopt, malformed},
      // Of a key given twice the parser keeps the last; a bad one is never taken.
      {SimHTTPAnswer::json(200, R"({"short_code":"K7Q2","short_code":"L1\nX"})"), std::nullopt,
       malformed},
      {SimHTTPAnswer::json(200, R"({"short_code":"L1\nX","short_code":"K7Q2"})"), "K7Q2", ""},
      {SimHTTPAnswer::json(200, "\xEF\xBB\xBF{\"short_code\":\"K7Q2\"}"), "K7Q2", ""},
      {SimHTTPAnswer::json(400, R"({"error":"Report too large","message":"m"})"), std::nullopt,
       "Report too large"},
      {SimHTTPAnswer::json(400, R"({"error":7,"message":"Try later"})"), std::nullopt, "Try later"},
      {SimHTTPAnswer::status(500, "<html>oops</html>"), std::nullopt, fallback},
      {SimHTTPAnswer::json(503, R"({"error":"\u0007\r\n\t"})"), std::nullopt, fallback},
      {SimHTTPAnswer::notHTTP(), std::nullopt,
       "Diagnostics are temporarily unavailable. Please try again."},
  };
  // Every case goes through the same shared uploader and responder, one after another.
  for (const auto& c : cases) {
    auto out = upload(c.answer);
    ASSERT_TRUE(out->done);
    if (c.code) {
      EXPECT_FALSE(out->error) << *c.code;
      EXPECT_EQ(out->value, c.code);
    } else {
      auto error = diagnosticError(out->error);
      ASSERT_TRUE(error) << c.errorText;
      EXPECT_EQ(error->description(), c.errorText);
    }
  }
}

// A share code is short and plain: anything else is an unexpected answer, and an answer too
// large to hold one is not even read whole (the upload's session stops at 64 KiB).
TEST_F(DiagnosticUploaderTest, AShareCodeIsAtMost64LettersDigitsAndDashes) {
  signIn();
  const std::string malformed = "The diagnostics server returned an unexpected response.";
  // "AB-" plus 61 sevens is exactly 64 characters; the next case, at 65, is rejected.
  const std::string longest = "AB-" + std::string(61, '7');
  struct Case {
    std::string code;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"", false},
      {longest, true},
      {longest + "7", false},
      {"K7Q2\n2099-01-01T00:00:00.000Z [ERROR] auth: FORGED LINE", false},
      {"K7Q2 9XA", false},
      {"K7Q2_9XA", false},
      {"K7\u00dc2", false},
      {std::string(15 * 1024 * 1024, 'K'), false},
  };
  // The 15 MiB code is far above the 64 KiB response cap, so it fails as malformed.
  for (const auto& c : cases) {
    platform::JSON body = {{"short_code", c.code}};
    auto out = upload(SimHTTPAnswer::json(201, platform::JSONSerialization::serialize(body)));
    ASSERT_TRUE(out->done);
    // Failure messages print at most 80 characters, so the 15 MiB case does not flood the output.
    const std::string shown = c.code.substr(0, 80);
    if (c.accepted) {
      EXPECT_EQ(out->value, c.code);
      continue;
    }
    EXPECT_FALSE(out->value) << shown;
    auto error = diagnosticError(out->error);
    ASSERT_TRUE(error) << shown;
    EXPECT_EQ(error->description(), malformed) << shown;
  }
  // The cap is read from the last recorded request's session configuration.
  EXPECT_EQ(sim().http->requests().back().configuration.maximumResponseBodyBytes, 64u * 1024);
}

TEST_F(DiagnosticUploaderTest, TheServicesTextIsCappedAndFreeOfControlCharacters) {
  signIn();
  // Newline, ESC and U+0085 are control characters; the expected prefix shows they are dropped
  // while "[31m" stays.
  std::string text = "Line one\nline two\x1b[31m\u0085";
  // 300 two-byte é push the text well past the cap. The cap counts characters, not bytes: 20
  // characters of "Line oneline two[31m" plus 180 é gives 200.
  for (int i = 0; i < 300; ++i) text += "\u00e9";
  platform::JSON body = {{"error", text}};
  auto out = upload(SimHTTPAnswer::json(422, platform::JSONSerialization::serialize(body)));
  auto error = diagnosticError(out->error);
  ASSERT_TRUE(error);
  auto shown = error->description();
  EXPECT_EQ(platform::UnicodeText::characterCount(shown), 200u);
  EXPECT_TRUE(shown.starts_with("Line oneline two[31m\u00e9")) << shown;
  // UTF-8 lead and continuation bytes are all 0x80 or above, so only ASCII control bytes can fail
  // this.
  for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c != 0x7F);
}

// The session's URLError must come out as is, not wrapped in a DiagnosticError.
TEST_F(DiagnosticUploaderTest, ATransportFailureReachesTheCallerUnchanged) {
  signIn();
  auto out = upload(SimHTTPAnswer::failing(platform::URLError::notConnectedToInternet));
  ASSERT_TRUE(out->error);
  try {
    std::rethrow_exception(out->error);
  } catch (const platform::URLError& error) {
    EXPECT_EQ(error.code(), platform::URLError::notConnectedToInternet);
  } catch (...) {
    ADD_FAILURE() << "not the session's error";
  }
}

TEST_F(DiagnosticUploaderTest, NotSignedInSendsNothing) {
  storeSession();  // a stored session alone is not a signed-in user
  auto out = start(DiagnosticUploader::shared().uploadManual());
  runUntilIdle();
  EXPECT_EQ(diagnosticError(out->error), DiagnosticError::notSignedIn());
  EXPECT_EQ(diagnosticError(out->error)->description(),
            "Sign in to Flagrig before sending a report.");
  // No request may reach the upload URL at all.
  EXPECT_TRUE(requestsToURL(kUpload).empty());
}

TEST_F(DiagnosticUploaderTest, OneManualReportAtATime) {
  signIn();
  // holding() keeps the answer back until releaseHeld, so the first upload is still in flight when
  // the second starts.
  auto first = upload(SimHTTPAnswer::json(201, R"({"short_code":"A1"})").holding());
  EXPECT_FALSE(first->done);
  auto second = start(DiagnosticUploader::shared().uploadManual());
  runUntilIdle();
  EXPECT_EQ(diagnosticError(second->error), DiagnosticError::alreadyInFlight());
  ASSERT_TRUE(sim().http->releaseHeld());
  runUntilIdle();
  EXPECT_EQ(first->value, "A1") << "the running one is unaffected";
  // A failed upload must also release the one-at-a-time guard, which the next upload proves.
  auto failing = upload(SimHTTPAnswer::json(500, "{}"));
  EXPECT_TRUE(failing->error);
  auto third = upload(SimHTTPAnswer::json(201, R"({"short_code":"B2"})"));
  EXPECT_EQ(third->value, "B2") << "the guard is released after a failure too";
  // Three requests, not four: the rejected second upload sent nothing.
  EXPECT_EQ(requestsToURL(kUpload).size(), 3u);
}

TEST_F(DiagnosticUploaderTest, TheRequestIsTwoPartsWithTheMetadataAndTheReportZip) {
  signIn("vas_abc");
  Log::warn("diagnostics", "disk nearly full");
  DiagnosticLogBuffer::shared().add("info", "lifecycle", "App launched (v1.0.0)");
  auto out = upload(SimHTTPAnswer::json(201, R"({"short_code":"Z9"})"));
  ASSERT_EQ(out->value, "Z9");

  auto requests = requestsToURL(kUpload);
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.httpMethod, "POST");
  EXPECT_EQ(request.timeoutInterval, 30.0);
  EXPECT_EQ(request.cachePolicy, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData);
  EXPECT_EQ(request.value("Authorization"), "Bearer vas_abc");
  auto contentType = request.value("Content-Type").value_or("");
  // The boundary is everything after the first '=' in Content-Type.
  auto boundary = contentType.substr(contentType.find('=') + 1);
  EXPECT_TRUE(boundary.starts_with("Boundary-"));
  // substr(9) skips the nine characters of "Boundary-"; the rest must be a UUID written in upper
  // case.
  EXPECT_TRUE(platform::UUID::parse(boundary.substr(9)));
  EXPECT_EQ(boundary.substr(9), platform::UnicodeText::uppercased(boundary.substr(9)));

  auto parts = parseMultipart(contentType, bodyText(request));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].headers,
            (std::vector<std::string>{R"(Content-Disposition: form-data; name="metadata")",
                                      "Content-Type: text/plain"}));
  // The filename holds Unix seconds, so this relies on the simulated clock reading the same value
  // as it did during the upload.
  const auto seconds = platform::DateFormats::unixSeconds(platform::env().clock->now());
  EXPECT_EQ(parts[1].headers,
            (std::vector<std::string>{
                R"(Content-Disposition: form-data; name="blob"; filename="flagrig-mac-)" +
                    std::to_string(seconds) + R"(.zip")",
                "Content-Type: application/zip"}));

  auto metadata = platform::JSONSerialization::parse(parts[0].content);
  // A manual report with no session sends null session, role, reason and codec fields and an empty
  // extra object.
  EXPECT_EQ(metadata, platform::JSON::parse(
                          R"j({"kind":"manual","session_id":null,"client_kind":"flagrig-mac",)j"
                          R"j("client_version":"1.0.0","client_role":null,)j"
                          R"j("os_version":"Version 6.1.0 (Simulated Linux, kernel 6.1.0-sim)",)j"
                          R"j("terminate_reason":null,"codec":null,"extra":{}})j"));

  auto [name, data] = onlyZipEntry(parts[1].content);
  EXPECT_EQ(name, "diagnostic.json");
  auto report = platform::JSONSerialization::parse(data);
  EXPECT_EQ(report["schema_version"], 1);
  EXPECT_EQ(report["captured_at"],
            platform::DateFormats::iso8601(platform::env().clock->now(),
                                           platform::DateFormats::FractionalSeconds::included));
  EXPECT_EQ(report["stats"],
            platform::JSON::parse(R"({"app":{"version":"1.0.0","platform":"flagrig-mac",)"
                                  R"("session_id":null},"extra":{}})"));
  // The ring, oldest first, as the log holds it.
  const auto ring = DiagnosticLogBuffer::shared().logBufferJSON();
  // The zip's log entries must match the ring one for one, oldest first, by message and timestamp.
  ASSERT_EQ(report["log_buffer"].size(), ring.size());
  // At least the warning and the launch entry added above.
  ASSERT_GE(ring.size(), 2u);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(report["log_buffer"][i]["msg"], *ring[i].find("msg")->asString());
    EXPECT_EQ(report["log_buffer"][i]["ts"], *ring[i].find("ts")->asString());
  }
}

TEST_F(DiagnosticUploaderTest, MetadataCutsStayWithinTheirBytesAndNeverSplitACharacter) {
  // 66 ASCII bytes and then a two-byte character across the 64-byte limit.
  std::string version(63, '1');
  version += "\u00e9\u00e9\u00e9";  // bytes 64 to 69
  ASSERT_EQ(version.size(), 69u);
  auto info = platform::Value::Dictionary{{"CFBundleShortVersionString", platform::Value(version)}};
  platform::env().bundle->setInfoDictionary(platform::Value(info));
  auto fields = platform::env().processInfo->fields();
  // The first euro sign would take bytes 128 to 130; the expected result keeps none of it, only
  // the 127 v's.
  fields.operatingSystemVersionString = std::string(127, 'v') + "\u20ac\u20ac";
  platform::env().processInfo->setFields(fields);

  auto metadata =
      platform::JSONSerialization::parse(DiagnosticUploader::metadataJSON("manual", std::nullopt));
  auto clientVersion = metadata["client_version"].get<std::string>();
  // The first é takes bytes 64 and 65 and so crosses the 64-byte limit; it is dropped whole,
  // leaving 63 bytes.
  EXPECT_EQ(clientVersion, std::string(63, '1'));
  auto os = metadata["os_version"].get<std::string>();
  EXPECT_EQ(os, std::string(127, 'v'));
  // A cut inside the two-byte é would leave invalid UTF-8.
  EXPECT_TRUE(platform::UnicodeText::isValidUTF8(clientVersion));

  // A cut exactly on a character boundary keeps it.
  std::string exact(62, '1');
  // 62 ones and one é end exactly at byte 64, so that é is kept; the second would need bytes 65
  // and 66.
  exact += "\u00e9\u00e9";
  info["CFBundleShortVersionString"] = platform::Value(exact);
  platform::env().bundle->setInfoDictionary(platform::Value(info));
  metadata = platform::JSONSerialization::parse(
      DiagnosticUploader::metadataJSON("manual", std::string("crash")));
  EXPECT_EQ(metadata["client_version"], std::string(62, '1') + "\u00e9");
  EXPECT_EQ(metadata["terminate_reason"], "crash");
}

TEST_F(DiagnosticUploaderTest, ReportsAreEnabledUnlessTurnedOff) {
  // With no stored value the flag reads as enabled; only an explicit false turns reports off.
  EXPECT_TRUE(DiagnosticUploader::isDiagnosticsEnabled());
  platform::env().defaults->set("flagrig.diagnosticsEnabled", platform::Value(false));
  EXPECT_FALSE(DiagnosticUploader::isDiagnosticsEnabled());
  platform::env().defaults->set("flagrig.diagnosticsEnabled", platform::Value(true));
  EXPECT_TRUE(DiagnosticUploader::isDiagnosticsEnabled());
}

}  // namespace
}  // namespace flagrig::testing
