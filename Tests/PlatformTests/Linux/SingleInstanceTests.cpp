#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Desktop/AppleEventManager.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Linux/SingleInstance.h"
#include "Support/SimTest.h"
#include "Support/TemporaryDirectory.h"
#include "Support/WaitForState.h"

extern char** environ;

namespace platform::testing {
namespace {

using linuxbackend::SingleInstance;

constexpr const char* childDirectoryVariable = "FLAGRIG_TEST_HANDOVER_DIR";

// Started again as the second process of the hand-over test, this program hands over and
// ends before any test runs.
[[maybe_unused]] const bool handOverChild = [] {
  const char* folder = std::getenv(childDirectoryVariable);
  if (!folder) return false;
  SingleInstance second{std::filesystem::path(folder)};
  if (second.acquire()) std::_Exit(2);
  std::_Exit(second.handOver("flagrig://from-another-process") ? 0 : 1);
}();

class SingleInstanceTest : public SimTest {
 protected:
  // Accepts and reads connections until `done`, as the main loop would.
  template <class Condition>
  bool serveUntil(SingleInstance& first, Condition done, double seconds = kStateDeadline) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{first.listeningDescriptor(), POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) first.acceptPending();
      loop().runUntilIdle();
    }
    return done();
  }
  // Connects as a raw peer and sends `bytes` (then keeps the connection open until closed).
  int rawPeer(const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto path = (directory.path() / "flagrig.socket").string();
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
  }

  TemporaryDirectory directory;
  std::vector<std::string> delivered;
};

TEST_F(SingleInstanceTest, TheSecondInstanceHandsItsAddressToTheFirst) {
  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  EXPECT_TRUE(first.isPrimary());
  first.listen([&](std::string address) { delivered.push_back(address); });
  struct stat st {};
  ASSERT_EQ(::stat((directory.path() / "flagrig.socket").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  SingleInstance second(directory.path());
  EXPECT_FALSE(second.acquire());
  EXPECT_TRUE(second.isUsable());
  bool handed = false;
  std::thread peer([&] { handed = second.handOver("flagrig://open?tag=ü"); });
  EXPECT_TRUE(serveUntil(first, [&] { return !delivered.empty(); }));
  peer.join();
  EXPECT_TRUE(handed);
  EXPECT_EQ(delivered, std::vector<std::string>{"flagrig://open?tag=ü"});
}

TEST_F(SingleInstanceTest, AnotherProcessHandsOverAndEndsWithZero) {
  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  first.listen([&](std::string address) { delivered.push_back(address); });

  std::string variable = std::string(childDirectoryVariable) + "=" + directory.path().string();
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  EXPECT_TRUE(serveUntil(first, [&] { return !delivered.empty(); }));
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(delivered, std::vector<std::string>{"flagrig://from-another-process"});
}

TEST_F(SingleInstanceTest, BrokenOrHostileMessagesAreDropped) {
  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  first.listen([&](std::string address) { delivered.push_back(address); });
  std::vector<int> peers;
  for (std::string bytes : {std::string(SingleInstance::maxMessage + 10, 'a'),  // too long
                            std::string("flagrig://a\rb\n"),                    // control bytes
                            std::string("flagrig://\xff\xfe\n"),                // not UTF-8
                            std::string("\n")}) {                               // empty
    int fd = rawPeer(bytes);
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_WR);
    peers.push_back(fd);
  }
  // A silent peer is cut off after the read time.
  int silent = rawPeer("");
  ASSERT_GE(silent, 0);
  peers.push_back(silent);
  // Then a good one still gets through, after all the others.
  SingleInstance second(directory.path());
  bool handed = false;
  std::thread peer([&] { handed = second.handOver("flagrig://good"); });
  EXPECT_TRUE(serveUntil(first, [&] { return !delivered.empty(); }));
  peer.join();
  EXPECT_TRUE(handed);
  pollfd p{silent, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, int(SingleInstance::readTimeout * 1000) + 2000), 1);
  char byte;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);  // closed without an answer
  for (int fd : peers) ::close(fd);
  loop().runUntilIdle();
  EXPECT_EQ(delivered, std::vector<std::string>{"flagrig://good"});
  // An address the hand-over itself refuses to send.
  EXPECT_FALSE(second.handOver("flagrig://a\nb"));
  EXPECT_FALSE(second.handOver("flagrig://a\tb"));
  EXPECT_FALSE(second.handOver(""));
}

TEST_F(SingleInstanceTest, ARelaunchedInstanceWaitsForItsPredecessorInsteadOfHandingOver) {
  auto first = std::make_unique<SingleInstance>(directory.path());
  ASSERT_TRUE(first->acquire());
  // Without the relaunch mark a later process is second at once.
  EXPECT_FALSE(SingleInstance(directory.path()).acquire());

  ::setenv(SingleInstance::relaunchVariable, "12345", 1);
  SingleInstance successor(directory.path());
  std::atomic<bool> acquired{false}, starting{false};
  std::thread start([&] {
    starting = true;
    acquired = successor.acquire();
  });
  while (!starting) std::this_thread::yield();
  EXPECT_FALSE(acquired);
  first.reset();  // the predecessor ends
  start.join();
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(successor.isPrimary());
  EXPECT_EQ(std::getenv(SingleInstance::relaunchVariable), nullptr);
}

TEST_F(SingleInstanceTest, TheFolderMustBePrivate) {
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // The state folder taken instead is the test's own.
  auto state = directory.path() / "state";
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  auto open = directory.path() / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  EXPECT_EQ(SingleInstance::defaultDirectory(), state / "Flagrig" / "instance");
  auto closed = directory.path() / "closed";
  std::filesystem::create_directory(closed);
  ::chmod(closed.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", closed.c_str(), 1);
  EXPECT_EQ(SingleInstance::defaultDirectory(), closed);
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A folder where the lock cannot be made: not usable, not the first.
  SingleInstance nowhere(directory.path() / "missing");
  EXPECT_FALSE(nowhere.acquire());
  EXPECT_FALSE(nowhere.isUsable());
}

// Another local user's folder under /tmp, or a lock or socket path that is a directory or a
// link, would leave no single instance at all; the next place is taken instead.
TEST_F(SingleInstanceTest, AFolderThatCannotHoldTheLockIsPassedOver) {
  namespace fs = std::filesystem;
  auto runtime = directory.path() / "runtime";
  auto state = directory.path() / "state";
  auto temporary = directory.path() / "tmp-flagrig";
  auto fallback = state / "Flagrig" / "instance";
  auto reset = [&] {
    for (const auto& p : {runtime, state, temporary}) fs::remove_all(p);
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
  };
  struct Case {
    const char* name;
    std::function<void()> plant;
    fs::path expected;
  };
  std::vector<Case> cases = {
      {"a private runtime folder", [] {}, runtime},
      {"a runtime folder others can read", [&] { ::chmod(runtime.c_str(), 0755); }, fallback},
      {"a lock that is a directory", [&] { fs::create_directory(runtime / "flagrig.lock"); },
       fallback},
      {"a lock that is a link",
       [&] { fs::create_symlink(directory.path() / "elsewhere", runtime / "flagrig.lock"); },
       fallback},
      {"a socket that is a directory", [&] { fs::create_directory(runtime / "flagrig.socket"); },
       fallback},
      {"a socket that is a link",
       [&] { fs::create_symlink(directory.path() / "elsewhere", runtime / "flagrig.socket"); },
       fallback},
      {"a state folder that is taken as well",
       [&] {
         fs::create_directory(runtime / "flagrig.lock");
         fs::create_directories(fallback / "flagrig.lock");
       },
       temporary},
      {"a folder under /tmp of another user",
       [&] {
         fs::create_directory(runtime / "flagrig.lock");
         fs::create_directories(fallback / "flagrig.lock");
         fs::create_directory(temporary);
         // Root can hand it to another user; anyone else makes it open to all.
         if (::getuid() == 0) {
           ASSERT_EQ(::chown(temporary.c_str(), 1, ::getgid()), 0);
         } else {
           ::chmod(temporary.c_str(), 0777);
         }
       },
       {}},
  };
  for (const auto& c : cases) {
    reset();
    c.plant();
    auto chosen = SingleInstance::chooseDirectory({runtime, state, temporary});
    EXPECT_EQ(chosen.value_or(fs::path()), c.expected) << c.name;
    if (!chosen) continue;
    SingleInstance first(*chosen);
    EXPECT_TRUE(first.acquire()) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(chosen->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << c.name;
  }
  // With no runtime folder at all, the state folder comes first.
  reset();
  EXPECT_EQ(SingleInstance::chooseDirectory({{}, state, temporary}), fallback);
}

// The folders come from the environment: one whose name holds a terminal escape, a line break
// or a bidirectional control is named on stderr on one line, escaped.
TEST_F(SingleInstanceTest, AFolderPassedOverIsNamedOnOneEscapedLine) {
  namespace fs = std::filesystem;
  const fs::path runtime = directory.path() / "run\x1b]0;owned\a\nFORGED \u202Ekcol";
  for (const char* taken : {"flagrig.lock", "flagrig.socket"}) {
    fs::remove_all(runtime);
    fs::create_directories(runtime / taken);
    ::chmod(runtime.c_str(), 0700);
    ::testing::internal::CaptureStderr();
    auto chosen = SingleInstance::chooseDirectory({runtime, {}, {}});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(chosen) << taken;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("run\\u001B]0;owned\\u0007\\nFORGED \\u202Ekcol/" + std::string(taken)),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find_first_of("\x1b\a"), std::string::npos) << said;
    EXPECT_EQ(said.find("\u202E"), std::string::npos) << said;
  }
}

// While an instance holds the lock, what stands at its socket path changes nothing: a later
// launch finds that folder, is not the first, and its hand-over fails (at once where the path
// is no socket, at its deadline where nobody answers), so that it says so and ends instead of
// running beside the first and taking a sign-in's return. The first's socket file is put aside
// for the case and back afterwards; on quitting, the first removes its own socket only.
TEST_F(SingleInstanceTest, ALockHeldElsewhereIsTheRunningInstanceWhateverItsSocketHasBecome) {
  namespace fs = std::filesystem;
  auto runtime = directory.path() / "runtime";
  auto state = directory.path() / "state";
  auto temporary = directory.path() / "tmp-flagrig";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  auto first = std::make_unique<SingleInstance>(runtime);
  ASSERT_TRUE(first->acquire());
  first->listen([&](std::string address) { delivered.push_back(address); });
  auto socket = runtime / "flagrig.socket";
  auto aside = directory.path() / "aside.socket";
  // Someone else's socket, listening and never answering.
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto silentPath = directory.path() / "silent.socket";
  std::strcpy(address.sun_path, silentPath.c_str());
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  std::vector<Case> cases = {
      {"a link to the first's socket", [&] { fs::create_symlink(aside, socket); }},
      {"a link to a socket that never answers", [&] { fs::create_symlink(silentPath, socket); }},
      {"a regular file", [&] { std::ofstream(socket) << "x"; }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(socket.c_str(), 0600), 0); }},
      {"a directory", [&] { fs::create_directory(socket); }},
      {"nothing", [] {}},
      // The first's own socket, while it does not answer (its loop is busy).
      {"a first that never answers", [&] { fs::rename(aside, socket); }},
  };
  for (const auto& c : cases) {
    fs::rename(socket, aside);
    c.plant();
    auto chosen = SingleInstance::chooseDirectory({runtime, state, temporary});
    EXPECT_EQ(chosen.value_or(fs::path()), runtime) << c.name;
    SingleInstance second(chosen.value_or(runtime));
    EXPECT_FALSE(second.acquire()) << c.name;
    EXPECT_TRUE(second.isUsable()) << c.name;
    EXPECT_FALSE(second.handOver("flagrig://auth/callback?code=c", 0.3)) << c.name;
    if (fs::exists(aside)) {
      fs::remove_all(socket);
    }
    if (!fs::exists(socket)) fs::rename(aside, socket);
  }
  EXPECT_FALSE(fs::exists(state)) << "a second lock was made elsewhere";
  EXPECT_FALSE(fs::exists(temporary)) << "a second lock was made elsewhere";
  loop().runUntilIdle();
  EXPECT_TRUE(delivered.empty());

  // The first hears again once its socket is back (and may still read what was queued while it
  // was busy); quitting removes its socket, and only that.
  bool handed = false;
  std::thread peer([&] { handed = SingleInstance(runtime).handOver("flagrig://again"); });
  EXPECT_TRUE(serveUntil(*first, [&] {
    return std::find(delivered.begin(), delivered.end(), "flagrig://again") != delivered.end();
  }));
  peer.join();
  EXPECT_TRUE(handed);
  fs::rename(socket, aside);
  std::ofstream(socket) << "someone else's";
  first.reset();
  EXPECT_TRUE(fs::exists(socket)) << "a file put in the socket's place was removed";
  fs::remove(socket);
  fs::rename(aside, socket);
  first = std::make_unique<SingleInstance>(runtime);
  ASSERT_TRUE(first->acquire());
  first.reset();
  EXPECT_FALSE(fs::exists(socket)) << "the first's own socket was left behind";
  ::close(silent);
}

// The lock file deleted or replaced while the first runs (a cleaner of the runtime folder, a
// user): a later launch takes the new lock but finds the first listening, so it hands over
// instead of running beside it and taking a sign-in's return. A dead instance's socket is
// still taken over.
TEST_F(SingleInstanceTest, AFirstWhoseLockFileWasReplacedIsStillTheRunningInstance) {
  namespace fs = std::filesystem;
  auto lock = directory.path() / "flagrig.lock";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  std::vector<Case> cases = {
      {"deleted", [&] { fs::remove(lock); }},
      {"replaced by a new file",
       [&] {
         std::ofstream(directory.path() / "new.lock") << "";
         fs::rename(directory.path() / "new.lock", lock);
       }},
      // What no lock can be taken on: the folder is still the running instance's.
      {"replaced by a link to a file",
       [&] {
         fs::remove(lock);
         std::ofstream(directory.path() / "elsewhere") << "";
         fs::create_symlink(directory.path() / "elsewhere", lock);
       }},
      {"replaced by a link to nothing",
       [&] {
         fs::remove(lock);
         fs::create_symlink(directory.path() / "nothing", lock);
       }},
      {"replaced by a folder",
       [&] {
         fs::remove(lock);
         fs::create_directory(lock);
       }},
      {"replaced by a FIFO",
       [&] {
         fs::remove(lock);
         ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    delivered.clear();
    SingleInstance first(directory.path());
    ASSERT_TRUE(first.acquire()) << c.name;
    first.listen([&](std::string address) { delivered.push_back(address); });
    c.plant();
    auto elsewhere = directory.path() / "state";
    EXPECT_EQ(SingleInstance::chooseDirectory({directory.path(), elsewhere, {}}), directory.path())
        << c.name;
    EXPECT_FALSE(fs::exists(elsewhere)) << c.name << ": a second lock was made elsewhere";
    for (int launch = 0; launch < 2; ++launch) {
      SingleInstance second(directory.path());
      EXPECT_FALSE(second.acquire()) << c.name << ": a second instance started";
      EXPECT_TRUE(second.isUsable()) << c.name;
      EXPECT_FALSE(second.isPrimary()) << c.name;
      bool handed = false;
      std::thread peer([&] { handed = second.handOver("flagrig://auth/callback?code=c"); });
      EXPECT_TRUE(serveUntil(first, [&] { return delivered.size() == std::size_t(launch + 1); }))
          << c.name;
      peer.join();
      EXPECT_TRUE(handed) << c.name;
    }
    fs::remove_all(lock);
  }
  // A dead instance's socket: nobody listens at it, so the next launch is the first.
  {
    SingleInstance dead(directory.path());
    ASSERT_TRUE(dead.acquire());
    // Kept from its removal on quitting, as after a crash.
    fs::rename(dead.socketPath(), directory.path() / "kept.socket");
  }
  fs::rename(directory.path() / "kept.socket", directory.path() / "flagrig.socket");
  SingleInstance next(directory.path());
  EXPECT_TRUE(next.acquire());
  EXPECT_TRUE(next.isPrimary());
}

// A first too busy to answer within the hand-over's time: the later launch says it did not take
// the address, so the first, reading it afterwards, must not act on it either.
TEST_F(SingleInstanceTest, AnAddressTheLaunchGaveUpOnIsNotTakenLater) {
  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  first.listen([&](std::string address) { delivered.push_back(address); });
  SingleInstance second(directory.path());
  EXPECT_FALSE(second.acquire());
  EXPECT_FALSE(second.handOver("flagrig://auth/callback?code=late", 0.3));
  // The first gets to it now, then to a launch that waits.
  first.acceptPending();
  bool handed = false;
  std::thread peer([&] { handed = second.handOver("flagrig://auth/callback?code=next"); });
  EXPECT_TRUE(serveUntil(first, [&] { return !delivered.empty(); }));
  peer.join();
  EXPECT_TRUE(handed);
  loop().runUntilIdle();
  EXPECT_EQ(delivered, std::vector<std::string>{"flagrig://auth/callback?code=next"});
}

TEST_F(SingleInstanceTest, AnAddressArrivesAsTheURLSchemeEvent) {
  std::vector<std::string> received;
  AppleEventManager::shared().setEventHandler(
      AppleEventCode::internetEventClass, AppleEventCode::getURL,
      [&](const AppleEventDescriptor& event, AppleEventDescriptor&) {
        auto direct = event.paramDescriptor(AppleEventCode::directObjectKeyword);
        if (direct && direct->stringValue()) received.push_back(*direct->stringValue());
      });
  AppleEventManager::shared().beginDispatching();
  SingleInstance::deliverAsURLEvent("flagrig://x");
  EXPECT_EQ(received, std::vector<std::string>{"flagrig://x"});
}

// A later plain launch asks the running application to reopen; an address stays the event.
TEST_F(SingleInstanceTest, AHandedOverReopenReachesTheRunningApplication) {
  struct Delegate : ApplicationDelegate {
    std::vector<std::string> calls;
    bool applicationShouldHandleReopen(Application&, bool) override {
      calls.push_back("reopen");
      return false;
    }
  };
  auto delegate = std::make_shared<Delegate>();
  Application::shared().setDelegate(delegate);
  AppleEventManager::shared().setEventHandler(
      AppleEventCode::internetEventClass, AppleEventCode::getURL,
      [&](const AppleEventDescriptor& event, AppleEventDescriptor&) {
        auto direct = event.paramDescriptor(AppleEventCode::directObjectKeyword);
        delegate->calls.push_back("url " + direct->stringValue().value_or(""));
      });

  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  first.listen([&](std::string message) {
    delivered.push_back(message);
    SingleInstance::deliver(message);
  });
  auto handOver = [&](const std::string& message) {
    SingleInstance second(directory.path());
    EXPECT_FALSE(second.acquire());
    bool handed = false;
    std::size_t before = delivered.size();
    std::thread peer([&] { handed = second.handOver(message); });
    EXPECT_TRUE(serveUntil(first, [&] { return delivered.size() > before; }));
    peer.join();
    EXPECT_TRUE(handed);
  };

  // While launching, the launch route is on its way: no second route on top of it.
  handOver(SingleInstance::reopenRequest);
  EXPECT_TRUE(delegate->calls.empty());

  Application::shared().finishLaunching();
  handOver(SingleInstance::reopenRequest);
  handOver("flagrig://open");
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"reopen", "url flagrig://open"}));
}

// A flood of connections from the same user (opened and left silent, opened and closed, or
// sending junk) must not keep a sign-in's hand-over out: it is taken within its own time.
TEST_F(SingleInstanceTest, AHandOverGetsThroughAFloodOfConnections) {
  SingleInstance first(directory.path());
  ASSERT_TRUE(first.acquire());
  first.listen([&](std::string address) { delivered.push_back(address); });
  enum class Flood { silent, closing, junk };
  for (Flood kind : {Flood::silent, Flood::closing, Flood::junk}) {
    delivered.clear();
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    std::vector<std::thread> flood;
    constexpr int floodThreads = 48;
    for (int t = 0; t < floodThreads; ++t) {
      flood.emplace_back([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, first.socketPath().c_str());
        while (!stop) {
          int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
          if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (kind == Flood::junk) ::send(fd, "junk", 4, MSG_NOSIGNAL);
            // Silent: held until the first lets go of it (or the flood stops).
            pollfd p{fd, POLLIN, 0};
            while (kind == Flood::silent && !stop && ::poll(&p, 1, 50) == 0) {
            }
          } else {
            ::poll(nullptr, 0, 1);
          }
          ::close(fd);
        }
        ++ended;
      });
    }
    bool handed = false;
    std::atomic<bool> returned{false};
    std::thread peer([&] {
      handed = SingleInstance(directory.path()).handOver("flagrig://auth/callback?code=c");
      returned = true;
    });
    EXPECT_TRUE(serveUntil(first, [&] { return returned.load(); }));
    stop = true;
    serveUntil(first, [&] { return ended.load() == floodThreads; });
    peer.join();
    for (auto& thread : flood) thread.join();
    EXPECT_TRUE(handed) << static_cast<int>(kind);
    loop().runUntilIdle();
    EXPECT_NE(std::find(delivered.begin(), delivered.end(), "flagrig://auth/callback?code=c"),
              delivered.end())
        << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace platform::testing
