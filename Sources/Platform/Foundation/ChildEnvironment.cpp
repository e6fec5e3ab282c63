#include "Platform/Foundation/ChildEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

extern char** environ;

namespace platform {

namespace {

std::mutex mutex;
// What this process set for itself, and the entry its children get in its place (none when
// the variable was not set).
struct Own {
  std::string entry;
  std::optional<std::string> before;
};
std::vector<Own>& ownEntries() {
  static std::vector<Own> entries;
  return entries;
}

}  // namespace

void ChildEnvironment::setForThisProcessOnly(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex);
  std::optional<std::string> before;
  if (const char* current = std::getenv(name.c_str())) before = name + "=" + current;
  // Set for ourselves earlier: the children's value is still the one from before that.
  const auto& own = ownEntries();
  if (before) {
    auto earlier =
        std::find_if(own.rbegin(), own.rend(), [&](const Own& o) { return o.entry == *before; });
    if (earlier != own.rend()) before = earlier->before;
  }
  ::setenv(name.c_str(), value.c_str(), 1);
  ownEntries().push_back({name + "=" + value, std::move(before)});
}

std::vector<std::string> ChildEnvironment::entries() {
  std::lock_guard lock(mutex);
  const auto& own = ownEntries();
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The latest setting of this value says what it stood in for.
    auto found =
        std::find_if(own.rbegin(), own.rend(), [&](const Own& o) { return o.entry == entry; });
    if (found == own.rend()) {
      entries.push_back(std::move(entry));
    } else if (found->before) {
      entries.push_back(*found->before);
    }
  }
  return entries;
}

}  // namespace platform
