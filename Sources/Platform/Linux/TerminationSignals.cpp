#include "Platform/Linux/TerminationSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "Platform/Foundation/FatalError.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/SignalStack.h"

namespace platform::linuxbackend {

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;
std::atomic<bool> received{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The first signal, for the watchdog; posted from the handler (sem_post is safe there).
std::atomic<int> firstSignal{0};
sem_t watchdogWake;
TerminationSignals::OverdueHandler overdueHandler = nullptr;

void onTerminationSignal(int signal) {
  int saved = errno;
  if (received.exchange(true)) {
    // Asked again while ending: end now, as the signal would have without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else {
    firstSignal.store(signal);
    ::sem_post(&watchdogWake);
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a signal for the loop; nothing is lost by dropping this one.
    [[maybe_unused]] auto written = ::write(writeEnd, &byte, 1);
  }
  errno = saved;
}

void writeToStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void* watchdog(void*) {
  SignalStack::installForThisThread();
  while (::sem_wait(&watchdogWake) != 0) {
    // Interrupted: wait on.
  }
  const int signal = firstSignal.load();
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto grace = TerminationSignals::grace.count();
  until.tv_sec += static_cast<time_t>(grace / 1000);
  until.tv_nsec += static_cast<long>(grace % 1000) * 1'000'000L;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  // Still running: the loop never got to the signal, or its ending hangs.
  char line[160];
  const char* name = ::sigabbrev_np(signal);
  const int length = std::snprintf(line, sizeof line,
                                   "flagrig: still running %lld ms after SIG%s; ending without "
                                   "the usual clean-up\n",
                                   static_cast<long long>(grace), name ? name : "?");
  if (length > 0) writeToStderr(std::string_view(line, static_cast<std::size_t>(length)));
  if (overdueHandler) overdueHandler(signal);
  // What was printed and still sits in stdout's buffer, unless its lock is held (by the main
  // thread, which may never let go of it). The log writes straight to its file.
  if (::ftrylockfile(stdout) == 0) {
    ::fflush_unlocked(stdout);
    ::funlockfile(stdout);
  }
  // Killed by the signal, as the session asked: no exit handler or destructor runs, which
  // would tear down objects the main thread is still inside.
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

void TerminationSignals::install(RunLoop& loop, std::function<void(int signal)> onSignal,
                                 OverdueHandler onOverdue) {
  if (writeEnd >= 0) fatalError("termination signals are installed once");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("flagrig: no pipe for termination signals; they end the process at once");
    return;
  }
  if (::sem_init(&watchdogWake, 0, 0) != 0) {
    std::perror("flagrig: no watchdog for termination signals; they end the process at once");
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  overdueHandler = onOverdue;
  // The watchdog takes none of the handled signals: they go to a thread that can run the
  // handler while it waits.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : handled) sigaddset(&blocked, signal);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // It only waits and writes one line.
  ::pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const int started = ::pthread_create(&thread, &attributes, watchdog, nullptr);
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started != 0) {
    errno = started;
    std::perror("flagrig: no watchdog for termination signals; they end the process at once");
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::pthread_setname_np(thread, "term-watchdog");
  writeEnd = fds[1];
  const int readEnd = fds[0];
  loop.addReadSource(readEnd, [readEnd, onSignal = std::move(onSignal)] {
    char byte = 0;
    if (::read(readEnd, &byte, 1) != 1) return;
    onSignal(static_cast<unsigned char>(byte));
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Slow calls interrupted by the signal go on; the loop learns of it through the pipe.
  action.sa_flags = SA_RESTART;
  for (int signal : handled) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform::linuxbackend
