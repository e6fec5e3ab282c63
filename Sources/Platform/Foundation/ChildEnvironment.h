#pragma once

#include <string>
#include <vector>

namespace platform {

// The environment of the programs we start (xdg-open and the browser it starts, a new instance
// of ours): ours, less what this process set for itself only, so that a child finds what the
// user's session offers it as if it had been started from there.
class ChildEnvironment {
 public:
  // Sets `name` to `value` in this process; the programs it starts do not inherit the variable
  // while it keeps that value.
  static void setForThisProcessOnly(const std::string& name, const std::string& value);
  // The "NAME=value" entries of the environment as it is now, less those.
  static std::vector<std::string> entries();
};

}  // namespace platform
