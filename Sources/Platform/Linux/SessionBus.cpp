#include "Platform/Linux/SessionBus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/ChildEnvironment.h"
#include "Platform/Foundation/Hex.h"
#include "Platform/Foundation/PercentEncoding.h"

namespace platform::linuxbackend {

namespace {

// The per-user bus socket, as libdbus and GLib look for it when no address is given.
std::optional<std::string> runtimeBusPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  struct stat st {};
  std::string bus = std::string(runtime) + "/bus";
  if (::stat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return std::nullopt;
  return bus;
}

// Where one entry of an address ("unix:path=/run/user/1000/bus") connects: a socket path, or
// an abstract name (`abstract`).
struct UnixPlace {
  std::string name;
  bool abstract = false;
};

// The entry's unix place; nullopt for another transport or an entry a client cannot use.
std::optional<UnixPlace> unixPlaceOf(std::string_view entry, bool& otherTransport) {
  otherTransport = false;
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (entry.substr(0, colon) != "unix") {
    otherTransport = true;
    return std::nullopt;
  }
  std::string_view rest = entry.substr(colon + 1);
  std::optional<UnixPlace> place;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    // Values are percent-escaped as in URLs.
    auto value = PercentEncoding::decode(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    if (key == "path" || key == "abstract") {
      place = UnixPlace{*value, key == "abstract"};
    } else if (key == "runtime" && *value == "yes") {
      auto path = runtimeBusPath();
      if (!path) return std::nullopt;
      place = UnixPlace{*path, false};
    }
  }
  return place;
}

enum class Connected { yes, refused, waiting };

Connected connectTo(int fd, const UnixPlace& place) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte and is as long as it is, without a terminator.
  const std::size_t offset = place.abstract ? 1 : 0;
  if (place.name.empty() || place.name.size() + offset >= sizeof address.sun_path)
    return Connected::refused;
  std::memcpy(address.sun_path + offset, place.name.data(), place.name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             place.name.size() + (place.abstract ? 0 : 1));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return Connected::yes;
  // A listener whose queue is full takes nobody: libdbus's connect would wait for it.
  return errno == EAGAIN ? Connected::waiting : Connected::refused;
}

// The client's opening: a zero byte, then authentication as this user by the socket's
// credentials.
std::string openingLine() {
  std::string uid = std::to_string(::getuid());
  std::string line(1, '\0');
  line += "AUTH EXTERNAL ";
  line += Hex::encode(std::span(reinterpret_cast<const std::uint8_t*>(uid.data()), uid.size()));
  line += "\r\n";
  return line;
}

SessionBus::Answer askAt(const UnixPlace& place, std::chrono::steady_clock::time_point until,
                         bool& connected) {
  connected = false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SessionBus::Answer::unreachable;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  switch (connectTo(fd, place)) {
    case Connected::refused:
      return SessionBus::Answer::unreachable;
    case Connected::waiting:
      connected = true;
      return SessionBus::Answer::silent;
    case Connected::yes:
      connected = true;
      break;
  }
  const std::string line = openingLine();
  // Far shorter than any socket buffer: it goes in one piece or the peer is gone.
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return SessionBus::Answer::unreachable;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return SessionBus::Answer::silent;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return SessionBus::Answer::unreachable;
    if (ready == 0) continue;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got > 0) return SessionBus::Answer::answered;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Closed on us: calls fail at once rather than wait.
    return SessionBus::Answer::unreachable;
  }
}

}  // namespace

bool SessionBus::reachable() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return std::strcmp(address, noBusAddress) != 0;
  return runtimeBusPath().has_value();
}

void SessionBus::preventAutolaunch() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
  if (reachable()) return;
  // Ours only: a program we start (the browser) may find a bus some other way, or start one
  // for itself as it would if started from the user's session.
  ChildEnvironment::setForThisProcessOnly("DBUS_SESSION_BUS_ADDRESS", noBusAddress);
}

SessionBus::Answer SessionBus::ask(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string address;
  if (set && *set) {
    address = set;
  } else if (auto path = runtimeBusPath()) {
    address = "unix:path=" + *path;
  } else {
    return Answer::unreachable;
  }
  // Entries are tried in order until one takes the connection, as the libraries do.
  std::string_view rest = address;
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (entry.empty()) continue;
    bool otherTransport = false;
    auto place = unixPlaceOf(entry, otherTransport);
    if (otherTransport) {
      // Named no bus (ours): the libraries give up on it at once.
      if (entry.starts_with("disabled:")) continue;
      return Answer::unknown;
    }
    if (!place) continue;
    bool connected = false;
    Answer answer = askAt(*place, until, connected);
    if (connected) return answer;
  }
  return Answer::unreachable;
}

bool SessionBus::avoidIfSilent(std::chrono::milliseconds limit) {
  if (ask(limit) != Answer::silent) return false;
  ChildEnvironment::setForThisProcessOnly("DBUS_SESSION_BUS_ADDRESS", noBusAddress);
  return true;
}

}  // namespace platform::linuxbackend
