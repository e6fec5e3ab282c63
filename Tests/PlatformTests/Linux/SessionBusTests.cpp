#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/ChildEnvironment.h"
#include "Platform/Foundation/XdgOpen.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/Linux/XdgWorkspace.h"
#include "Support/SimTest.h"
#include "Support/TemporaryDirectory.h"
#include "Support/WaitForState.h"

namespace platform::testing {
namespace {

using linuxbackend::SessionBus;

// Keeps an environment variable as it was around a test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// Flagrig never starts a bus: with no address and no per-user bus socket, the address that
// names none is set before Qt's D-Bus or GLib look (they would run `dbus-launch --autolaunch`);
// a bus that exists is left to be used.
TEST(SessionBusTest, NoBusIsStartedAndAnExistingOneIsUsed) {
  SavedVariable address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
  TemporaryDirectory directory;
  auto bus = directory.path() / "bus";
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::optional<std::string> runtime;
    std::function<void()> plant;
    const char* expected;  // the address afterwards; null when unset
    bool reachable;
  };
  int listening = -1;
  auto socketAtBus = [&] {
    listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, bus.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  };
  std::vector<Case> cases = {
      {"no address, no runtime folder", std::nullopt, std::nullopt, [] {}, "disabled:", false},
      {"no address, no bus socket", std::nullopt, directory.path().string(), [] {},
       "disabled:", false},
      {"an empty address", "", directory.path().string(), [] {}, "disabled:", false},
      {"a file where the bus socket goes", std::nullopt, directory.path().string(),
       [&] { std::ofstream(bus) << "x"; }, "disabled:", false},
      {"a relative runtime folder", std::nullopt, "run", [] {}, "disabled:", false},
      {"the per-user bus socket", std::nullopt, directory.path().string(), socketAtBus, nullptr,
       true},
      {"an address", "unix:path=/run/user/1000/bus", std::nullopt, [] {},
       "unix:path=/run/user/1000/bus", true},
      {"ours, from the process that started this one", "disabled:", std::nullopt, [] {},
       "disabled:", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(bus);
    c.plant();
    if (c.address) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (c.runtime) {
      ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    SessionBus::preventAutolaunch();
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.expected) {
      EXPECT_STREQ(after, c.expected) << c.name;
    } else {
      EXPECT_EQ(after, nullptr) << c.name;
    }
    EXPECT_EQ(SessionBus::reachable(), c.reachable) << c.name;
    if (listening >= 0) ::close(std::exchange(listening, -1));
  }
}

// A listening socket at `path` (an abstract name when it starts with '@'); closed with it.
class Listener {
 public:
  explicit Listener(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    socklen_t length = sizeof a;
    if (path.starts_with('@')) {
      std::memcpy(a.sun_path + 1, path.data() + 1, path.size() - 1);
      length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    } else {
      std::strcpy(a.sun_path, path.c_str());
    }
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), length), 0) << path;
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~Listener() {
    if (peer_.joinable()) peer_.join();
    ::close(fd_);
  }
  // The first client that connects is answered with `reply` once it has spoken (or, empty,
  // its connection closed at once).
  void answer(std::string reply) {
    peer_ = std::thread([this, reply = std::move(reply)] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kStateDeadline * 1000)) != 1) return;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char heard[64];
      if (!reply.empty() && ::read(client, heard, sizeof heard) > 0) [[maybe_unused]]
        auto n = ::write(client, reply.data(), reply.size());
      ::close(client);
    });
  }

 private:
  int fd_;
  std::thread peer_;
};

// How a bus answers a client's first line, with the address read as libdbus and GLib read it.
// A bus that takes the connection and says nothing is told apart from one that answers (even
// to refuse) and from one nobody can reach, which the libraries give up on at once.
TEST(SessionBusTest, ABusIsAskedWhereTheLibrariesWouldConnect) {
  SavedVariable address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
  TemporaryDirectory directory;
  const auto dir = directory.path().string();
  std::filesystem::create_directory(directory.path() / "a b");
  const std::string abstract = "@flagrig-test-bus-" + std::to_string(::getpid());
  using Answer = SessionBus::Answer;
  struct Case {
    const char* name;
    std::optional<std::string> address;  // unset when none; XDG_RUNTIME_DIR is the folder
    std::string listenAt;                // empty: nothing listens
    std::optional<std::string> reply;    // a listener answering the first client so
    Answer expected;
  };
  const std::vector<Case> cases = {
      {"silent at a path", "unix:path=" + dir + "/silent", dir + "/silent", std::nullopt,
       Answer::silent},
      {"silent at an abstract name", "unix:abstract=" + abstract.substr(1), abstract, std::nullopt,
       Answer::silent},
      {"silent at an escaped path", "unix:path=" + dir + "/a%20b/s%69lent,guid=0123",
       dir + "/a b/silent", std::nullopt, Answer::silent},
      {"silent at the per-user bus socket", std::nullopt, dir + "/bus", std::nullopt,
       Answer::silent},
      {"silent at runtime=yes", "unix:runtime=yes", dir + "/bus", std::nullopt, Answer::silent},
      {"silent after one nothing listens at", "unix:path=" + dir + "/none;unix:path=" + dir + "/s",
       dir + "/s", std::nullopt, Answer::silent},
      {"answering OK", "unix:path=" + dir + "/bus", dir + "/bus",
       "OK 0123456789abcdef0123456789abcdef\r\n", Answer::answered},
      {"refusing", "unix:path=" + dir + "/bus", dir + "/bus", "REJECTED EXTERNAL\r\n",
       Answer::answered},
      {"closing at once", "unix:path=" + dir + "/bus", dir + "/bus", "", Answer::unreachable},
      {"nothing listening", "unix:path=" + dir + "/none", "", std::nullopt, Answer::unreachable},
      {"no address and no bus socket", std::nullopt, "", std::nullopt, Answer::unreachable},
      {"ours that names no bus", "disabled:", "", std::nullopt, Answer::unreachable},
      {"a broken escape", "unix:path=" + dir + "/%zz", "", std::nullopt, Answer::unreachable},
      {"a path too long for a socket", "unix:path=/" + std::string(200, 'x'), "", std::nullopt,
       Answer::unreachable},
      {"tcp first", "tcp:host=localhost,port=1;unix:path=" + dir + "/none", "", std::nullopt,
       Answer::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Listener> listener;
    if (!c.listenAt.empty()) listener.emplace(c.listenAt);
    if (c.reply) listener->answer(*c.reply);
    if (c.address) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // The silent cases wait the limit out; the others must not need it.
    const auto limit = c.expected == Answer::silent ? std::chrono::milliseconds(200)
                                                    : std::chrono::seconds(kStateWait);
    EXPECT_EQ(SessionBus::ask(limit), c.expected);
    listener.reset();
    if (!c.listenAt.empty() && !c.listenAt.starts_with('@')) std::filesystem::remove(c.listenAt);
  }
}

// A silent bus is set aside for this process (Qt and GLib then give up on it at once, as with
// none), while the programs it starts still get the user's address; a bus that answers is kept.
TEST(SessionBusTest, ASilentBusIsSetAsideForThisProcessOnly) {
  SavedVariable address("DBUS_SESSION_BUS_ADDRESS");
  TemporaryDirectory directory;
  const std::string users = "unix:path=" + (directory.path() / "bus").string();
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "answering");
    Listener listener((directory.path() / "bus").string());
    if (!silent) listener.answer("OK 0123456789abcdef0123456789abcdef\r\n");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", users.c_str(), 1);
    EXPECT_EQ(SessionBus::avoidIfSilent(std::chrono::milliseconds(200)), silent);
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), silent ? "disabled:" : users.c_str());
    EXPECT_EQ(SessionBus::reachable(), !silent);
    const auto children = ChildEnvironment::entries();
    EXPECT_NE(std::find(children.begin(), children.end(), "DBUS_SESSION_BUS_ADDRESS=" + users),
              children.end());
    EXPECT_EQ(std::find(children.begin(), children.end(), "DBUS_SESSION_BUS_ADDRESS=disabled:"),
              children.end());
    std::filesystem::remove(directory.path() / "bus");
  }
}

class SessionBusChildrenTest : public SimTest {};

// The address that names no bus is for this process alone: xdg-open, the browser it starts and
// a new instance of ours get the session as it was, where they may find a bus some other way (one
// advertised on the X display, one that has started since) or start one for themselves as they
// would from a terminal. An address of the user's is passed on as it is.
TEST_F(SessionBusChildrenTest, ProgramsWeStartDoNotInheritTheAddressThatNamesNoBus) {
  SavedVariable address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
  TemporaryDirectory directory;
  ::setenv("XDG_RUNTIME_DIR", directory.path().c_str(), 1);  // no bus socket there
  auto seen = directory.path() / "seen";
  auto program = directory.path() / "child";
  std::ofstream(program) << "#!/bin/sh\necho \"[${DBUS_SESSION_BUS_ADDRESS-unset}]\" >> '"
                         << seen.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto lines = [&] {
    std::ifstream in(seen);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  for (std::optional<std::string> users :
       {std::optional<std::string>(), std::optional<std::string>("unix:path=/run/bus")}) {
    std::filesystem::remove(seen);
    if (users) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", users->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SessionBus::preventAutolaunch();
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), users ? users->c_str() : "disabled:");
    XdgOpen(program.string()).open("https://example.test", nullptr);
    linuxbackend::XdgWorkspace(std::vector<std::string>{})
        .openApplication(program.string(), {}, nullptr);
    ASSERT_TRUE(pollUntil([&] { return lines().size() == 2; }));
    std::string expected = "[" + users.value_or("unset") + "]";
    EXPECT_EQ(lines(), (std::vector<std::string>{expected, expected}));
  }
}

}  // namespace
}  // namespace platform::testing
