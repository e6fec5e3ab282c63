#pragma once

#include <string>
#include <vector>

namespace platform {

// The environment of the programs we start (xdg-open and the browser it starts, a new instance
// of ours): ours, less what this process set for itself only, so that a child finds what the
// user's session offers it as if it had been started from there.
class ChildEnvironment {
 public:
  // Sets `name` to `value` in this process; while it keeps that value, the programs it starts
  // get the variable as it was before (or not at all, when it was not set).
  static void setForThisProcessOnly(const std::string& name, const std::string& value);
  // The "NAME=value" entries of the environment as it is now, with those as they were.
  static std::vector<std::string> entries();
};

}  // namespace platform
