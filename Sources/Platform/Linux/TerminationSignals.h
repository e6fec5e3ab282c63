#pragma once

#include <chrono>
#include <functional>

namespace platform {
class RunLoop;
}

namespace platform::linuxbackend {

// Ends the run the way Quit does when the session asks for it: SIGTERM at logout or shutdown,
// SIGHUP when the controlling terminal goes, SIGINT from a terminal. Left at their default
// actions these kill the process wherever it is, so nothing of the app's own ending runs (the
// single-instance socket stays behind, a preferences write in progress leaves its temporary
// file). The handler only writes the signal's number to a pipe; the loop reads it and calls
// `onSignal` on its own thread. A second signal while that runs ends the process at once, so a
// termination that hangs never holds up a logout. Handlers revert to the default in a program
// the app starts, so nothing it launches inherits them.
//
// The loop may never get there: the main thread can wait in a call that does not return (a
// D-Bus call to a bus that accepts and never answers has no time limit in Qt). A watchdog
// thread, woken by the first signal, then ends the process once `grace` has passed without the
// run ending: it says so on stderr, calls `onOverdue` and ends as the signal would have without
// us (killed by it), with no destructor or exit handler run against the main thread still
// inside them.
class TerminationSignals {
 public:
  // Under the 2 s a session gives a program at logout before it kills it.
  static constexpr std::chrono::milliseconds grace{1500};

  // Runs on the watchdog's thread just before it ends the process, while the main thread may
  // hold any lock: it must take none (write with plain system calls only).
  using OverdueHandler = void (*)(int signal);

  // Once per process, on the loop's thread.
  static void install(RunLoop& loop, std::function<void(int signal)> onSignal,
                      OverdueHandler onOverdue = nullptr);
};

}  // namespace platform::linuxbackend
