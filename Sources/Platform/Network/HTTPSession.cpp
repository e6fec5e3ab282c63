#include "Platform/Network/HTTPSession.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Scheme, host and port, with the scheme's default port filled in; nothing for a URL without
// a host or of another scheme than http(s). Hosts compare byte for byte, as written: another
// spelling of the same address (its case, a trailing dot, an encoding) is another origin.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const URL& url) {
  if (!url.scheme() || !url.host() || url.host()->empty()) return std::nullopt;
  Origin origin{lowercase(*url.scheme()), *url.host(), 0};
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  origin.port = url.port().value_or(origin.scheme == "https" ? 443 : 80);
  return origin;
}

}  // namespace

// One request over as many hops as its redirects take; the transport's transfer of the current
// hop is what a cancel stops.
class HTTPSession::RedirectingTransfer final
    : public HTTPTransport::Transfer,
      public std::enable_shared_from_this<RedirectingTransfer> {
 public:
  RedirectingTransfer(std::shared_ptr<HTTPTransport> transport,
                      URLSessionConfiguration configuration, std::shared_ptr<const Clock> clock,
                      HTTPTransport::Completion completion)
      : transport_(std::move(transport)),
        configuration_(configuration),
        clock_(std::move(clock)),
        completion_(std::move(completion)) {}

  // `request.timeoutInterval` is filled in.
  void startHop(HTTPRequest request) {
    int hop = 0;
    bool cancelled = false;
    {
      std::lock_guard lock(mutex_);
      cancelled = cancelled_;
      hop = ++hops_;
      if (hop == 1) {
        firstURL_ = request.url;
        deadline_ = clock_->uptime() + seconds(std::min(request.timeoutInterval.value_or(0),
                                                        configuration_.timeoutIntervalForResource));
      }
    }
    if (cancelled) return finish(URLError(URLError::cancelled, request.url));
    // Weakly held: the transport's own thread may run the last hop's completion, and must never
    // be the one that ends the transport.
    auto transport = transport_.lock();
    if (!transport) return finish(URLError(URLError::cancelled, request.url));
    auto self = shared_from_this();
    auto sent = request;
    auto transfer = transport->start(
        std::move(sent), hopConfiguration_,
        [self, request = std::move(request)](HTTPTransport::Outcome outcome) mutable {
          self->arrived(std::move(request), std::move(outcome));
        });
    bool cancelNow = false;
    {
      std::lock_guard lock(mutex_);
      if (hop == hops_) current_ = transfer;
      cancelNow = cancelled_;
    }
    if (cancelNow) transfer->cancel();
  }

  void cancel() override {
    std::shared_ptr<HTTPTransport::Transfer> transfer;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      transfer = current_.lock();
    }
    if (transfer) transfer->cancel();
  }

 private:
  void arrived(HTTPRequest request, HTTPTransport::Outcome outcome) {
    auto* result = std::get_if<HTTPResult>(&outcome);
    if (!result || !isRedirect(*result)) return finish(std::move(outcome));
    auto next = redirectedRequest(request, *result);
    if (!next) {
      // Refused: the redirect's own fields are the answer; its body is not read as one.
      result->data.clear();
      return finish(std::move(outcome));
    }
    std::optional<URL> tooMany;
    {
      std::lock_guard lock(mutex_);
      if (hops_ > maximumRedirects) tooMany = firstURL_;
    }
    if (tooMany) return finish(URLError(URLError::httpTooManyRedirects, *tooMany));
    // The next hop gets only what is left of the request's time, as its idle timeout and as
    // its limit for the whole transfer.
    const double left = toSeconds(deadline_ - clock_->uptime());
    if (left <= 0) return finish(URLError(URLError::timedOut, next->url));
    next->timeoutInterval = std::min(next->timeoutInterval.value_or(left), left);
    hopConfiguration_.timeoutIntervalForResource =
        std::min(hopConfiguration_.timeoutIntervalForResource, left);
    startHop(std::move(*next));
  }

  void finish(HTTPTransport::Outcome outcome) {
    HTTPTransport::Completion completion;
    {
      std::lock_guard lock(mutex_);
      completion = std::move(completion_);
      completion_ = nullptr;
      current_.reset();
    }
    if (completion) completion(std::move(outcome));
  }

  std::weak_ptr<HTTPTransport> transport_;
  const URLSessionConfiguration configuration_;
  // What the hop in flight was started with; changed only between hops.
  URLSessionConfiguration hopConfiguration_ = configuration_;
  std::shared_ptr<const Clock> clock_;
  Uptime deadline_{};
  std::mutex mutex_;
  HTTPTransport::Completion completion_;
  // Weak: the transport keeps a hop in flight alive, and the hop's completion holds this
  // request; held strongly here the two would keep each other alive when a hop never ends.
  std::weak_ptr<HTTPTransport::Transfer> current_;
  int hops_ = 0;
  URL firstURL_;
  bool cancelled_ = false;
};

bool HTTPSession::isRedirect(const HTTPResult& answer) {
  const auto* http = answer.response ? answer.response->asHTTP() : nullptr;
  if (!http) return false;
  const int status = http->statusCode();
  return status >= 300 && status <= 399 && status != 304 && http->value("Location").has_value();
}

std::optional<HTTPRequest> HTTPSession::redirectedRequest(const HTTPRequest& request,
                                                          const HTTPResult& answer) {
  if (!isRedirect(answer)) return std::nullopt;
  const auto* http = answer.response->asHTTP();
  // A DPoP proof names the method and URL it was made for and is used once: sent again to
  // another hop it is a replay, and making a new one is the caller's business.
  if (request.value("DPoP")) return std::nullopt;
  // Resolved against the URL this hop asked for, by our own parser: what it takes for the
  // target is what the next hop connects to.
  auto target = URL::parse(*http->value("Location"), request.url);
  if (!target) return std::nullopt;
  auto from = originOf(request.url);
  auto to = originOf(*target);
  if (!from || !to || !(*from == *to)) return std::nullopt;
  // Credentials in a redirect are the server's, not ours to send.
  if (target->user() != request.url.user() || target->password() != request.url.password())
    return std::nullopt;

  HTTPRequest next = request;
  next.url = target->withPercentEncodedFragment(std::nullopt);
  const int status = http->statusCode();
  const std::string& method = request.httpMethod;
  const bool toGet = ((status == 301 || status == 302) && method == "POST") ||
                     (status == 303 && method != "GET" && method != "HEAD");
  if (toGet) {
    next.httpMethod = "GET";
    next.httpBody.reset();
    next.headerFields.remove("Content-Type");
    next.headerFields.remove("Content-Length");
  }
  return next;
}

HTTPRequest HTTPSession::prepared(HTTPRequest request) const {
  if (!request.timeoutInterval) request.timeoutInterval = configuration_.timeoutIntervalForRequest;
  return request;
}

std::shared_ptr<HTTPTransport::Transfer> HTTPSession::start(
    HTTPRequest request, HTTPTransport::Completion completion) const {
  auto transfer = std::make_shared<RedirectingTransfer>(transport_, configuration_, clock_,
                                                        std::move(completion));
  transfer->startHop(prepared(std::move(request)));
  return transfer;
}

Task<HTTPResult> HTTPSession::data(HTTPRequest request) {
  auto self = shared_from_this();
  auto url = request.url;
  auto begin = [self, request = std::move(request), url](Continuation<HTTPResult> c) mutable {
    auto transfer = self->start(std::move(request), [c](HTTPTransport::Outcome o) {
      if (auto* error = std::get_if<URLError>(&o)) {
        c.resumeThrowing(*error);
      } else {
        c.resume(std::move(std::get<HTTPResult>(o)));
      }
    });
    c.onCancel([transfer, url](const Continuation<HTTPResult>& waiting) {
      transfer->cancel();
      waiting.resumeThrowing(URLError(URLError::cancelled, url));
    });
  };
  co_return co_await withContinuation<HTTPResult>(std::move(begin));
}

void HTTPSession::send(HTTPRequest request) {
  start(std::move(request), [](HTTPTransport::Outcome) {});
}

}  // namespace platform
