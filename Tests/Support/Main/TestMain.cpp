// The main of every test executable: GoogleTest's, in a home of the process's own.
//
// Tests never touch the user's home: before any test, HOME and the runtime folder are folders of
// a fresh temporary one, removed at exit, and the XDG folders fall below that home, so that what
// the tests and the programs they start write there (a window manager's log, the accessibility
// bus's socket, desktop settings, a keyring) goes nowhere else. A test that needs other places
// sets them itself (in a process it starts from this program, once that process runs).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Support/TemporaryDirectory.h"

namespace {

// Names the home made here: a process started again from this program with this environment
// (a death test, a run under a bus of its own) keeps that home, which the first one removes.
constexpr const char* kHomeVariable = "FLAGRIG_TEST_HOME";

std::unique_ptr<platform::testing::TemporaryDirectory> makePrivateHome() {
  const char* given = std::getenv(kHomeVariable);
  const char* home = std::getenv("HOME");
  if (given && home && std::string(given) == home) return nullptr;
  auto folder = std::make_unique<platform::testing::TemporaryDirectory>();
  auto runtime = folder->path() / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", folder->path().c_str(), 1);
  ::setenv(kHomeVariable, folder->path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    ::unsetenv(name);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  auto home = makePrivateHome();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
