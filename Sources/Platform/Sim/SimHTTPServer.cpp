/*
 * Implements a scripted HTTP transport. start records the request, picks an answer through
 * answerFor, and arms a timeout on the run loop. It then either parks the transfer in the held
 * list or posts its delivery after the answer's delay. finish is the single exit for every path
 * (delivery, timeout, cancel, release, fail): it runs only once per transfer, cancels both timers,
 * drops the transfer from the lists and calls the completion outside the lock. The answer builders
 * are value helpers, and after and holding return modified copies that can be chained.
 */
#include "Platform/Sim/SimHTTPServer.h"

#include <algorithm>

namespace platform::sim {

namespace {

// Copies the characters as-is; no terminator is added.
Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

SimHTTPAnswer SimHTTPAnswer::status(int code, std::string_view body, HTTPHeaderFields fields) {
  SimHTTPAnswer answer;
  answer.statusCode = code;
  answer.body = bytesOf(body);
  answer.headerFields = std::move(fields);
  return answer;
}

SimHTTPAnswer SimHTTPAnswer::json(int code, std::string_view body) {
  // Differs from status only by adding the JSON Content-Type header.
  return status(code, body, {{"Content-Type", "application/json"}});
}

// Status code, headers and body stay at their defaults; outcomeOf reads only the failure code for
// this kind.
SimHTTPAnswer SimHTTPAnswer::failing(URLError::Code code) {
  SimHTTPAnswer answer;
  answer.kind = Kind::failure;
  answer.failure = code;
  return answer;
}

SimHTTPAnswer SimHTTPAnswer::notHTTP(std::string_view body) {
  SimHTTPAnswer answer;
  answer.kind = Kind::notHTTP;
  answer.body = bytesOf(body);
  return answer;
}

// Returns a copy, so one base answer can produce variants, e.g. json(200, "{}").after(2).holding()
// arrives two clock seconds after its release.
SimHTTPAnswer SimHTTPAnswer::after(double seconds) const {
  auto answer = *this;
  answer.delay = seconds;
  return answer;
}

SimHTTPAnswer SimHTTPAnswer::holding() const {
  auto answer = *this;
  answer.held = true;
  return answer;
}

// A transfer in flight. The weak server and weak self let cancel reach finish with a shared
// pointer without the transfer owning itself. The done flag ensures that only the first finishing
// path completes it.
struct SimHTTPServer::Pending final : HTTPTransport::Transfer {
  std::weak_ptr<SimHTTPServer> server;
  HTTPTransport::Completion completion;
  URL url;
  SimHTTPAnswer answer;
  std::size_t maximumBodyBytes = 0;
  bool done = false;
  std::shared_ptr<WorkItem> timeout;
  std::shared_ptr<WorkItem> delivery;
  std::weak_ptr<Pending> self;

  // Does nothing once the server is gone. If the transfer has already finished, finish returns
  // early on done.
  void cancel() override {
    auto owner = server.lock();
    auto me = self.lock();
    if (owner && me) owner->finish(me, URLError(URLError::cancelled, url));
  }
};

void SimHTTPServer::respond(std::string method, std::string url, SimHTTPAnswer answer) {
  // Wraps the fixed answer in a responder that returns its own copy for every request.
  respond(std::move(method), std::move(url), [answer](const HTTPRequest&) { return answer; });
}

void SimHTTPServer::respond(std::string method, std::string url, Responder responder) {
  std::lock_guard lock(mutex_);
  // Responders for the same method and URL queue up in the order given.
  script_[{std::move(method), std::move(url)}].push_back(std::move(responder));
}

void SimHTTPServer::respondToOthers(Responder responder) {
  std::lock_guard lock(mutex_);
  others_ = std::move(responder);
}

std::vector<SimHTTPServer::RecordedRequest> SimHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SimHTTPServer::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

// Takes the queue's front but pops it only while more remain, so the last one repeats. For
// example, with [A, B] the first request gets A and leaves [B], and every later request gets B. An
// empty or missing entry falls to others_, and with neither the request cannot connect.
SimHTTPAnswer SimHTTPServer::answerFor(const HTTPRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    auto it = script_.find({request.httpMethod, request.url.absoluteString()});
    if (it != script_.end() && !it->second.empty()) {
      responder = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    } else {
      responder = others_;
    }
  }
  // Outside the lock: a responder may look at the recorded requests.
  return responder ? responder(request) : SimHTTPAnswer::failing(URLError::cannotConnectToHost);
}

HTTPTransport::Outcome SimHTTPServer::outcomeOf(const SimHTTPAnswer& answer, const URL& url,
                                                std::size_t maximumBodyBytes) {
  // The size check comes before the kind, but failures skip it because they deliver no body. A
  // body exactly at the limit passes, and a limit of 0 rejects any non-empty body.
  if (answer.kind != SimHTTPAnswer::Kind::failure && answer.body.size() > maximumBodyBytes)
    return URLError(URLError::dataLengthExceedsMaximum, url);
  switch (answer.kind) {
    case SimHTTPAnswer::Kind::failure:
      return URLError(answer.failure, url);
    case SimHTTPAnswer::Kind::notHTTP:
      // A non-HTTP answer gets a plain URLResponse with no status code or header fields.
      return HTTPResult{answer.body,
                        std::make_shared<URLResponse>(url, "application/octet-stream")};
    case SimHTTPAnswer::Kind::http:
      break;
  }
  return HTTPResult{answer.body, std::make_shared<HTTPURLResponse>(
                                     url, answer.statusCode, "HTTP/1.1", answer.headerFields)};
}

std::shared_ptr<HTTPTransport::Transfer> SimHTTPServer::start(
    HTTPRequest request, const URLSessionConfiguration& configuration,
    HTTPTransport::Completion completion) {
  auto pending = std::make_shared<Pending>();
  pending->server = weak_from_this();
  pending->completion = std::move(completion);
  pending->url = request.url;
  pending->maximumBodyBytes = configuration.maximumResponseBodyBytes;
  // The self reference is set before any timer is armed, so cancel can always find the transfer.
  pending->self = pending;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before answerFor runs, so a responder that reads requests() already
    // sees this one.
    requests_.push_back({request, configuration, loop_->clock().uptime()});
  }
  pending->answer = answerFor(request);

  std::weak_ptr<SimHTTPServer> weak = weak_from_this();
  // The tighter of the per-request limit (or the session's request limit) and the resource limit.
  // For example, no per-request value, 60 for request and 30 for resource gives 30.
  double limit = std::min(request.timeoutInterval.value_or(configuration.timeoutIntervalForRequest),
                          configuration.timeoutIntervalForResource);
  // The server keeps the transfer until it finishes; the timers only refer to it, so that no
  // timer and transfer keep each other alive.
  std::weak_ptr<Pending> weakPending = pending;
  // Each scheduled callback holds only weak references; if the server or the transfer is gone when
  // it fires, it does nothing.
  auto finishLater = [weak, weakPending](HTTPTransport::Outcome outcome) {
    return [weak, weakPending, outcome = std::move(outcome)] {
      auto server = weak.lock();
      auto transfer = weakPending.lock();
      if (server && transfer) server->finish(transfer, outcome);
    };
  };
  // Armed for held answers too, so a held transfer still times out if the test never releases it.
  pending->timeout =
      loop_->postAfter(limit, finishLater(URLError(URLError::timedOut, request.url)));
  std::lock_guard lock(mutex_);
  // inFlight_ holds the strong reference that keeps the transfer alive until finish removes it.
  inFlight_.push_back(pending);
  if (pending->answer.held) {
    held_.push_back(pending);
  } else {
    // The outcome, including the body-size check, is computed now from the answer and the limit
    // taken at start.
    pending->delivery = loop_->postAfter(
        pending->answer.delay,
        finishLater(outcomeOf(pending->answer, request.url, pending->maximumBodyBytes)));
  }
  return pending;
}

void SimHTTPServer::finish(const std::shared_ptr<Pending>& pending,
                           HTTPTransport::Outcome outcome) {
  HTTPTransport::Completion completion;
  {
    std::lock_guard lock(mutex_);
    // A second finisher, such as a timeout after delivery or a cancel after a release, returns
    // here without calling the completion again.
    if (pending->done) return;
    pending->done = true;
    // Whichever timer did not fire is cancelled, so it cannot fire later.
    if (pending->timeout) pending->timeout->cancel();
    if (pending->delivery) pending->delivery->cancel();
    std::erase(held_, pending);
    std::erase(inFlight_, pending);
    // The completion is moved out and called after unlocking, so it can call back into the server
    // (start, requests) without deadlocking on the non-recursive mutex.
    completion = std::move(pending->completion);
  }
  completion(std::move(outcome));
}

bool SimHTTPServer::releaseHeld() {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return false;
    pending = held_.front();
  }
  // finish removes this transfer from held_, so the next call reaches the next oldest one.
  finish(pending, outcomeOf(pending->answer, pending->url, pending->maximumBodyBytes));
  return true;
}

bool SimHTTPServer::failHeld(URLError::Code code) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return false;
    pending = held_.front();
  }
  // Uses the given code with the transfer's own URL instead of the held answer.
  finish(pending, URLError(code, pending->url));
  return true;
}

}  // namespace platform::sim
