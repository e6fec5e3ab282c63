#include "Platform/Linux/XdgAutostartLoginItem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  bool hidden = false;
  bool ours = false;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The keys of the [Desktop Entry] group, read as the desktop-entry rules and GLib read them:
// CRLF or LF line ends, a NUL ending a line, blanks around `=` ignored, comments and other
// groups skipped, a repeated [Desktop Entry] read as the same group, the last of a repeated key
// kept, booleans "true"/"1" and "false"/"0". GLib does not start a file whose first group is
// another (or that has none: an empty file), nor one with a line that is no group, key or
// comment; and Flagrig never wrote such a file.
Existing parse(std::string_view text) {
  bool inEntry = false, seenGroup = false, firstIsEntry = false, valid = true;
  std::string_view hidden, enabled, name, comment;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line.substr(0, line.find('\0')));
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]" && (firstIsEntry || !seenGroup);
      if (!seenGroup) firstIsEntry = inEntry;
      seenGroup = true;
      continue;
    }
    auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0 || !seenGroup) valid = false;
    if (!inEntry || !valid) continue;
    auto key = trimmed(line.substr(0, equals));
    auto value = trimmed(line.substr(equals + 1));
    if (key == "Hidden") hidden = value;
    if (key == "X-GNOME-Autostart-enabled") enabled = value;
    if (key == "Name") name = value;
    if (key == "Comment") comment = value;
  }
  if (!firstIsEntry || !valid) return {.found = Found::entry, .hidden = true, .ours = false};
  return {.found = Found::entry,
          .hidden = hidden == "true" || hidden == "1" || enabled == "false" || enabled == "0",
          .ours = name == ownName && comment == ownComment};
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
  return existing.found == Found::entry && !existing.hidden ? Status::enabled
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
  auto temporary = entry_;
  temporary += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw LoginItemError(std::strerror(errno));
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), entry_.c_str()) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    throw LoginItemError(std::strerror(saved));
  }
}

void XdgAutostartLoginItem::unregisterItem() {
  if (entry_.empty()) return;
  refuseUnlessOurs();
  if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) throw LoginItemError(std::strerror(errno));
}

}  // namespace platform::linuxbackend
