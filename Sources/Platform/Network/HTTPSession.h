#pragma once

#include <memory>
#include <optional>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Task.h"
#include "Platform/Network/HTTPTransport.h"

namespace platform {

// Sends HTTP requests. `data` is a task that ends with the answer or throws `URLError`;
// cancelling the awaiting task stops the transfer and throws `URLError::cancelled`. The task
// resumes on its own executor, whatever thread the transfer finished on. `send` starts a
// transfer whose outcome nobody wants and returns at once.
//
// Redirects are followed here, never by the transport, and only within the origin (scheme,
// host and port) of the request: anywhere else a hop would carry the request's body and fields
// (a refresh token, a bearer session, a report) to a server we never chose. A redirect that
// leaves the origin, carries user information or does not parse is not followed: its 3xx,
// without a body, is the answer. 301 and 302 turn a POST into a GET, 303 anything but GET and
// HEAD; a GET made from another method drops the body. After 16 followed redirects the next
// one fails with `URLError::httpTooManyRedirects`. A request whose fields carry a DPoP proof is
// never followed: the proof is bound to the method and URL it was made for, and is used once.
//
// The request's timeout (and the configuration's limit for a whole transfer) bound the request
// across its hops: each hop gets what is left, and once nothing is left the request fails with
// `URLError::timedOut`, as one slow hop does.
//
// The environment holds the shared session; `makeSession` gives another one with its own
// configuration over the same transport.
class HTTPSession : public std::enable_shared_from_this<HTTPSession> {
 public:
  static constexpr int maximumRedirects = 16;

  // `clock` measures what is left of a request's time across its hops; the system's by default.
  HTTPSession(std::shared_ptr<HTTPTransport> transport, URLSessionConfiguration configuration,
              std::shared_ptr<const Clock> clock = nullptr)
      : transport_(std::move(transport)),
        configuration_(configuration),
        clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

  Task<HTTPResult> data(HTTPRequest request);
  void send(HTTPRequest request);

  const URLSessionConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<HTTPSession> makeSession(URLSessionConfiguration configuration) const {
    return std::make_shared<HTTPSession>(transport_, configuration, clock_);
  }

  // What one hop's answer to `request` leads to: the request of the next hop when it is a
  // redirect to follow, nothing when it is the answer.
  static std::optional<HTTPRequest> redirectedRequest(const HTTPRequest& request,
                                                      const HTTPResult& answer);
  // Whether `answer` is a redirect (3xx but 304, with a "Location" field).
  static bool isRedirect(const HTTPResult& answer);

 private:
  class RedirectingTransfer;
  HTTPRequest prepared(HTTPRequest request) const;
  std::shared_ptr<HTTPTransport::Transfer> start(HTTPRequest request,
                                                 HTTPTransport::Completion completion) const;

  std::shared_ptr<HTTPTransport> transport_;
  URLSessionConfiguration configuration_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace platform
