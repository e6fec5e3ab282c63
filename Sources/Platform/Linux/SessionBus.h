#pragma once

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
};

}  // namespace platform::linuxbackend
