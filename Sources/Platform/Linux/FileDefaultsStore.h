#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/UserDefaults.h"

namespace platform::linuxbackend {

// Preferences in one JSON file, replaced atomically (temporary file, fsync, rename) on every
// save. Each value carries its kind ({"uint": 5}, {"data": "0aff"}, …), so an unsigned integer
// stays unsigned and bytes stay bytes across runs. The file is written compact, one top-level
// key a line, and read in time linear in its size; whatever it is saved from reads back. A save
// larger than a start reads (16 MiB) is refused, said once on stderr, and the file keeps what it
// held; so is a save that cannot be written (a full disk, a read-only folder).
//
// A file that cannot be read or parsed (nested past the JSON reader's limit included) is never
// overwritten: it is renamed aside (".corrupt-" plus the time) and the store starts empty,
// saying so once on stderr. If even that fails the store stops saving, so that the file
// survives for the user to inspect. One value that cannot be read (a number out of range, a
// kind unknown) is dropped alone and reported; a copy of the file keeps it. Whatever the file
// holds, what stderr hears of it stays short: the first ten dropped values are named (a key or
// a quoted text cut to its start), the rest counted on one line.
//
// The temporary file is created anew next to the target (O_EXCL, O_NOFOLLOW, mode 0600), so
// a link planted there is never followed.
class FileDefaultsStore final : public DefaultsStore {
 public:
  explicit FileDefaultsStore(std::filesystem::path file);

  Value::Dictionary load() override;
  bool save(const Value::Dictionary& values) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  // Guards the file itself and `saveDisabled_`: a load, a save or the move aside of an
  // unreadable file happens whole, whichever thread saves the defaults.
  std::mutex mutex_;
  bool saveDisabled_ = false;
  bool saidTooLarge_ = false;
  bool saidSaveFailure_ = false;
};

// `$XDG_CONFIG_HOME/flagrig/defaults.json`, defaulting to `~/.config`; absent when the user
// has no home folder at all (see `XDGFileLocations::home`).
std::optional<std::filesystem::path> defaultDefaultsFile();

}  // namespace platform::linuxbackend
