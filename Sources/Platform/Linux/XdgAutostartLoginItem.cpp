#include "Platform/Linux/XdgAutostartLoginItem.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

#include "Platform/Foundation/UnicodeText.h"

namespace platform::linuxbackend {

namespace {

// What we write is a few hundred bytes; an entry that a desktop's settings rewrote stays far
// below this.
constexpr std::size_t maxEntrySize = 64 * 1024;

// Every version of Flagrig wrote these two lines into its entry; a desktop's settings that
// disable an entry keep them.
constexpr std::string_view ownName = "Flagrig";
constexpr std::string_view ownComment = "Coloured tags on your windows";

std::filesystem::path defaultConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".config";
  if (const passwd* entry = ::getpwuid(::getuid());
      entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return std::filesystem::path(entry->pw_dir) / ".config";
  return {};
}

// Exec= takes its arguments quoted: double quotes around, with ", `, $ and \ escaped, and % doubled
// so that no field code is read into the path. The value is itself a string, whose own escapes
// (\\ for a backslash, \t for a tab) are undone before the quoting is: so every backslash goes
// out doubled.
std::string quotedExec(const std::string& path) {
  std::string quoted;
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  std::string out = "\"";
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// GLib and systemd check that the program exists before they undo %%, so a program whose path
// holds a % would never be found: such a path is handed to env as its argument instead.
std::string execLine(const std::string& path) {
  if (path.find('%') == std::string::npos) return quotedExec(path);
  return "/usr/bin/env " + quotedExec(path);
}

enum class Found { nothing, entry, somethingElse };

struct Existing {
  Found found = Found::nothing;
  // Whether the session would start it at login.
  bool started = false;
  bool ours = false;
};

std::string desktopEntryString(GKeyFile* keys, const char* key) {
  gchar* value = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// The entry as the session reads it at login, with GLib's own reader: a file GLib does not load
// (a line that is no group, key or comment, a key holding `]`, …) or does not take for an
// application (no [Desktop Entry] first, a Type other than Application, a TryExec or an Exec
// program that is not there, an Exec that is no command line) is never started; nor one without
// a command, one Hidden, one with X-GNOME-Autostart-enabled other than true (gnome-session reads
// a value that is no boolean as false), or one not shown in this desktop.
Existing parse(const std::string& text) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
    return {.found = Found::entry};
  gchar* first = g_key_file_get_start_group(keys.get());
  const bool firstIsEntry = first && std::strcmp(first, G_KEY_FILE_DESKTOP_GROUP) == 0;
  g_free(first);
  if (!firstIsEntry) return {.found = Found::entry};
  Existing existing{.found = Found::entry,
                    .ours = desktopEntryString(keys.get(), "Name") == ownName &&
                            desktopEntryString(keys.get(), "Comment") == ownComment};
  if (GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(keys.get())) {
    const char* command = g_app_info_get_commandline(G_APP_INFO(info));
    constexpr const char* enabledKey = "X-GNOME-Autostart-enabled";
    const bool enabled = !g_desktop_app_info_has_key(info, enabledKey) ||
                         g_desktop_app_info_get_boolean(info, enabledKey);
    existing.started = command && *command && enabled && !g_desktop_app_info_get_is_hidden(info) &&
                       g_desktop_app_info_get_show_in(info, nullptr);
    g_object_unref(info);
  }
  return existing;
}

// What stands at the entry's path. Only a regular file of bounded size is read, and opening
// never waits: a FIFO or a device there (a link to /dev/zero) is something else, not an entry.
Existing inspect(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {.found = errno == ENOENT ? Found::nothing : Found::somethingElse};
  struct stat st {};
  std::string text;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<std::size_t>(st.st_size) <= maxEntrySize;
  if (regular) {
    // One byte more than allowed tells a file that grew since fstat.
    text.resize(maxEntrySize + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      auto n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) regular = false;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > maxEntrySize) regular = false;
    text.resize(got);
  }
  ::close(fd);
  if (!regular) return {.found = Found::somethingElse};
  return parse(text);
}

// A writer holds a lock on its temporary file until the file is renamed into place. So one that
// nobody holds a lock on was left by a write that never finished (its process killed), whatever
// process id its name carries: that id may since belong to another process.
constexpr std::string_view temporaryMark = ".tmp-";

void removeAbandonedTemporaries(const std::filesystem::path& entry) {
  const std::string prefix = entry.filename().string() + std::string(temporaryMark);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(entry.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    if (!path.filename().string().starts_with(prefix)) continue;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) continue;
    // A link is removed, never followed; what else is not a file is not ours.
    if (S_ISLNK(named.st_mode)) ::unlink(path.c_str());
    if (!S_ISREG(named.st_mode)) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// Replaces `file` with `text` in one step: a temporary file of a name never used before, locked
// while it is written, synchronised and renamed into place. 0, or the errno of what failed.
int replaceFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex randomMutex;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t suffix;
    {
      std::lock_guard lock(randomMutex);
      suffix = random();
    }
    auto temporary = file;
    temporary +=
        std::string(temporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(suffix);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    // Between creating and locking it, a cleaner may have taken the file for abandoned: then
    // another name.
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::lstat(temporary.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    int error = 0;
    for (std::size_t written = 0; written < text.size() && error == 0;) {
      auto n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) error = n < 0 ? errno : EIO;
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    ::close(fd);
    return error;
  }
  return EEXIST;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path configFolder,
                                             std::filesystem::path executable) {
  if (configFolder.empty()) configFolder = defaultConfigFolder();
  if (!configFolder.empty()) entry_ = configFolder / "autostart" / "flagrig.desktop";
  if (executable.empty()) {
    std::error_code error;
    executable = std::filesystem::read_symlink("/proc/self/exe", error);
  }
  executable_ = std::move(executable);
}

XdgAutostartLoginItem::Status XdgAutostartLoginItem::status() const {
  if (entry_.empty()) return Status::notRegistered;
  auto existing = inspect(entry_);
  return existing.found == Found::entry && existing.started ? Status::enabled
                                                            : Status::notRegistered;
}

void XdgAutostartLoginItem::refuseUnlessOurs() const {
  auto existing = inspect(entry_);
  if (existing.found == Found::nothing || existing.ours) return;
  throw LoginItemError(entry_.string() + " was not written by Flagrig; it is left as it is");
}

void XdgAutostartLoginItem::registerItem() {
  if (entry_.empty()) throw LoginItemError("no configuration folder");
  if (executable_.empty()) throw LoginItemError("the program's path is unknown");
  const std::string& path = executable_.native();
  bool writable = path.front() == '/' && UnicodeText::isValidUTF8(path);
  for (unsigned char c : path) {
    // A tab has its escape; no other control character may stand in an entry's value.
    if ((c < 0x20 && c != '\t') || c == 0x7f) writable = false;
  }
  if (!writable) throw LoginItemError("the program's path cannot be written into an entry");
  refuseUnlessOurs();
  std::error_code error;
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) throw LoginItemError(error.message());

  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(ownName) +
      "\n"
      "Comment=" +
      std::string(ownComment) +
      "\n"
      "Exec=" +
      execLine(path) +
      "\n"
      "Icon=flagrig\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  removeAbandonedTemporaries(entry_);
  if (int failed = replaceFile(entry_, text, 0644)) throw LoginItemError(std::strerror(failed));
}

void XdgAutostartLoginItem::unregisterItem() {
  if (entry_.empty()) return;
  refuseUnlessOurs();
  removeAbandonedTemporaries(entry_);
  if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) throw LoginItemError(std::strerror(errno));
}

}  // namespace platform::linuxbackend
