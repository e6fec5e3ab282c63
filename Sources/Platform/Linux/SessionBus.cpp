#include "Platform/Linux/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Foundation/ChildEnvironment.h"

namespace platform::linuxbackend {

bool SessionBus::reachable() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return std::strcmp(address, noBusAddress) != 0;
  // As libdbus and GLib look for it when no address is given.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  struct stat st {};
  std::string bus = std::string(runtime) + "/bus";
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

void SessionBus::preventAutolaunch() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
  if (reachable()) return;
  // Ours only: a program we start (the browser) may find a bus some other way, or start one
  // for itself as it would if started from the user's session.
  ChildEnvironment::setForThisProcessOnly("DBUS_SESSION_BUS_ADDRESS", noBusAddress);
}

}  // namespace platform::linuxbackend
