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
// key a line, and read in time linear in its size; whatever it is saved from reads back. The
// bound (16 MiB) is on the text a save writes, on both sides: a save past it is refused, said
// once on stderr, and the file keeps what it held; a file that would save past it (a file
// written by hand may grow as it is saved again) is too large to read. A save that cannot be
// written (a full disk, a read-only folder) is refused alike.
//
// A link at the file's place leading to a regular file of the user's own (through any chain
// of links) is read through, and a save replaces that file, its temporary file beside it, the
// link staying. What the store may not read or must not replace is left exactly as it is, said
// once, and the run keeps the preferences in memory: a link leading anywhere else (nowhere, a
// folder, a FIFO, a device, a loop, another user's file), a file of another user's (a run under
// sudo), one it may not open. Nothing is opened that could block. Nor does a run as root create
// the file, or its folder, in a folder of another user's (sudo keeping HOME): that user's runs
// would then leave a file of root's alone for good; such a save is refused, said once.
//
// One value that cannot be read (a number out of range or not finite, a kind unknown, text that
// is not UTF-8, nesting past the bound) is dropped alone and reported: a file that does not
// parse as a whole is read by its lines, the form a save writes, and a bad line costs only its
// own key. A copy of the file keeps what was dropped, once. A file of which nothing can be read
// is never overwritten: it is renamed aside (".corrupt-" plus the time; through a link, a copy
// is kept aside instead, for the link to lead to) and the store starts empty, saying so once on
// stderr. If even that fails the store stops saving, so that the file survives for the user to
// inspect. A copy that cannot be written (a full disk) leaves nothing behind; an empty file has
// nothing to keep. Whatever was stored and not read is reported by `lossAtLoad`, so that a
// choice it held may be kept on its safe side. Whatever the file holds, what stderr hears of it
// stays short: the first ten dropped values are named (a key or a quoted text cut to its start),
// the rest counted on one line.
//
// The temporary file is created anew next to the file it replaces (O_EXCL, O_NOFOLLOW, mode
// 0600), so a link planted there is never followed.
class FileDefaultsStore final : public DefaultsStore {
 public:
  explicit FileDefaultsStore(std::filesystem::path file);

  Value::Dictionary load() override;
  bool save(const Value::Dictionary& values) override;
  Loss lossAtLoad() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  // Guards the file itself and `saveDisabled_`: a load, a save or the move aside of an
  // unreadable file happens whole, whichever thread saves the defaults.
  mutable std::mutex mutex_;
  bool saveDisabled_ = false;
  Loss loss_;
  bool saidTooLarge_ = false;
  bool saidSaveFailure_ = false;
};

// `$XDG_CONFIG_HOME/flagrig/defaults.json`, defaulting to `~/.config`; absent when the user
// has no home folder at all (see `XDGFileLocations::home`).
std::optional<std::filesystem::path> defaultDefaultsFile();

}  // namespace platform::linuxbackend
