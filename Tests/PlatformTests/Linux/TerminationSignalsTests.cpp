#include <gtest/gtest.h>
#include <signal.h>

#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/TerminationSignals.h"

namespace platform::linuxbackend {
namespace {

// Each case runs in a child of its own: the handlers are the process's, installed once.
// `second` raises the signal again from inside the first one's handling.
[[noreturn]] void endOn(int signal, bool second) {
  RunLoop loop(std::make_shared<SystemClock>());
  TerminationSignals::install(loop, [signal, second](int received) {
    if (second) ::raise(signal);
    // Reached on the loop's turn, with the signal that asked.
    std::_Exit(received == signal ? 0 : 3);
  });
  ::raise(signal);
  loop.run();
  std::_Exit(4);
}

TEST(TerminationSignalsDeathTest, ASignalReachesTheLoopInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(endOn(signal, false), ::testing::ExitedWithCode(0), "");
  }
}

TEST(TerminationSignalsDeathTest, ASecondSignalWhileEndingEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endOn(SIGTERM, true), ::testing::KilledBySignal(SIGTERM), "");
}

// The signal comes while the main thread waits where the loop never gets it (a call that never
// returns), or while the run's own ending hangs: the process still ends, killed by the signal as
// it would have been without the handler, once the grace has passed, and says so; the overdue
// handler runs first, with the signal.
enum class Stuck { beforeTheLoop, inTheEnding };
[[noreturn]] void stuck(int signal, Stuck where) {
  RunLoop loop(std::make_shared<SystemClock>());
  TerminationSignals::install(
      loop,
      [](int) {
        for (;;) ::pause();
      },
      [](int overdue) {
        const char* name = ::sigabbrev_np(overdue);
        [[maybe_unused]] auto n = ::write(STDERR_FILENO, name, std::strlen(name));
        [[maybe_unused]] auto m = ::write(STDERR_FILENO, " overdue\n", 9);
      });
  ::raise(signal);
  if (where == Stuck::inTheEnding) loop.run();
  for (;;) ::pause();
}

TEST(TerminationSignalsDeathTest, AMainThreadThatNeverGetsThereDoesNotKeepTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int signal;
    Stuck where;
    const char* said;
  };
  for (const auto& c : {Case{SIGTERM, Stuck::beforeTheLoop, "after SIGTERM.*\nTERM overdue"},
                        Case{SIGTERM, Stuck::inTheEnding, "after SIGTERM.*\nTERM overdue"},
                        Case{SIGINT, Stuck::beforeTheLoop, "after SIGINT.*\nINT overdue"},
                        Case{SIGHUP, Stuck::beforeTheLoop, "after SIGHUP.*\nHUP overdue"}}) {
    SCOPED_TRACE(c.said);
    EXPECT_EXIT(stuck(c.signal, c.where), ::testing::KilledBySignal(c.signal), c.said);
  }
}

}  // namespace
}  // namespace platform::linuxbackend
