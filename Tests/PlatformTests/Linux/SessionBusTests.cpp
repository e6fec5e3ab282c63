#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
