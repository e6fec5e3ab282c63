#include "Platform/Linux/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/Desktop/AppleEventDescriptor.h"
#include "Platform/Desktop/AppleEventManager.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/SignalStack.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Linux/XDGFileLocations.h"

namespace platform::linuxbackend {

namespace {

// Connections waited on at once for their message. A new one beyond them pushes out the oldest,
// so that connections that never say anything (a flood of them) cannot keep a hand-over out: a
// hand-over's message is there as soon as it connects, and is read long before sixteen more
// arrive.
constexpr std::size_t maxWaiting = 16;
// Reader threads at once, those pushed out and ending included; beyond them a new connection
// is turned away.
constexpr int maxReaders = 4 * maxWaiting;
// Connections accepted in one turn of the main loop; more wait for the next, so that a flood
// cannot hold the interface.
constexpr int maxAcceptsPerTurn = 64;

bool privateFolder(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Whether another process holds the lock at `path`: then an instance runs with this folder,
// whatever has become of its socket.
bool lockHeldElsewhere(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 &&
              errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Whether a process listens at the socket `path` (not a link), full or not.
bool listenerAt(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool listening =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      errno == EAGAIN;
  ::close(fd);
  return listening;
}

using SteadyClock = std::chrono::steady_clock;

int millisecondsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An address as one line: within the size limit, UTF-8, no control characters.
bool acceptable(const std::string& address) {
  if (address.empty() || address.size() > SingleInstance::maxMessage) return false;
  if (!UnicodeText::isValidUTF8(address)) return false;
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// What a peer has sent so far.
struct Received {
  std::string bytes;
  // The line is in (or the peer ended, or broke the limits): nothing more is read.
  bool done = false;
};

// Reads what is there without waiting; `received.done` once the line is in.
void readAvailable(int fd, Received& received) {
  char buffer[1024];
  while (!received.done) {
    auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      received.done = true;
      if (n < 0) received.bytes.clear();
      return;
    }
    received.bytes.append(buffer, static_cast<std::size_t>(n));
    if (auto newline = received.bytes.find('\n'); newline != std::string::npos) {
      received.bytes.resize(newline);
      received.done = true;
    } else if (received.bytes.size() > SingleInstance::maxMessage) {
      received.bytes.clear();
      received.done = true;
    }
  }
}

// The message of what was received, when it is one.
std::optional<std::string> messageOf(const Received& received) {
  if (!received.done || !acceptable(received.bytes)) return std::nullopt;
  return received.bytes;
}

// Reads the rest of one line from `fd` within the time; nothing when the peer breaks the
// limits.
std::optional<std::string> readMessage(int fd, Received received) {
  auto deadline = SteadyClock::now() +
                  std::chrono::milliseconds(static_cast<int>(SingleInstance::readTimeout * 1000));
  while (!received.done) {
    int left = millisecondsLeft(deadline);
    if (left == 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    readAvailable(fd, received);
  }
  return messageOf(received);
}

}  // namespace

// What reader threads share with the instance; they may outlive it.
struct SingleInstance::Shared {
  std::mutex mutex;
  std::function<void(std::string)> deliver;
  std::weak_ptr<RunLoop> loop;
  std::atomic<int> readers{0};
  // The connections whose message is still awaited, oldest first (under `mutex`). A reader
  // takes its own out before it closes it, so a descriptor here is always that connection's.
  std::deque<int> waiting;
};

std::optional<std::filesystem::path> SingleInstance::defaultDirectory() {
  Places places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    places.runtime = runtime;
  if (auto state = XDGFileLocations::stateHome(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")))
    places.stateHome = *state;
  places.temporary = "/tmp/flagrig-" + std::to_string(::getuid());
  return chooseDirectory(places);
}

std::optional<std::filesystem::path> SingleInstance::chooseDirectory(const Places& places,
                                                                     const std::string& name) {
  // A lock or a socket path that is a directory or a link cannot be taken as it is: another
  // instance could not find us there, and two would run side by side. A lock held there is
  // the running instance's, though: its folder is ours too, whatever stands at its socket path
  // now, so that we hand over to it or say that we cannot, and never run beside it. The
  // folders come from the environment, so a path named on stderr is escaped.
  auto fits = [&](const std::filesystem::path& folder) {
    if (!privateFolder(folder)) return false;
    auto address = socketAddress(folder / (name + ".socket"));
    if (!address) return false;
    if (lockHeldElsewhere(folder / (name + ".lock"))) return true;
    // Its lock file replaced by a link, a folder or a FIFO while it runs, an instance still
    // listens here: this is its folder.
    if (listenerAt(folder / (name + ".socket"), *address)) return true;
    struct stat st {};
    if (::lstat((folder / (name + ".lock")).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      std::fprintf(stderr,
                   "flagrig: %s is not a file; the single-instance lock is kept elsewhere\n",
                   UnicodeText::escapedOnOneLine((folder / (name + ".lock")).native()).c_str());
      return false;
    }
    if (::lstat((folder / (name + ".socket")).c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr,
                   "flagrig: %s is not a socket; the single-instance socket is kept elsewhere\n",
                   UnicodeText::escapedOnOneLine((folder / (name + ".socket")).native()).c_str());
      return false;
    }
    return true;
  };
  if (!places.runtime.empty() && fits(places.runtime)) return places.runtime;
  if (!places.stateHome.empty()) {
    auto folder = places.stateHome / "Flagrig" / "instance";
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    if (fits(folder)) return folder;
  }
  if (!places.temporary.empty()) {
    // Someone else's folder, a link or a folder others can write to is not ours to use.
    ::mkdir(places.temporary.c_str(), 0700);
    if (fits(places.temporary)) return places.temporary;
  }
  return std::nullopt;
}

SingleInstance::SingleInstance(std::filesystem::path directory, std::string name)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      shared_(std::make_shared<Shared>()) {}

SingleInstance::~SingleInstance() {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->deliver = nullptr;
    loop = shared_->loop.lock();
  }
  if (readSource_ && loop) loop->removeReadSource(readSource_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    // Ours only: what another process put in its place is not ours to remove.
    struct stat st {};
    auto path = socketPath();
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDevice_ &&
        st.st_ino == socketInode_)
      ::unlink(path.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::acquire() {
  if (lockFd_ >= 0) return isPrimary();
  auto lockPath = directory_ / (name_ + ".lock");
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat lockStat {};
  if (fd >= 0 && (::fstat(fd, &lockStat) != 0 || !S_ISREG(lockStat.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // No lock to be had here, but an instance listening at the socket (its lock file replaced
    // by a link, a folder or a FIFO while it runs) is the first: we hand over to it.
    auto address = socketAddress(socketPath());
    if (!address || !listenerAt(socketPath(), *address)) usable_ = false;
    return false;
  }
  // A relaunched process waits for its predecessor; the variable is not passed further on.
  double wait = 0;
  if (const char* predecessor = std::getenv(relaunchVariable)) {
    if (*predecessor) wait = relaunchWait;
    ::unsetenv(relaunchVariable);
  }
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<int>(wait * 1000));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      usable_ = false;
      return false;
    }
    if (millisecondsLeft(deadline) == 0) {
      ::close(fd);
      return false;
    }
    ::poll(nullptr, 0, 20);
  }
  lockFd_ = fd;

  auto path = socketPath();
  auto address = socketAddress(path);
  if (!address) {
    usable_ = false;
    return false;
  }
  // A lock file deleted or replaced while an instance runs (a cleaner of the runtime folder, a
  // user) leaves that instance listening at the socket: it is the first, and we hand over to
  // it. Otherwise a socket file left there is a dead instance's.
  if (listenerAt(path, *address)) {
    ::close(std::exchange(lockFd_, -1));
    return false;
  }
  ::unlink(path.c_str());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    usable_ = false;
    return false;
  }
  // Created 0600 from the start: the folder is private, and the umask makes sure of the file.
  mode_t old = ::umask(0177);
  int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(old);
  if (bound != 0 || ::listen(s, SOMAXCONN) != 0) {
    ::close(s);
    usable_ = false;
    return false;
  }
  listenFd_ = s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
  }
  return true;
}

void SingleInstance::listen(std::function<void(std::string address)> deliver) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->deliver = std::move(deliver);
  }
  if (!hasEnvironment() || !env().mainLoop) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->loop = env().mainLoop;
  }
  if (listenFd_ >= 0 && !env().mainLoop->isManual() && readSource_ == 0)
    readSource_ = env().mainLoop->addReadSource(listenFd_, [this] { acceptPending(); });
}

// Taken only when the sender hears so: one that gave up waiting (we were busy) has said that we
// did not take it, and its address is not ours to act on any more.
void SingleInstance::answer(int fd, std::optional<std::string> message,
                            const std::shared_ptr<Shared>& shared) {
  if (message) {
    static const char ok[] = "ok\n";
    if (::send(fd, ok, sizeof ok - 1, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof ok - 1))
      message.reset();
  }
  ::close(fd);
  if (!message) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(shared->mutex);
    loop = shared->loop.lock();
  }
  if (!loop) return;
  loop->post([shared, address = std::move(*message)] {
    std::function<void(std::string)> deliver;
    {
      std::lock_guard lock(shared->mutex);
      deliver = shared->deliver;
    }
    if (deliver) deliver(address);
  });
}

void SingleInstance::acceptPending() {
  if (listenFd_ < 0) return;
  for (int accepted = 0; accepted < maxAcceptsPerTurn; ++accepted) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nothing more waiting
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    bool sameUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                    length == sizeof peer && peer.uid == ::getuid();
    if (!sameUser) {
      ::close(fd);
      continue;
    }
    // A hand-over writes its line as it connects, so it is mostly all there already (and so is
    // the end of a peer that closed): answered here, without a thread.
    Received received;
    readAvailable(fd, received);
    if (received.done) {
      answer(fd, messageOf(received), shared_);
      continue;
    }
    if (shared_->readers.load() >= maxReaders) {
      ::close(fd);
      continue;
    }
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->waiting.size() >= maxWaiting) {
        // Its reader sees the end at once, and what it read so far is not taken.
        ::shutdown(shared_->waiting.front(), SHUT_RDWR);
        shared_->waiting.pop_front();
      }
      shared_->waiting.push_back(fd);
    }
    // The rest is read off the main thread: a slow peer must not stall the interface.
    ++shared_->readers;
    std::thread([fd, shared = shared_, received = std::move(received)] {
      SignalStack::installForThisThread();
      auto message = readMessage(fd, received);
      {
        std::lock_guard lock(shared->mutex);
        auto it = std::find(shared->waiting.begin(), shared->waiting.end(), fd);
        // Pushed out by newer connections: its end came from us, not from the peer.
        if (it == shared->waiting.end()) message.reset();
        if (it != shared->waiting.end()) shared->waiting.erase(it);
      }
      answer(fd, std::move(message), shared);
      --shared->readers;
    }).detach();
  }
}

bool SingleInstance::handOver(const std::string& address, double timeoutSeconds) const {
  // What the first instance would refuse is not sent at all.
  if (!acceptable(address)) return false;
  auto deadline =
      SteadyClock::now() + std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
  // The first instance may hold the lock a moment before it listens, or turn us away while it
  // is busy with other peers: try again until the deadline.
  while (true) {
    if (auto answer = tryHandOver(address, deadline)) return *answer;
    if (millisecondsLeft(deadline) == 0) return false;
    ::poll(nullptr, 0, 20);
  }
}

std::optional<bool> SingleInstance::tryHandOver(
    const std::string& address, std::chrono::steady_clock::time_point deadline) const {
  auto path = socketPath();
  auto socketAddressValue = socketAddress(path);
  if (!socketAddressValue) return false;
  // Only the socket itself: connecting would follow a link to whoever listens at its end.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // not listening yet
  if (!S_ISSOCK(st.st_mode)) return false;
  // Connecting never waits: with the first's queue full (a flood) it would wait past the
  // deadline; instead it is tried again.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*socketAddressValue),
                sizeof(*socketAddressValue)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Only our own user's instance gets the address.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  std::string message = address + "\n";
  std::size_t sent = 0;
  while (sent < message.size()) {
    auto n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[16];
  while (answer.size() < 3) {
    pollfd p{fd, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    if (left == 0 || ::poll(&p, 1, left) <= 0) {
      // Given up: from here the first's answer fails to reach us and it drops the address.
      // An answer already on its way counts.
      ::shutdown(fd, SHUT_RD);
      while (answer.size() < 3) {
        auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
      break;
    }
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (answer.rfind("ok\n", 0) == 0) return true;
  return std::nullopt;
}

void SingleInstance::deliverAsURLEvent(const std::string& address) {
  // Without a desktop there is no application to take it.
  if (!hasEnvironment() || !env().desktop) return;
  AppleEventDescriptor event(AppleEventCode::internetEventClass, AppleEventCode::getURL);
  event.setParamDescriptor(AppleEventCode::directObjectKeyword,
                           AppleEventDescriptor::string(address));
  AppleEventManager::shared().dispatch(event);
}

void SingleInstance::deliver(const std::string& message) {
  if (message != reopenRequest) return deliverAsURLEvent(message);
  if (!hasEnvironment() || !env().desktop) return;
  // While launching the launch route runs anyway; a reopen on top of it would open a second.
  auto& app = Application::shared();
  if (app.hasFinishedLaunching()) app.reopen();
}

}  // namespace platform::linuxbackend
