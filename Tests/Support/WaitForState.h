#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platform::testing {

// How long a test waits for a state it needs from another process or server (a window mapped
// and drawn, a property set, a server listening) before it gives up. Only a safety net: the
// state normally comes much sooner, but the machine may be shared with builds and other test
// runs, where a few seconds' stall is ordinary.
inline constexpr std::chrono::seconds kStateWait{90};
inline constexpr double kStateDeadline = static_cast<double>(kStateWait.count());

// Checks `condition` every `interval` until it holds; false when it still does not after
// `seconds`. For states with no event to wait on (another process's files, a D-Bus service).
inline bool pollUntil(const std::function<bool()>& condition, double seconds = kStateDeadline,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace platform::testing
