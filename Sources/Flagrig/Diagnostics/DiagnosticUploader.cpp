/*
 * Builds and sends one diagnostic report. `reportJSON` gathers the shared log's ring and a capture
 * time, and `upload` zips it and posts it with `metadataJSON` as a two-part multipart form
 * carrying the session's bearer token, through a session whose answer is capped at
 * `maxAnswerBytes`. A 2xx answer yields a short code only when `isShareCode` accepts it. Any other
 * status becomes a server error whose text has passed `serverMessage` and `shownText`.
 * `uploadManual` wraps `upload` with `manualInFlight_` on the main queue, so a second request
 * while one runs throws `alreadyInFlight`.
 */
#include "DiagnosticUploader.h"

#include "Flagrig/Account/VoskaryAccountBridge.h"
#include "Flagrig/Analytics/AccountServiceEndpoints.h"
#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/ZipWriter.h"
#include "Flagrig/Shell/Constants.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormats.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/HTTPSession.h"

namespace flagrig {

using platform::JSON;

namespace {

// Function-local static: built on the first call, with initialisation made thread-safe by the
// language; `shared()` hands out what it holds.
platform::SharedInstance<DiagnosticUploader>& instance() {
  static platform::SharedInstance<DiagnosticUploader> uploader;
  return uploader;
}

// At most `n` bytes of UTF-8, never ending inside a character.
std::string cut(std::string_view text, std::size_t n) {
  return platform::UnicodeText::truncatedUTF8(text, n);
}

std::optional<JSON> parseBody(std::span<const std::uint8_t> body) {
  // Only `platform::Error` from the parser becomes none, so a body that is not JSON ends as "no
  // message" or "no code". Other exception types still propagate.
  try {
    return platform::JSONSerialization::parse(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  } catch (const platform::Error&) {
    return std::nullopt;
  }
}

// Without C0 and C1 control characters and DEL: a server's text must not move the cursor,
// break lines or ring the bell in the alert that shows it.
std::string withoutControlCharacters(std::string_view text) {
  // Invalid UTF-8 is repaired first, so the byte scan below meets only whole characters and a C2
  // byte always starts a two-byte sequence.
  const std::string valid = platform::UnicodeText::repairedUTF8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    // C0 controls (00 to 1F) and DEL are single bytes. Bytes at or above 0x80 never match here.
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < valid.size()) {
      const auto next = static_cast<unsigned char>(valid[i + 1]);
      // For example "A\xC2\x85B" (U+0085) becomes "AB", while C2 A0 (no-break space) is kept
      // because A0 is above 9F.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(valid[i]);
  }
  return out;
}

// Only string-valued fields are carried over and any other value is dropped. An entry that is not
// a dictionary becomes an empty object, so the array always has one object per ring entry.
JSON logBuffer() {
  JSON entries = JSON::array();
  for (const auto& entry : DiagnosticLogBuffer::shared().logBufferJSON()) {
    JSON object = JSON::object();
    if (const auto* fields = entry.asDictionary()) {
      for (const auto& [key, value] : *fields) {
        if (const auto* text = value.asString()) object[key] = *text;
      }
    }
    entries.push_back(std::move(object));
  }
  return entries;
}

}  // namespace

DiagnosticUploader& DiagnosticUploader::shared() {
  return instance().get();
}

bool DiagnosticUploader::isDiagnosticsEnabled() {
  auto& defaults = *platform::env().defaults;
  // An absent key means enabled; only a stored value, read as a bool, can turn diagnostics off.
  if (!defaults.object(enabledKey)) return true;
  return defaults.boolForKey(enabledKey);
}

std::string DiagnosticUploader::metadataJSON(std::string_view kind,
                                             const std::optional<std::string>& terminateReason) {
  // Every key is written, null where unknown, so the document always has the same fields. Texts
  // are cut by bytes, never inside a character: the OS version string keeps at most 128 bytes.
  JSON metadata = JSON::object();
  metadata["kind"] = std::string(kind);
  metadata["session_id"] = nullptr;
  metadata["client_kind"] = cut(clientKind, 32);
  metadata["client_version"] = cut(Constants::appVersion(), 64);
  metadata["client_role"] = nullptr;
  metadata["os_version"] = cut(platform::env().processInfo->operatingSystemVersionString(), 128);
  metadata["terminate_reason"] = terminateReason ? JSON(*terminateReason) : JSON(nullptr);
  metadata["codec"] = nullptr;
  metadata["extra"] = JSON::object();
  return platform::JSONSerialization::serialize(metadata);
}

std::string DiagnosticUploader::reportJSON() {
  JSON app = JSON::object();
  app["version"] = Constants::appVersion();
  app["platform"] = std::string(clientKind);
  app["session_id"] = nullptr;
  JSON stats = JSON::object();
  stats["app"] = std::move(app);
  stats["extra"] = JSON::object();
  JSON report = JSON::object();
  report["schema_version"] = 1;
  report["captured_at"] = platform::DateFormats::iso8601(
      platform::env().clock->now(), platform::DateFormats::FractionalSeconds::included);
  // The ring is read at this moment; entries added after this call are not in the report.
  report["log_buffer"] = logBuffer();
  report["stats"] = std::move(stats);
  return platform::JSONSerialization::serialize(report);
}

platform::Bytes DiagnosticUploader::multipartBody(std::string_view boundary,
                                                  std::string_view metadata,
                                                  std::span<const std::uint8_t> zip,
                                                  std::string_view fileName) {
  // Layout: each part starts with "--boundary" CRLF and its headers end with a blank line.
  // "metadata" comes as text/plain, then "blob" as application/zip, and "--boundary--" closes the
  // body. The zip bytes are copied unchanged.
  std::string head;
  head += "--" + std::string(boundary) + "\r\n";
  head += "Content-Disposition: form-data; name=\"metadata\"\r\n";
  head += "Content-Type: text/plain\r\n\r\n";
  head += metadata;
  head += "\r\n";
  head += "--" + std::string(boundary) + "\r\n";
  head += "Content-Disposition: form-data; name=\"blob\"; filename=\"" + std::string(fileName) +
          "\"\r\n";
  head += "Content-Type: application/zip\r\n\r\n";
  const std::string tail = "\r\n--" + std::string(boundary) + "--\r\n";
  platform::Bytes body(head.begin(), head.end());
  body.insert(body.end(), zip.begin(), zip.end());
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

std::optional<std::string> DiagnosticUploader::serverMessage(std::span<const std::uint8_t> body) {
  auto json = parseBody(body);
  if (!json || !json->is_object()) return std::nullopt;
  std::optional<std::string> text;
  // "error" wins over "message" when both are strings; a non-string "error" falls through to
  // "message".
  for (const char* key : {"error", "message"}) {
    auto found = json->find(key);
    if (found != json->end() && found->is_string()) {
      text = found->get<std::string>();
      break;
    }
  }
  if (!text) return std::nullopt;
  auto shown = shownText(*text);
  // A text that is only spaces or newlines after filtering counts as none, so `upload` shows the
  // fallback rather than an empty alert.
  if (platform::UnicodeText::trimmed(shown, platform::UnicodeText::WhiteSpace::spacesAndNewlines)
          .empty())
    return std::nullopt;
  return shown;
}

bool DiagnosticUploader::isShareCode(std::string_view code) {
  // Byte-wise ASCII check, so any non-ASCII byte fails. "AB-12" passes, "AB 12" fails on the
  // space, and 65 characters fail on length.
  if (code.empty() || code.size() > maxShareCodeCharacters) return false;
  for (char c : code) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string DiagnosticUploader::shownText(std::string_view text) {
  // Filtering runs before the cut, so the 200-character limit counts only characters that remain.
  return platform::UnicodeText::prefixCharacters(withoutControlCharacters(text),
                                                 maxServerMessageCharacters);
}

platform::Task<std::string> DiagnosticUploader::uploadManual() {
  // Keeps the uploader alive across the suspensions; `shared_from_this` needs the instance to be
  // owned by a `shared_ptr`.
  auto self = shared_from_this();
  co_await platform::resumeOnMain();
  // The check and the set both run on the main queue after the resume, so two calls cannot both
  // pass before either sets the flag.
  if (self->manualInFlight_) throw DiagnosticError::alreadyInFlight();
  self->manualInFlight_ = true;
  UploadResult result;
  std::exception_ptr failure;
  // The failure is held rather than rethrown at once, so the flag is cleared on every path before
  // the error propagates.
  try {
    result = co_await self->upload("manual", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  self->manualInFlight_ = false;
  if (failure) std::rethrow_exception(failure);
  // A 2xx answer without an accepted code still fails here, though `upload` returned normally.
  if (!result.shortCode || result.shortCode->empty()) throw DiagnosticError::malformedResponse();
  co_return *result.shortCode;
}

platform::Task<DiagnosticUploader::UploadResult> DiagnosticUploader::upload(
    std::string kind, std::optional<std::string> terminateReason) {
  // Checked before any report is built, so a signed-out user costs no work.
  auto session = VoskaryAccountBridge::shared().currentSession();
  if (!session) throw DiagnosticError::notSignedIn();
  const std::string metadata = metadataJSON(kind, terminateReason);
  const std::string report = reportJSON();
  const auto zip = ZipWriter::makeArchive(
      reportEntryName,
      std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
  const std::string boundary = "Boundary-" + platform::UUID::random().uuidString();
  // For example "flagrig-mac-<unix seconds>.zip".
  const std::string fileName =
      std::string(clientKind) + "-" +
      std::to_string(platform::DateFormats::unixSeconds(platform::env().clock->now())) + ".zip";

  platform::HTTPRequest request(AccountServiceEndpoints::diagnosticsURL());
  request.httpMethod = "POST";
  request.timeoutInterval = timeout;
  request.cachePolicy = platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData;
  request.setValue("Bearer " + session->sessionToken, "Authorization");
  request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
  request.httpBody = multipartBody(boundary, metadata, zip, fileName);

  // `auto` copies the configuration, so the cap applies to this request's session only and the
  // shared session is unchanged.
  auto configuration = platform::env().httpSession->configuration();
  configuration.maximumResponseBodyBytes = maxAnswerBytes;
  auto bounded = platform::env().httpSession->makeSession(configuration);
  platform::HTTPResult answer;
  try {
    answer = co_await bounded->data(std::move(request));
  } catch (const platform::URLError& error) {
    // Only the oversize error is mapped; every other URLError (offline, timeout) propagates as it
    // came.
    if (error.code() != platform::URLError::dataLengthExceedsMaximum) throw;
    throw DiagnosticError::malformedResponse();
  }
  const auto* http = answer.response ? answer.response->asHTTP() : nullptr;
  // No response, or one that is not HTTP, counts as unavailable.
  if (!http) throw DiagnosticError::unavailable();
  const int status = http->statusCode();
  // Any 2xx yields a result, even one without a code; `uploadManual` decides whether that is an
  // error.
  if (status >= 200 && status <= 299) {
    UploadResult result;
    auto json = parseBody(answer.data);
    if (json && json->is_object()) {
      auto code = json->find("short_code");
      // Checked in place: only a code that is one is copied, shown, logged and put on the
      // pasteboard.
      if (code != json->end() && code->is_string() &&
          isShareCode(code->get_ref<const std::string&>()))
        result.shortCode = code->get<std::string>();
    }
    co_return result;
  }
  // For a non-2xx status, the service's own text when usable, else the fallback.
  throw DiagnosticError::server(
      serverMessage(answer.data).value_or(std::string(DiagnosticError::serverFallback)));
}

}  // namespace flagrig
