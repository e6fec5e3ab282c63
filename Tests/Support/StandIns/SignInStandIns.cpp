/*
 * Answers every request on one loopback server, in a fixed order: steering paths, injected
 * failures, authority paths, the exchange's code check, and report uploads. Next comes the account
 * service, and finally a catch-all 200. One mutex guards the counters, the failure table, the
 * steering values and the collected secrets. It is released only around the account service's own
 * handling. Each request, and most replies, is scanned for secrets so that the state answer can
 * list them.
 */
#include "Support/StandIns/SignInStandIns.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/URL.h"

namespace voskary::testing {

namespace {

using platform::testing::LoopbackHTTPServer;

constexpr std::string_view kControl = "/_standin/";
constexpr std::string_view kAuthority = "/auth/";

// With no '?', find gives npos and the whole target is the path.
std::string pathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

// A host is prepended only so the target parses as a URL. A repeated name keeps its last value,
// and a name without a value maps to "".
std::map<std::string, std::string> queryOf(const std::string& target) {
  std::map<std::string, std::string> query;
  platform::URL url("http://127.0.0.1" + target);
  for (const auto& item : url.queryItems()) query[item.name] = item.value.value_or("");
  return query;
}

std::string json(int status, const nlohmann::json& body) {
  return LoopbackHTTPServer::answer(status, {{"Content-Type", "application/json"}}, body.dump());
}

// A value worth looking for elsewhere: long enough not to match ordinary text.
void keep(std::set<std::string>& secrets, std::string value) {
  // The 12-character floor keeps short, common strings from being treated as secrets; an
  // 11-character value is ignored.
  if (value.size() >= 12) secrets.insert(std::move(value));
}

// An array's elements inherit the key above them. A string is kept when that key contains one of
// the words, so "refresh_token" matches "token". A body that fails to parse yields a discarded
// value, which is none of these kinds, so nothing is kept.
void keepFromJSON(std::set<std::string>& secrets, const nlohmann::json& value,
                  const std::string& key = {}) {
  if (value.is_object()) {
    for (const auto& [name, inner] : value.items()) keepFromJSON(secrets, inner, name);
  } else if (value.is_array()) {
    for (const auto& inner : value) keepFromJSON(secrets, inner, key);
  } else if (value.is_string()) {
    for (const char* word : {"code", "verifier", "token", "vas", "secret", "state", "proof"})
      if (key.find(word) != std::string::npos) keep(secrets, value.get<std::string>());
  }
}

}  // namespace

// The account server's callback reaches into this object; it is declared last, so every member it
// uses is built first.
SignInStandIns::SignInStandIns(int port)
    : authority_({platform::URL("http://127.0.0.1:" + std::to_string(port) + "/auth"),
                  "flagrig",
                  platform::URL("flagrig://auth/callback"),
                  {}}),
      accounts_(port, [this](const Request& request) { return answer(request); }) {
  // Every session ends within the hour, so that the app refreshes it at its next signed-in
  // call, with a proof.
  accounts_.service().setSessionLifetime(3600);
  // Sessions expire within the hour, so the app's refresh, carrying a DPoP proof, actually runs
  // during a test.
  accounts_.service().setRequireDPoP(true);
}

std::string SignInStandIns::answer(const Request& request) {
  const std::string path = pathOf(request.target);
  std::string reply;
  {
    std::lock_guard lock(mutex_);
    // Counted before anything else, so steering requests and failed requests appear in the counts
    // too.
    ++counts_[request.method + " " + path];
    if (path.starts_with(kControl))
      return control(request, path.substr(kControl.size()), queryOf(request.target));
    // Injected failures come before the authority and account paths, so any path can fail. The
    // entry is copied before erasure; with times=2 the path fails twice, then the entry is
    // removed.
    if (auto failing = failNext_.find(path); failing != failNext_.end()) {
      const Failure failure = failing->second;
      if (--failing->second.left <= 0) failNext_.erase(failing);
      return json(failure.status, {{"error", failure.error}});
    }
    if (path.starts_with(kAuthority)) {
      // A down authority gets an empty answer rather than any HTTP response.
      if (authorityDown_) return {};
      if (path == "/auth/.well-known/openid-configuration")
        return LoopbackHTTPServer::answer(200, {{"Content-Type", "application/json"}},
                                          authority_.discoveryJSON());
      reply = authorize(request);
      keepSecrets(request, reply);
      return reply;
    }
    // Missing or unparsable fields become empty strings. A failed redemption answers 400 at once,
    // while a successful one falls through so the account service still performs the exchange.
    if (path == FakeAccountService::exchangePath) {
      auto body = nlohmann::json::parse(request.body, nullptr, false);
      const auto code = body.is_object() ? body.value("code", "") : "";
      const auto verifier = body.is_object() ? body.value("code_verifier", "") : "";
      if (!authority_.redeem(code, verifier)) {
        keepSecrets(request, {});
        return json(400, {{"error", "invalid_grant"}});
      }
    }
    // Tracks the largest upload, counts non-empty multipart ones, and answers with whatever share
    // code is currently set.
    if (path == "/diagnostics") {
      largestReport_ = std::max(largestReport_, request.body.size());
      for (const auto& [name, value] : request.headerFields)
        if (platform::HTTPHeaderFields::sameName(name, "Content-Type") &&
            value.starts_with("multipart/form-data") && !request.body.empty())
          ++multipartReports_;
      keepSecrets(request, {});
      return json(201, {{"short_code", nextReportCode_}});
    }
  }
  // The account service's own paths take its lock, not ours.
  if (auto served = accounts_.serve(request)) {
    std::lock_guard lock(mutex_);
    keepSecrets(request, *served);
    return *served;
  }
  std::lock_guard lock(mutex_);
  keepSecrets(request, {});
  // Every other address accepts anything and answers 200, with a fixed answer for the geo lookup.
  if (path.ends_with("/api/geo")) return json(200, {{"is_eu", false}, {"country", "US"}});
  return json(200, nlohmann::json::object());
}

// Each code in the redirect is registered with the account service for the fixed account, so that
// the app's later exchange can succeed.
std::string SignInStandIns::authorize(const Request& request) {
  auto redirect = authority_.redirectFor(platform::URL(accounts_.url(request.target)));
  if (!redirect) return LoopbackHTTPServer::answer(400, {}, "unknown request");
  for (const auto& item : redirect->queryItems())
    if (item.name == "code" && item.value)
      accounts_.service().addAuthorizationCode(*item.value, accountID, email);
  return LoopbackHTTPServer::answer(302, {{"Location", redirect->absoluteString()}}, "");
}

std::string SignInStandIns::control(const Request& request, const std::string& verb,
                                    const std::map<std::string, std::string>& query) {
  auto value = [&](const char* name) {
    auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  };
  // Only the state read is a GET; every other verb must be POST.
  if (verb == "state" && request.method == "GET") return state();
  if (request.method != "POST") return json(405, {{"error", "POST"}});
  if (verb == "outcome") {
    using Outcome = tarnwick::testing::FakeAuthority::Outcome;
    static const std::map<std::string, Outcome> outcomes = {{"signIn", Outcome::signIn},
                                                            {"deny", Outcome::deny},
                                                            {"wrongState", Outcome::wrongState},
                                                            {"withoutCode", Outcome::withoutCode}};
    auto found = outcomes.find(value("next"));
    if (found == outcomes.end()) return json(400, {{"error", "next"}});
    authority_.setNextOutcome(found->second);
  } else if (verb == "report") {
    // The code is repeated n times, so code=AB&repeat=3 gives "ABABAB". Above 16 MiB repetitions
    // the loop never runs, and the empty result falls back to the usual code.
    const auto repeat = value("repeat").empty() ? 1 : std::stoul(value("repeat"));
    nextReportCode_.clear();
    for (std::size_t i = 0; i < repeat && repeat <= 16 * 1024 * 1024; ++i)
      nextReportCode_ += value("code");
    if (nextReportCode_.empty()) nextReportCode_ = reportCode;
  } else if (verb == "authority") {
    authorityDown_ = value("down") == "1";
  } else if (verb == "fail") {
    const auto status = value("status");
    if (value("path").empty() || status.empty()) return json(400, {{"error", "path, status"}});
    const auto times = value("times");
    // times=0 removes the path's entry. Otherwise the entry is replaced, with times defaulting to
    // 1.
    if (times == "0")
      failNext_.erase(value("path"));
    else
      failNext_[value("path")] = {std::stoi(status), times.empty() ? 1 : std::stoi(times),
                                  value("error").empty() ? "server_error" : value("error")};
  } else {
    return json(404, {{"error", verb}});
  }
  return json(200, {{"ok", true}});
}

// Called from control while the lock is held. The exchange, refresh and revocation figures come
// from the account service's own counters.
std::string SignInStandIns::state() {
  auto& service = accounts_.service();
  nlohmann::json proofs = nlohmann::json::array();
  for (const auto& proof : service.proofs())
    proofs.push_back({{"htm", proof.htm}, {"htu", proof.htu}, {"valid", proof.valid}});
  nlohmann::json live = nlohmann::json::object();
  return json(200, {{"requests", counts_},
                    {"proofs", proofs},
                    {"exchanges", service.requestCount(FakeAccountService::exchangePath)},
                    {"refreshes", service.requestCount(FakeAccountService::refreshPath)},
                    {"revocations", service.requestCount(FakeAccountService::revokePath)},
                    {"largestReport", largestReport_},
                    {"multipartReports", multipartReports_},
                    {"secrets", secrets_}});
}

// An Authorization value loses its scheme word: text up to the first space is dropped, and with no
// space, find gives npos and npos + 1 wraps to 0, keeping the whole value.
void SignInStandIns::keepSecrets(const Request& request, const std::string& reply) {
  for (const auto& [name, value] : request.headerFields) {
    if (platform::HTTPHeaderFields::sameName(name, "Authorization")) {
      keep(secrets_, value.substr(value.find(' ') + 1));
    } else if (platform::HTTPHeaderFields::sameName(name, "DPoP")) {
      keep(secrets_, value);
    }
  }
  keepFromJSON(secrets_, nlohmann::json::parse(request.body, nullptr, false));
  for (const auto& [name, value] : queryOf(request.target))
    if (name == "state" || name == "code_challenge" || name == "code") keep(secrets_, value);
  // The reply's body starts after the blank line that ends its headers.
  const auto bodyAt = reply.find("\r\n\r\n");
  if (bodyAt != std::string::npos)
    keepFromJSON(secrets_, nlohmann::json::parse(reply.substr(bodyAt + 4), nullptr, false));
  if (const auto location = reply.find("Location: "); location != std::string::npos) {
    const auto end = reply.find("\r\n", location);
    // The offset of 10 skips "Location: ". The redirect's code is kept from 6 characters up, below
    // the usual 12.
    platform::URL redirect(reply.substr(location + 10, end - location - 10));
    // The code the authority issues is short here but a secret all the same. The state it
    // sends back is the request's (kept above), or one made up for a wrong-state turn, which
    // the app may well name when it refuses it.
    for (const auto& item : redirect.queryItems())
      if (item.value && item.name == "code" && item.value->size() >= 6)
        secrets_.insert(*item.value);
  }
}

}  // namespace voskary::testing
