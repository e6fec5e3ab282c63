#include "Platform/Linux/FileDefaultsStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Platform/Foundation/Hex.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Linux/XDGFileLocations.h"

namespace platform::linuxbackend {

namespace {

using nlohmann::json;

Bytes fromHex(const std::string& text) {
  if (text.size() % 2) throw std::runtime_error("odd hex length");
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = Hex::digitValue(text[i]), low = Hex::digitValue(text[i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("bad hex digit");
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

// `depth` counts the containers around `v`; a value nested deeper than the defaults take could
// not be read back, and is refused here as `UserDefaults::set` refuses it.
json encode(const Value& v, std::size_t depth = 0) {
  switch (v.kind()) {
    case Value::Kind::null:
      return json{{"null", nullptr}};
    case Value::Kind::boolean:
      return json{{"bool", *v.asBool()}};
    case Value::Kind::integer:
      return json{{"int", *v.asInt()}};
    case Value::Kind::unsignedInteger:
      return json{{"uint", *v.asUInt()}};
    case Value::Kind::real:
      return json{{"double", *v.asDouble()}};
    case Value::Kind::string:
      return json{{"string", *v.asString()}};
    case Value::Kind::bytes:
      return json{{"data", Hex::encode(*v.asBytes())}};
    case Value::Kind::date:
      return json{{"date", v.asDate()->secondsSince1970}};
    case Value::Kind::array: {
      if (depth >= UserDefaults::maxDepth) throw std::length_error("nested too deeply");
      json a = json::array();
      for (const auto& e : *v.asArray()) a.push_back(encode(e, depth + 1));
      return json{{"array", std::move(a)}};
    }
    case Value::Kind::dictionary: {
      if (depth >= UserDefaults::maxDepth) throw std::length_error("nested too deeply");
      json d = json::object();
      for (const auto& [k, e] : *v.asDictionary()) d[k] = encode(e, depth + 1);
      return json{{"dict", std::move(d)}};
    }
  }
  return nullptr;
}

// Each value is read alone: one that cannot be read costs only its own key. The values are
// decoded with explicit stacks, not recursion, and the file's nesting was bounded when it was
// parsed, so no file can exhaust the stack.
std::int64_t readInt(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw std::runtime_error("integer out of range");
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  // A number too large for 64 bits arrives as a float; converting that would be undefined.
  if (!v.is_number_integer()) throw std::runtime_error("not an integer");
  return v.get<std::int64_t>();
}

std::uint64_t readUInt(const json& v) {
  if (!v.is_number_unsigned()) throw std::runtime_error("not an unsigned integer");
  return v.get<std::uint64_t>();
}

double readFinite(const json& v) {
  if (!v.is_number()) throw std::runtime_error("not a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) throw std::runtime_error("not a finite number");
  return d;
}

const std::string& readString(const json& v) {
  if (!v.is_string()) throw std::runtime_error("not a string");
  return v.get_ref<const std::string&>();
}

Value decode(const json& root) {
  // A container is decoded once all of its members are: `Frame` holds one being filled.
  struct Frame {
    const json* source;
    bool isArray;
    json::const_iterator next;
    Value::Array array;
    Value::Dictionary dictionary;
    std::string key;  // the member being decoded into a dictionary
  };
  std::vector<Frame> stack;
  std::optional<Value> finished;

  auto start = [&](const json& j) -> std::optional<Value> {
    if (!j.is_object() || j.size() != 1)
      throw std::runtime_error("value is not a one-member object");
    auto first = j.begin();
    const std::string& kind = first.key();
    const json& v = first.value();
    if (kind == "null") return Value();
    if (kind == "bool") {
      if (!v.is_boolean()) throw std::runtime_error("not a bool");
      return Value(v.get<bool>());
    }
    if (kind == "int") return Value(readInt(v));
    if (kind == "uint") return Value(readUInt(v));
    if (kind == "double") return Value(readFinite(v));
    if (kind == "string") return Value(readString(v));
    if (kind == "data") return Value(fromHex(readString(v)));
    if (kind == "date") return Value(Date{readFinite(v)});
    if (kind == "array" || kind == "dict") {
      const bool isArray = kind == "array";
      if (isArray ? !v.is_array() : !v.is_object()) throw std::runtime_error("not a container");
      stack.push_back(Frame{&v, isArray, v.begin(), {}, {}, {}});
      return std::nullopt;
    }
    throw std::runtime_error("unknown value kind " + kind);
  };

  finished = start(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (finished) {
      if (top.isArray) {
        top.array.push_back(std::move(*finished));
      } else {
        top.dictionary.insert_or_assign(std::move(top.key), std::move(*finished));
      }
      finished.reset();
    }
    if (top.next == top.source->end()) {
      finished = top.isArray ? Value(std::move(top.array)) : Value(std::move(top.dictionary));
      stack.pop_back();
      continue;
    }
    auto member = top.next++;
    if (!top.isArray) top.key = member.key();
    finished = start(member.value());
  }
  return std::move(*finished);
}

// The file's nesting bounds the values' nesting: each value sits inside its one-member kind
// object, so a value `UserDefaults::maxDepth` deep is twice that deep in the file, plus the top.
constexpr std::size_t maxFileDepth = 2 * UserDefaults::maxDepth + 2;

// The largest file read, and so the largest written: a save that would not load again is
// refused, and the file on disk stays as it was.
constexpr std::size_t maxFileSize = 16 << 20;

json parseBounded(const std::string& text) {
  // Bounded by one pass over the bytes before the parse, which itself keeps no recursion. (The
  // parser's own callback would do it too, but it scans a container's members again as each of
  // them ends, which makes a file of many keys take quadratic time.)
  if (JSONSerialization::nestingDepth(text, maxFileDepth) > maxFileDepth)
    throw std::runtime_error("nested deeper than " + std::to_string(maxFileDepth) + " levels");
  return json::parse(text);
}

// Compact, one top-level key a line: indentation grows with the nesting, and a deeply nested
// value indented would be many times the size of the file it was read from. A file indented
// by hand reads the same.
std::string serialized(const Value::Dictionary& values) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, v] : values) {
    text += first ? "\n" : ",\n";
    first = false;
    text += json(key).dump();
    text += ':';
    text += encode(v).dump();
  }
  text += "\n}\n";
  return text;
}

// A path, a key or a parser's message on stderr: the file's text may hold anything, terminal
// escapes and line breaks included.
std::string shown(std::string_view text) {
  return UnicodeText::escapedOnOneLine(text);
}

// The start of a key or of a message quoting the file: either may be megabytes long (the parser
// quotes the whole string it stopped in).
std::string shownStart(std::string_view text) {
  constexpr std::size_t maxShownScalars = 400;
  std::string start = UnicodeText::prefixScalars(text, maxShownScalars);
  std::string line = shown(start);
  if (start.size() < UnicodeText::repairedUTF8(text).size()) line += "\u2026";
  return line;
}

// A file of many unreadable values names this many of them, and counts the rest on one line.
constexpr std::size_t maxDroppedNamed = 10;

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A file the store must leave exactly as it is for the run: a link leading nowhere usable, a
// file of another user's, one it may not read.
struct LeftAlone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the preferences are: the file itself, or the regular file of the user's own that a link
// at its place leads to (through any chain of links, each relative to its own folder). Throws
// `LeftAlone` for a link leading anywhere else, and for a folder on the way that cannot be
// searched.
struct Located {
  std::filesystem::path path;
  bool throughLink = false;
};

Located locate(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return {file};
    throw LeftAlone(std::strerror(errno));
  }
  if (!S_ISLNK(st.st_mode)) return {file};
  char* resolved = ::realpath(file.c_str(), nullptr);
  if (!resolved) {
    if (errno == ENOENT) throw LeftAlone("it is a link to nothing");
    if (errno == ELOOP) throw LeftAlone("it is a loop of links");
    throw LeftAlone(std::string("it is a link that cannot be followed (") + std::strerror(errno) +
                    ")");
  }
  std::filesystem::path target(resolved);
  std::free(resolved);
  if (::lstat(target.c_str(), &st) != 0)
    throw LeftAlone(std::string("it is a link that cannot be followed (") + std::strerror(errno) +
                    ")");
  if (!S_ISREG(st.st_mode)) throw LeftAlone("it is a link to something other than a file");
  if (st.st_uid != ::geteuid()) throw LeftAlone("it is a link to another user's file");
  return {std::move(target), true};
}

// The bytes of the file at `located`, nothing when there is none. Opened as the log file is: a
// link is not followed (`locate` followed the user's own) and nothing waits, so a FIFO or a
// device planted there cannot hang start-up (with the single-instance lock taken, every later
// launch would say "already running"). A file of another user's, or one that may not be read, is
// `LeftAlone`; anything else but a regular file of a sane size throws, and is moved aside as a
// corrupt file is.
std::optional<std::string> readPreferencesFile(const Located& located) {
  constexpr off_t maximumSize = static_cast<off_t>(maxFileSize);
  const auto& file = located.path;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !located.throughLink) return std::nullopt;
    if (errno == EACCES || errno == EPERM)
      throw LeftAlone(std::string("it may not be read (") + std::strerror(errno) + ")");
    if (located.throughLink) throw LeftAlone("the file it links to changed while it was read");
    if (errno == ELOOP) throw std::runtime_error("it is a link");
    throw std::runtime_error(std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(std::strerror(errno));
  if (located.throughLink) {
    // What was opened is what `locate` inspected: a regular file of the user's own.
    struct stat inspected {};
    if (::lstat(file.c_str(), &inspected) != 0 || inspected.st_dev != st.st_dev ||
        inspected.st_ino != st.st_ino || !S_ISREG(st.st_mode))
      throw LeftAlone("the file it links to changed while it was read");
  }
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file");
  // Root reads any file; a file another user left here (a run under sudo) is still theirs.
  if (st.st_uid != ::geteuid()) throw LeftAlone("it belongs to another user");
  if (st.st_size > maximumSize) throw std::runtime_error("larger than 16 MiB");
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(maximumSize))
      throw std::runtime_error("larger than 16 MiB");
  }
  return text;
}

// Replaces `file` with `text` in one step (temporary file, fsync, rename): 0, or the errno of
// what failed, the file then as it was.
int replaceWith(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // A name of our own, created here and now: O_EXCL never opens what someone placed (a link
  // to a file of theirs included), and a stale temporary file of a crashed run is skipped.
  static std::atomic<unsigned> serial{0};
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = writeAll(fd, text) && ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

// Whether the newest copy kept aside holds `text` already.
bool keptAsideAlready(const std::filesystem::path& file, const std::string& text) {
  const std::string prefix = file.filename().string() + ".corrupt-";
  std::filesystem::path newest;
  std::filesystem::file_time_type newestTime;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code timeError;
    if (!it->is_regular_file(timeError) || it->is_symlink(timeError)) continue;
    auto time = it->last_write_time(timeError);
    if (timeError || (!newest.empty() && time <= newestTime)) continue;
    newest = it->path();
    newestTime = time;
  }
  if (newest.empty() || std::filesystem::file_size(newest, ec) != text.size() || ec) return false;
  std::ifstream in(newest, std::ios::binary);
  std::string kept(text.size(), '\0');
  return in.read(kept.data(), static_cast<std::streamsize>(kept.size())) && kept == text;
}

// Writes `text` to `aside`, a name that must be new: 0, or the errno of what failed, and then
// nothing of it is left (a full disk would otherwise leave an empty copy at every start).
int writeNew(const std::filesystem::path& aside, const std::string& text) {
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = writeAll(fd, text) && ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(aside.c_str());
  return error;
}

// How a file is kept aside: a copy of the text read (the file stays, for a link to lead to), or
// the file itself renamed.
struct AsideBy {
  const std::string* copyOf = nullptr;
};

// Keeps `file` beside itself as `<file>.corrupt-<time>`, never over an earlier one (two in the
// same second take `-2`, `-3`, …): the path it was kept at, or nothing and the error.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file, AsideBy how,
                                               std::error_code* error = nullptr) {
  std::error_code ec;
  const std::string stamp = ".corrupt-" + std::to_string(std::time(nullptr));
  for (int n = 1; n <= 100; ++n) {
    auto aside = file;
    aside += n == 1 ? stamp : stamp + "-" + std::to_string(n);
    ec.clear();
    if (how.copyOf) {
      int failed = writeNew(aside, *how.copyOf);
      if (failed == 0) return aside;
      ec.assign(failed, std::generic_category());
      if (failed != EEXIST) break;
      continue;
    }
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno == EINVAL) {
      // A file system without the flag: the name checked first instead.
      if (std::filesystem::symlink_status(aside, ec).type() !=
          std::filesystem::file_type::not_found)
        continue;
      std::filesystem::rename(file, aside, ec);
      if (!ec) return aside;
      break;
    }
    ec.assign(errno, std::generic_category());
    if (errno != EEXIST) break;
  }
  if (!ec) ec = std::make_error_code(std::errc::file_exists);
  if (error) *error = ec;
  return std::nullopt;
}

// Whether a save as root (sudo keeping the user's HOME) would create `file`, or its folder, in a
// folder of another user's: the file would be root's, and every later run of that user would
// leave it alone and save nothing. A file that is there already was refused at load if it is
// not ours.
bool createdInAnotherUsersFolder(const std::filesystem::path& file) {
  if (::geteuid() != 0) return false;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return false;
  for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &st) == 0) return st.st_uid != 0;
    if (folder == folder.parent_path()) break;
  }
  return false;
}

}  // namespace

FileDefaultsStore::FileDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

// The temporary files of saves that never finished: their process was killed mid-write (a
// logout's SIGKILL, a crash). Each would stay for good, one more at every such end. A file of a
// process still running may be a save in progress and stays.
void removeAbandonedTemporaries(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".tmp-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || next == rest.data() + rest.size() || *next != '-')
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    // A link is removed, never followed.
    ::unlink(it->path().c_str());
  }
}

}  // namespace

namespace {

// What a load makes of a file's text: the values it could read, what it could not, and what
// stderr hears of the latter.
struct Reading {
  Value::Dictionary values;
  DefaultsStore::Loss loss;
  std::vector<std::string> said;  // the first `maxDroppedNamed` dropped values, named
  std::size_t dropped = 0;

  // Of a key read twice (a file edited by hand), the later value decides, as in a file read
  // whole: a later one that cannot be read loses the key, and a later one that can recovers it.
  void read(const std::string& key, const json& value) {
    try {
      values.insert_or_assign(key, decode(value));
      loss.keys.erase(key);
    } catch (const std::exception& e) {
      dropKey(key, e.what());
    }
  }
  void dropKey(const std::string& key, std::string_view why) {
    values.erase(key);
    loss.keys.insert(key);
    if (++dropped <= maxDroppedNamed)
      said.push_back("dropped the unreadable value of \"" + shownStart(key) + "\" (" +
                     shownStart(why) + ")");
  }
  void dropText(std::size_t line, std::string_view why) {
    loss.unknownKeys = true;
    if (++dropped <= maxDroppedNamed)
      said.push_back("dropped unreadable text on line " + std::to_string(line) + " (" +
                     shownStart(why) + ")");
  }
};

// The members of a file that does not parse as a whole, read at the key boundaries of the form
// a save writes: "{", then one `"key":value` a line (each but the last ending in a comma), then
// "}". A line of any other form costs only itself; an indented line is never taken for a member,
// as it may be one of a value nested in a file formatted by hand. Text after the closing brace
// is not read, and a file without one may have lost its end. A byte-order mark an editor put
// before the opening brace is passed over, as the parser passes it over in a file read whole.
void readByLines(const std::string& text, Reading& reading) {
  std::size_t lineNumber = 0;
  bool opened = false, closed = false;
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  for (std::size_t at = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
       at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty()) continue;
    if (closed) {
      reading.dropText(lineNumber, "text after the closing brace");
      continue;
    }
    if (line == "{" && !opened) {
      opened = true;
      continue;
    }
    if (line == "}") {
      closed = true;
      continue;
    }
    if (!opened || line.front() != '"') {
      reading.dropText(lineNumber, "not a member of the preferences");
      continue;
    }
    if (line.back() == ',') line.remove_suffix(1);
    std::string member = "{";
    member += line;
    member += '}';
    try {
      json parsed = parseBounded(member);
      if (!parsed.is_object() || parsed.size() != 1)
        throw std::runtime_error("not one member of the preferences");
      reading.read(parsed.begin().key(), parsed.begin().value());
    } catch (const std::exception& e) {
      // The key alone, when it is readable text: the value after it is what failed.
      std::size_t close = 1;
      while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
      json key;
      try {
        if (close < line.size()) key = json::parse(line.substr(0, close + 1));
      } catch (const std::exception&) {
      }
      if (key.is_string()) {
        reading.dropKey(key.get<std::string>(), e.what());
      } else {
        reading.dropText(lineNumber, e.what());
      }
    }
  }
  if (!closed) reading.dropText(lineNumber, "the file ends before its closing brace");
}

}  // namespace

Value::Dictionary FileDefaultsStore::load() {
  std::lock_guard lock(mutex_);
  loss_ = {};
  const std::string name = shown(file_.string());
  removeAbandonedTemporaries(file_);

  // A file that must stay as it is: said once, and this run keeps the preferences in memory.
  auto leaveAlone = [&](const std::string& problem) {
    saveDisabled_ = true;
    loss_.unknownKeys = true;
    loss_.why = "the preferences file could not be read: " + shownStart(problem);
    std::fprintf(stderr,
                 "flagrig: preferences file %s: %s; it is left as it is, and preferences are "
                 "kept in memory for this run\n",
                 name.c_str(), shownStart(problem).c_str());
    return Value::Dictionary{};
  };

  Located located;
  std::optional<std::string> text;
  std::string problem;
  try {
    located = locate(file_);
    if (located.throughLink) removeAbandonedTemporaries(located.path);
    text = readPreferencesFile(located);
    if (!text) return {};
  } catch (const LeftAlone& e) {
    return leaveAlone(e.what());
  } catch (const std::exception& e) {
    problem = e.what();
  }
  const auto& file = located.path;

  Reading reading;
  if (problem.empty()) {
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
      // Not a file a save writes (the emptiest is "{}"): its end was lost. Nothing to keep.
      loss_.unknownKeys = true;
      loss_.why = "the preferences file was empty";
      std::fprintf(stderr, "flagrig: preferences file %s is empty; started afresh\n", name.c_str());
      return {};
    }
    try {
      json root = parseBounded(*text);
      if (!root.is_object()) throw std::runtime_error("top level is not an object");
      for (auto it = root.begin(); it != root.end(); ++it) reading.read(it.key(), it.value());
    } catch (const std::exception& e) {
      problem = e.what();
      reading = {};
      readByLines(*text, reading);
      // Read by its lines when any value was, or when every line lost is known by its key;
      // otherwise the file as a whole is unreadable.
      if (!reading.values.empty() || !reading.loss.unknownKeys) problem.clear();
    }
    // What a start reads, a save must write again: the bound is on the text a save writes.
    // Saved again, a file at most doubles (and by a few bytes): a number grows by 13 bytes at
    // most ("1e14" is written "100000000000000.0") and sits in a kind object of 9 bytes or more;
    // text and white space only shrink. A smaller file need not be measured.
    if (problem.empty() && text->size() > maxFileSize / 3) {
      std::size_t saved = SIZE_MAX;
      try {
        saved = serialized(reading.values).size();
      } catch (const std::exception&) {
      }
      if (saved > maxFileSize) problem = "larger than 16 MiB once saved";
    }
  }

  if (problem.empty()) {
    for (const auto& line : reading.said)
      std::fprintf(stderr, "flagrig: preferences file %s: %s\n", name.c_str(), line.c_str());
    if (reading.dropped > maxDroppedNamed) {
      std::fprintf(stderr, "flagrig: preferences file %s: dropped %zu more unreadable values\n",
                   name.c_str(), reading.dropped - maxDroppedNamed);
    }
    loss_ = std::move(reading.loss);
    if (loss_.any()) loss_.why = "values in the preferences file could not be read";
    // The next save leaves the dropped values out; a copy keeps them for the user, once: a
    // start that saves nothing (a launch handing its address over) finds them again.
    if (reading.dropped > 0 && !keptAsideAlready(file, *text)) keepAside(file, {&*text});
    return std::move(reading.values);
  }

  // Nothing readable. A file of its own is renamed aside; the file a link leads to stays, for
  // the link to lead to, and a copy of it is kept aside instead.
  if (located.throughLink && !text) return leaveAlone(problem);
  loss_.unknownKeys = true;
  // Not the parser's account: it quotes the file's text, which has no place in the log.
  loss_.why = "the preferences file is unreadable";
  std::error_code ec;
  std::optional<std::filesystem::path> aside;
  if (!located.throughLink) {
    aside = keepAside(file, {}, &ec);
  } else if (!keptAsideAlready(file, *text)) {
    aside = keepAside(file, {&*text}, &ec);
  } else {
    std::fprintf(stderr,
                 "flagrig: preferences file %s is unreadable (%s); a copy was kept before, and "
                 "it starts afresh\n",
                 name.c_str(), shownStart(problem).c_str());
    return {};
  }
  if (!aside) {
    saveDisabled_ = true;
    std::fprintf(
        stderr,
        "flagrig: preferences file %s is unreadable (%s) and could not be kept aside (%s); "
        "preferences will not be saved this run\n",
        name.c_str(), shownStart(problem).c_str(), ec.message().c_str());
  } else {
    std::fprintf(stderr,
                 "flagrig: preferences file %s is unreadable (%s); kept it as %s and started "
                 "afresh\n",
                 name.c_str(), shownStart(problem).c_str(), shown(aside->string()).c_str());
  }
  return {};
}

DefaultsStore::Loss FileDefaultsStore::lossAtLoad() const {
  std::lock_guard lock(mutex_);
  return loss_;
}

bool FileDefaultsStore::save(const Value::Dictionary& values) {
  std::lock_guard lock(mutex_);
  if (saveDisabled_) return false;
  std::string text;
  try {
    text = serialized(values);
  } catch (const std::exception&) {
    // Text that is not UTF-8, or a value nested too deeply: `UserDefaults::set` refuses both
    // before they get here.
    return false;
  }
  if (text.size() > maxFileSize) {
    if (!saidTooLarge_) {
      saidTooLarge_ = true;
      std::fprintf(stderr,
                   "flagrig: preferences file %s: the preferences have grown past %zu MiB, more "
                   "than can be read back; they are not saved, and the file keeps what it held\n",
                   shown(file_.string()).c_str(), maxFileSize >> 20);
    }
    return false;
  }
  saidTooLarge_ = false;

  // Every later save would fail alike (a full disk, a read-only folder, a link that leads
  // nowhere now): said once, and again only after one worked.
  auto failed = [&](const std::string& why) {
    if (!saidSaveFailure_) {
      saidSaveFailure_ = true;
      std::fprintf(stderr,
                   "flagrig: preferences file %s could not be written (%s); the file keeps what "
                   "it held\n",
                   shown(file_.string()).c_str(), shownStart(why).c_str());
    }
    return false;
  };
  // Through a link, the file it leads to is replaced, and the link stays.
  std::filesystem::path target;
  try {
    target = locate(file_).path;
  } catch (const LeftAlone& e) {
    return failed(e.what());
  }
  if (createdInAnotherUsersFolder(target))
    return failed(
        "it would be created as root's in a folder of another user's, who could not "
        "save it again");
  if (int error = replaceWith(target, text); error != 0) return failed(std::strerror(error));
  saidSaveFailure_ = false;
  return true;
}

std::optional<std::filesystem::path> defaultDefaultsFile() {
  auto base = XDGFileLocations::configHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!base) return std::nullopt;
  return *base / "flagrig" / "defaults.json";
}

}  // namespace platform::linuxbackend
