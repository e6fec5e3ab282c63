#include "Platform/Foundation/ChildEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace platform {

namespace {

std::mutex mutex;
std::vector<std::string>& ownEntries() {
  static std::vector<std::string> entries;
  return entries;
}

}  // namespace

void ChildEnvironment::setForThisProcessOnly(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex);
  ::setenv(name.c_str(), value.c_str(), 1);
  ownEntries().push_back(name + "=" + value);
}

std::vector<std::string> ChildEnvironment::entries() {
  std::lock_guard lock(mutex);
  const auto& own = ownEntries();
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (std::find(own.begin(), own.end(), entry) == own.end()) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform
