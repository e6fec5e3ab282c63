#pragma once

#include <chrono>

namespace platform::linuxbackend {

// The user's D-Bus session bus, used where it exists and never started by us.
class SessionBus {
 public:
  // The address that names no bus: what `preventAutolaunch` sets.
  static constexpr const char* noBusAddress = "disabled:";

  // Whether a session bus can be reached without starting one: an address in the environment
  // (other than ours that names none), or the per-user bus socket of a systemd session.
  static bool reachable();

  // Without a reachable bus, libdbus (Qt's D-Bus: the status item's StatusNotifierItem, the
  // screen readers' bridge) and GLib run `dbus-launch --autolaunch`, whose bus daemon outlives
  // us. An address that names no bus makes both give up at once in this process; the programs
  // it starts do not inherit it. Called before either is used; does nothing where a bus can be
  // reached.
  static void preventAutolaunch();

  // What the bus did when asked to begin a conversation (a client's first authentication line).
  enum class Answer {
    answered,     // it answered, whatever it said: calls on it go on or fail in good time
    unreachable,  // no bus, nothing listening, or the connection refused or dropped
    silent,       // it took the connection and said nothing within the limit
    unknown,      // a transport this check does not speak (tcp, unixexec…): not asked
  };
  // Asks the bus the environment names, the way libdbus and GLib reach it: the first of the
  // address's unix transports that takes the connection, or the per-user bus socket when no
  // address is set. Waits `limit` at most.
  static Answer ask(std::chrono::milliseconds limit);

  // A bus that takes connections and never answers holds every call on it for ever, and Qt
  // gives its calls no time limit: its first connection (the screen readers' bridge, the status
  // item's look for a StatusNotifier host) would never return, and no status item would show.
  // When the bus is silent for `limit`, this process uses the address that names no bus
  // instead, as if there were none (the status item goes to the X tray); the programs it starts
  // still get the user's address. Returns whether it did. Called before either library is used.
  static constexpr std::chrono::milliseconds answerLimit{1000};
  static bool avoidIfSilent(std::chrono::milliseconds limit = answerLimit);
};

}  // namespace platform::linuxbackend
