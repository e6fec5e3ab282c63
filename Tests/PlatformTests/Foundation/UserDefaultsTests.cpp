#include "Platform/Foundation/UserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Foundation/UserDefaultsError.h"
#include "Platform/Linux/FileDefaultsStore.h"
#include "Support/SimTest.h"
#include "Support/WaitForState.h"

namespace platform {
namespace {

using linuxbackend::FileDefaultsStore;

TEST(UserDefaultsTest, TypedReadersConvertAsThePlatformDoes) {
  UserDefaults d(std::make_shared<MemoryDefaultsStore>());
  struct Case {
    Value stored;
    bool asBool;
    std::int64_t asInt;
    double asDouble;
  };
  const Case cases[] = {
      {Value(true), true, 1, 1.0},
      {Value(false), false, 0, 0.0},
      {Value(7), true, 7, 7.0},
      {Value(0), false, 0, 0.0},
      {Value(3u), true, 3, 3.0},
      {Value(2.9), true, 2, 2.9},
      {Value("12"), true, 12, 12.0},
      {Value("YES"), true, 0, 0.0},
      {Value("abc"), false, 0, 0.0},
      {Value(Bytes{1}), false, 0, 0.0},
      {Value(Value::Array{}), false, 0, 0.0},
  };
  for (const auto& c : cases) {
    d.set("k", c.stored);
    EXPECT_EQ(d.boolForKey("k"), c.asBool) << static_cast<int>(c.stored.kind());
    EXPECT_EQ(d.integerForKey("k"), c.asInt) << static_cast<int>(c.stored.kind());
    EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble) << static_cast<int>(c.stored.kind());
  }
  EXPECT_FALSE(d.boolForKey("absent"));
  EXPECT_EQ(d.integerForKey("absent"), 0);
  EXPECT_FALSE(d.object("absent"));
  d.set("n", 5);
  EXPECT_EQ(d.stringForKey("n"), "5");
}

TEST(UserDefaultsTest, ChangeCallbacksArePerKeyAndRemovable) {
  auto center = std::make_shared<NotificationCenter>();
  UserDefaults d(std::make_shared<MemoryDefaultsStore>(), center);
  int shapeChanges = 0, notifications = 0;
  auto id = d.observe("flagrig.shape", [&](std::string_view) { ++shapeChanges; });
  center->addObserver(std::string(UserDefaults::didChangeNotification), &d, nullptr,
                      [&](const Notification&) { ++notifications; });
  d.set("flagrig.shape", 1);
  d.set("flagrig.font", 2);
  d.removeObject("flagrig.shape");
  d.removeObject("flagrig.shape");  // absent: no change
  d.removeObserver(id);
  d.set("flagrig.shape", 2);
  EXPECT_EQ(shapeChanges, 2);
  EXPECT_EQ(notifications, 4);
}

class FileDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("flagrig-defaults-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    file_ = dir_ / "flagrig" / "defaults.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_, file_;
};

TEST_F(FileDefaultsTest, EveryKindSurvivesARoundTripThroughTheFile) {
  Value::Dictionary nested{{"list", Value::Array{1, 2u, "x", nullptr}}, {"flag", true}};
  {
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    d.set("u", std::uint64_t{18446744073709551615ull});
    d.set("i", std::int64_t{-5});
    d.set("small-unsigned", 50u);
    d.set("b", false);
    d.set("d", 0.1);
    d.set("s", "tëxt \"quoted\"");
    d.set("bytes", Bytes{0, 255, 16});
    d.set("date", Date{1.5e9 + 0.25});
    d.set("nested", nested);
  }
  UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
  EXPECT_EQ(again.object("u")->asUInt(), 18446744073709551615ull);
  EXPECT_EQ(again.object("small-unsigned")->kind(), Value::Kind::unsignedInteger);
  EXPECT_EQ(again.object("i")->asInt(), -5);
  EXPECT_EQ(again.object("b")->asBool(), false);
  EXPECT_EQ(again.object("d")->asDouble(), 0.1);
  EXPECT_EQ(*again.object("s")->asString(), "tëxt \"quoted\"");
  EXPECT_EQ(*again.object("bytes")->asBytes(), (Bytes{0, 255, 16}));
  EXPECT_EQ(again.object("date")->asDate(), Date{1.5e9 + 0.25});
  EXPECT_EQ(*again.object("nested"), Value(nested));
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

// The edges of every kind, and keys no one would type, come back exactly, in a comma-decimal
// locale too (as the application runs once Qt has set the user's locale).
TEST_F(FileDefaultsTest, EdgeValuesAndOddKeysSurviveARoundTripInEveryLocale) {
  using namespace std::string_literals;
  const Value::Dictionary values{
      {"", "an empty key"},
      {"nul\0key"s, 1},
      {"line\nbreak \"quoted\" back\\slash \u202Ertl \uFEFF", 2},
      {"-0", -0.0},
      {"smallest", 5e-324},
      {"largest", -1.7976931348623157e308},
      {"third", 1.0 / 3},
      {"int-min", std::int64_t{INT64_MIN}},
      {"uint-max", std::uint64_t{UINT64_MAX}},
      {"uint-zero", std::uint64_t{0}},
      {"before-1970", Date{-1e10 - 0.5}},
      {"text", "nul\0 \x01 \x7F \u2028 \U0010FFFF"s},
      {"bytes", Bytes{}},
      {"nested", Value::Dictionary{{"", Value::Array{Value(), Value::Array{}, Value::Dictionary{}}},
                                   {"\0"s, Bytes{0}}}},
  };
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    SCOPED_TRACE(locale);
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(FileDefaultsStore(file_).save(values));
    const auto loaded = FileDefaultsStore(file_).load();
    EXPECT_EQ(loaded, values);
    ASSERT_TRUE(loaded.contains("-0"));
    EXPECT_TRUE(std::signbit(*loaded.at("-0").asDouble()));
    EXPECT_EQ(loaded.at("uint-zero").kind(), Value::Kind::unsignedInteger);
  }
  std::setlocale(LC_ALL, previous.c_str());
}

// A save killed mid-write leaves its temporary file; the next start clears those of processes
// that are gone, and nothing else.
TEST_F(FileDefaultsTest, TemporaryFilesOfEndedProcessesAreCleared) {
  std::filesystem::create_directories(file_.parent_path());
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string base = file_.string();
  const std::string abandoned = base + ".tmp-" + std::to_string(ended) + "-3";
  const std::string keptFiles[] = {
      base + ".tmp-" + std::to_string(::getpid()) + "-9",  // a save in progress
      base + ".tmp-x-1",                                   // not one of ours
      base + ".corrupt-1700000000",
  };
  for (const auto& path : keptFiles) std::ofstream(path) << "{}";
  std::ofstream(abandoned) << "{\"half\":";
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  for (const auto& path : keptFiles) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(FileDefaultsTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  for (const char* content :
       {"{not json", "[1,2]", "{\"k\": {\"martian\": 1}}", "{\"k\": {\"data\": \"zz\"}}"}) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << content;

    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_FALSE(d.object("k")) << content;
    std::vector<std::filesystem::path> aside;
    for (auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
      if (entry.path().filename().string().starts_with("defaults.json.corrupt-"))
        aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u) << content;
    std::ifstream in(aside[0]);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, content);

    d.set("k", 1);
    EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).integerForKey("k"), 1);
  }
}

TEST_F(FileDefaultsTest, ConcurrentReadersAndWritersLeaveAConsistentFile) {
  auto d = std::make_shared<UserDefaults>(std::make_shared<FileDefaultsStore>(file_));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([d, t] {
      for (int i = 0; i < 40; ++i) {
        d->set("key" + std::to_string(t), i);
        (void)d->integerForKey("key" + std::to_string((t + 1) % 6));
        (void)d->snapshot();
      }
    });
  }
  for (auto& t : threads) t.join();
  UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
  for (int t = 0; t < 6; ++t) EXPECT_EQ(again.integerForKey("key" + std::to_string(t)), 39);
}

// What the file store cannot write is refused before memory changes, so that this run never
// reads a value the next run will not find.
TEST_F(FileDefaultsTest, AValueTheFileCannotHoldIsRefusedAndChangesNothing) {
  Value deep = Value::Array{};
  for (std::size_t i = 1; i < UserDefaults::maxDepth; ++i) deep = Value::Array{deep};
  struct Case {
    std::string key;
    Value value;
    UserDefaultsError::Kind kind;
  };
  const Case cases[] = {
      {"k", std::numeric_limits<double>::quiet_NaN(), UserDefaultsError::Kind::nonFiniteNumber},
      {"k", -std::numeric_limits<double>::infinity(), UserDefaultsError::Kind::nonFiniteNumber},
      {"k", Date{std::numeric_limits<double>::infinity()},
       UserDefaultsError::Kind::nonFiniteNumber},
      {"k", Value::Array{1, Value::Dictionary{{"x", std::numeric_limits<double>::signaling_NaN()}}},
       UserDefaultsError::Kind::nonFiniteNumber},
      {"k", "caf\xE9", UserDefaultsError::Kind::invalidText},
      {"k", Value::Dictionary{{"\xFF", 1}}, UserDefaultsError::Kind::invalidText},
      {"k\xC3", 1, UserDefaultsError::Kind::invalidText},
      {"k", Value::Array{deep}, UserDefaultsError::Kind::nestedTooDeeply},
  };
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  d.set("k", "before");
  int changes = 0;
  d.observe("k", [&](std::string_view) { ++changes; });
  for (const auto& c : cases) {
    try {
      d.set(c.key, c.value);
      ADD_FAILURE() << "stored " << c.key;
    } catch (const UserDefaultsError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_TRUE(UnicodeText::isValidUTF8(e.description()));
    }
    // Written together with a value that could be stored, it takes that one down with it.
    EXPECT_THROW(d.set({{"k", Value("after")}, {c.key, c.value}}), UserDefaultsError);
    EXPECT_EQ(d.stringForKey("k"), "before");
    EXPECT_EQ(d.snapshot().size(), 1u);
    EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).snapshot(), d.snapshot());
  }
  EXPECT_EQ(changes, 0);

  // The deepest value that may be stored comes back from the file whole.
  d.set("deep", deep);
  EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).object("deep"), deep);
}

std::vector<std::filesystem::path> corruptCopies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> found;
  for (auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-"))
      found.push_back(entry.path());
  }
  return found;
}

// Nested one level past the deepest value that may be stored, or far past it (brackets inside
// strings do not count).
TEST_F(FileDefaultsTest, AFileNestedTooDeeplyIsCorruptNotACrash) {
  for (std::size_t levels : {UserDefaults::maxDepth + 1, std::size_t{50'000}}) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    {
      std::ofstream out(file_);
      out << "{\"k[[\": ";
      for (std::size_t i = 0; i < levels; ++i) out << "{\"array\": [";
      for (std::size_t i = 0; i < levels; ++i) out << "]}";
      out << ", \"s\": {\"string\": \"]]}}\\\"]]\"}}";
    }
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_TRUE(d.snapshot().empty()) << levels;
    EXPECT_EQ(corruptCopies(file_).size(), 1u) << levels;
    EXPECT_FALSE(std::filesystem::exists(file_)) << levels;
  }
}

// A file as a user or an earlier build may have left it: compact, valid, and within what the
// store reads.
std::string fileText(const Value::Dictionary& values) {
  std::function<std::string(const Value&)> value = [&](const Value& v) -> std::string {
    if (auto i = v.asInt()) return "{\"int\":" + std::to_string(*i) + "}";
    if (auto b = v.asBool()) return std::string("{\"bool\":") + (*b ? "true" : "false") + "}";
    if (auto d = v.asDouble()) {
      // As "%.17g" writes it, with JSON's decimal point whatever the locale the tests run in.
      char buffer[32];
      auto end =
          std::to_chars(buffer, buffer + sizeof buffer, *d, std::chars_format::general, 17).ptr;
      return std::string("{\"double\":") + std::string(buffer, end) + "}";
    }
    std::string text = "{\"array\":[";
    for (const auto& e : *v.asArray()) text += value(e) + (&e == &v.asArray()->back() ? "" : ",");
    return text + "]}";
  };
  std::string text = "{";
  for (const auto& [key, v] : values)
    text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + value(v);
  return text + "}";
}

// What the store writes, it reads back: a save of what a valid file held is a valid file again,
// never one the next start would move aside (and with it the analytics opt-out).
TEST_F(FileDefaultsTest, ValuesFromAValidFileSurviveTheNextSave) {
  Value deep = 1;
  for (std::size_t i = 1; i < UserDefaults::maxDepth; ++i) deep = Value::Array{deep};
  Value::Array palette;
  for (int i = 0; i < 50'000; ++i) {
    Value::Array entry;
    for (double component : {0.23921568627450981, 0.60000000000000009, 0.89803921568627454,
                             0.94999999999999996, 1.0, i * 1e-5})
      entry.emplace_back(component);
    palette.emplace_back(std::move(entry));
  }
  struct Case {
    const char* name;
    Value::Dictionary values;
  };
  Case cases[] = {{"25 values nested 511 deep", {}}, {"a palette of 50,000 entries", {}}};
  for (int i = 0; i < 25; ++i) cases[0].values.emplace("deep" + std::to_string(i), deep);
  cases[1].values.emplace("flagrig.palette", palette);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    c.values.emplace("flagrig.analyticsDisabled", true);
    std::ofstream(file_) << fileText(c.values);
    const auto before = std::filesystem::file_size(file_);

    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    ASSERT_EQ(d.snapshot(), c.values);
    d.set("flagrig.shape", 1);
    EXPECT_TRUE(d.synchronize());
    EXPECT_LE(std::filesystem::file_size(file_), before + 64);

    UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_EQ(again.snapshot(), d.snapshot());
    EXPECT_TRUE(again.boolForKey("flagrig.analyticsDisabled"));
    EXPECT_TRUE(corruptCopies(file_).empty());
    // The store's own round trip, straight through.
    FileDefaultsStore store(dir_ / "copy.json");
    ASSERT_TRUE(store.save(c.values));
    EXPECT_EQ(store.load(), c.values);
  }
}

// Preferences that have grown past what a start reads are not written: the file keeps what it
// held, rather than being replaced by one the next start moves aside. The store says so once.
TEST_F(FileDefaultsTest, ASaveTheNextStartCouldNotReadIsRefusedAndTheFileKept) {
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  d.set("flagrig.analyticsDisabled", true);
  std::ifstream before(file_);
  const std::string kept((std::istreambuf_iterator<char>(before)), {});

  ::testing::internal::CaptureStderr();
  d.set("huge", std::string(17 << 20, 'x'));
  EXPECT_FALSE(d.synchronize());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("not saved"), std::string::npos) << said;
  EXPECT_EQ(d.stringForKey("huge")->size(), std::size_t{17 << 20}) << "this run keeps it";

  std::ifstream after(file_);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), kept);
  UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
  EXPECT_TRUE(again.boolForKey("flagrig.analyticsDisabled"));
  EXPECT_FALSE(again.object("huge"));
  EXPECT_TRUE(corruptCopies(file_).empty());

  // Once it fits again, it is saved again.
  d.removeObject("huge");
  d.set("flagrig.shape", 2);
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).integerForKey("flagrig.shape"),
            2);
}

// A save that cannot be written (here its folder is a file; a full disk or a read-only folder
// alike) is not silent: said once on stderr with the reason, and again only after one worked.
TEST_F(FileDefaultsTest, ASaveThatCannotBeWrittenIsSaidOnce) {
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  std::filesystem::create_directories(dir_);
  std::ofstream(file_.parent_path()) << "a file where the folder goes";
  auto saidWhile = [&](const std::function<void()>& work) {
    ::testing::internal::CaptureStderr();
    work();
    return ::testing::internal::GetCapturedStderr();
  };
  std::string said = saidWhile([&] {
    d.set("a", 1);
    d.set("b", 2);
    EXPECT_FALSE(d.synchronize());
  });
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(std::string("could not be written (") + std::strerror(ENOTDIR) + ")"),
            std::string::npos)
      << said;

  std::filesystem::remove(file_.parent_path());
  EXPECT_EQ(saidWhile([&] { EXPECT_TRUE(d.synchronize()); }), "");
  std::filesystem::remove_all(file_.parent_path());
  std::ofstream(file_.parent_path()) << "again";
  said = saidWhile([&] { d.set("c", 3); });
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The limits of writing and reading are the same: a save of exactly 16 MiB loads back, one byte
// more is not written (and a file of that size is not read).
TEST_F(FileDefaultsTest, TheLargestFileASaveWritesIsReadBack) {
  const std::string frame = "{\n\"k\":{\"string\":\"\"}\n}\n";
  for (std::size_t over : {0, 1}) {
    SCOPED_TRACE(over);
    std::filesystem::remove_all(dir_);
    const Value::Dictionary values{{"k", std::string((16 << 20) - frame.size() + over, 'x')}};
    FileDefaultsStore store(file_);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.save(values), over == 0);
    ::testing::internal::GetCapturedStderr();
    if (over == 0) {
      EXPECT_EQ(std::filesystem::file_size(file_), std::uintmax_t{16 << 20});
      EXPECT_EQ(FileDefaultsStore(file_).load(), values);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file_));
      std::filesystem::create_directories(file_.parent_path());
      std::ofstream(file_) << "{\n\"k\":{\"string\":\"" << *values.at("k").asString() << "\"}\n}\n";
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(FileDefaultsStore(file_).load().empty());
      EXPECT_NE(::testing::internal::GetCapturedStderr().find("larger than 16 MiB"),
                std::string::npos);
    }
  }
}

// The file's keys and the parser's account of it are anyone's text: on stderr each is one line,
// its terminal escapes, line breaks and bidirectional controls escaped.
TEST_F(FileDefaultsTest, TextFromTheFileReachesStandardErrorEscaped) {
  struct Case {
    std::string content;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      // Keys of values that cannot be read, each said on a line of its own.
      {R"({"\u001b]0;owned\u0007\u001b[2J": {"martian": 1}, "line\nFORGED": {"int": "x"},)"
       R"( "paid \u202e0001\u202c": {"bool": 1}, "ok": {"int": 1}})",
       {"\\u001B]0;owned\\u0007\\u001B[2J", "line\\nFORGED", "paid \\u202E0001\\u202C"}},
      // A file that does not parse: the parser quotes what it last read.
      {"{\"\u202epaid\x01\": 1}", {"\\u202Epaid<U+0001>"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << c.content;
    ::testing::internal::CaptureStderr();
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const auto& text : c.shown) EXPECT_NE(said.find(text), std::string::npos) << said;
    std::size_t lines = 0;
    for (std::size_t at = said.find("flagrig: "); at != std::string::npos;
         at = said.find("flagrig: ", at + 1))
      ++lines;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<long>(lines)) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find("\u202e"), std::string::npos) << said;
  }
}

// What a start says about a broken file stays a few short lines, however big the file: a
// hostile one would otherwise print one line per value, or a megabyte-long key, at every launch.
TEST_F(FileDefaultsTest, ABrokenFileIsReportedInAFewShortLines) {
  const std::string longText(1 << 20, 'k');
  std::string manyValues = "{";
  for (int i = 0; i < 5000; ++i) manyValues += "\"v" + std::to_string(i) + "\":{\"int\":\"x\"},";
  manyValues += "\"ok\":{\"int\":1}}";
  struct Case {
    const char* name;
    std::string content;
    std::size_t lines;
    std::string said;  // on the last line
  };
  const Case cases[] = {
      {"5000 unreadable values", manyValues, 11, "dropped 4990 more unreadable values"},
      {"an unreadable value under a long key", "{\"" + longText + "\":{\"martian\":1}}", 1,
       "of \"kkkk"},
      {"an unknown kind of a long name", "{\"k\":{\"" + longText + "\":1}}", 1,
       "unknown value kind kkkk"},
      {"a parse that stops in a long string", "{\"k\":{\"string\":\"" + longText + "\x01\"}}", 1,
       "is unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << c.content;
    ::testing::internal::CaptureStderr();
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<long>(c.lines));
    EXPECT_LT(said.size(), c.lines * 1200) << said.substr(0, 2000);
    const std::string lastLine = said.substr(said.rfind("flagrig: "));
    EXPECT_NE(lastLine.find(c.said), std::string::npos) << lastLine.substr(0, 2000);
  }
}

// One value the store cannot read (written by an older build, or edited by hand) costs only
// itself: the others load, and a copy of the file keeps the original.
TEST_F(FileDefaultsTest, AnUnreadableValueIsDroppedAlone) {
  std::filesystem::create_directories(file_.parent_path());
  const std::string content = R"({
    "nan": {"double": null},
    "below-int64": {"int": -9227332036854775808},
    "above-int64": {"int": 9223372036854775808},
    "negative-uint": {"uint": -1},
    "fraction-int": {"int": 1.5},
    "text-bool": {"bool": "yes"},
    "bad-date": {"date": "soon"},
    "nested-bad": {"array": [{"int": 1}, {"double": null}]},
    "keep-int": {"int": -9223372036854775808},
    "keep-uint": {"uint": 18446744073709551615},
    "keep-dict": {"dict": {"a": {"string": "b"}}},
    "keep-double": {"double": 2.5}
  })";
  std::ofstream(file_) << content;
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  EXPECT_EQ(d.snapshot(), (Value::Dictionary{{"keep-int", Value(std::int64_t{INT64_MIN})},
                                             {"keep-uint", Value(std::uint64_t{UINT64_MAX})},
                                             {"keep-dict", Value::Dictionary{{"a", "b"}}},
                                             {"keep-double", 2.5}}));
  auto copies = corruptCopies(file_);
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream in(copies[0]);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content);

  // Later starts that save nothing (a launch handing its address over) make no more copies.
  auto earlier = file_;
  earlier += ".corrupt-1000000000";
  std::filesystem::rename(copies[0], earlier);
  for (int start = 0; start < 3; ++start)
    UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
  EXPECT_EQ(corruptCopies(file_).size(), 1u);
}

// A file kept aside never replaces one kept before, in the same second or not.
TEST_F(FileDefaultsTest, AFileKeptAsideNeverReplacesAnEarlierOne) {
  std::filesystem::create_directories(file_.parent_path());
  const auto now = std::time(nullptr);
  for (auto t = now; t <= now + 5; ++t) {
    auto planted = file_;
    planted += ".corrupt-" + std::to_string(t);
    std::ofstream(planted) << "earlier " << t;
  }
  for (const char* content : {"{not json", R"({"bad": {"int": 1.5}, "good": {"int": 1}})"}) {
    std::ofstream(file_, std::ios::trunc) << content;
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    auto copies = corruptCopies(file_);
    std::size_t kept = 0;
    for (const auto& copy : copies) {
      std::ifstream in(copy);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text == content) ++kept;
      auto name = copy.filename().string();
      auto stamp = name.substr(name.rfind('-') + 1);
      if (text.starts_with("earlier ")) {
        EXPECT_EQ(text, "earlier " + stamp) << name;
      }
    }
    EXPECT_EQ(kept, 1u) << content;
  }
  EXPECT_EQ(corruptCopies(file_).size(), 8u);
}

// The temporary file of the atomic write is created anew; a link planted where the old build
// put it is not followed, so the link's target (a file of someone else's choosing) is untouched.
TEST_F(FileDefaultsTest, APlantedLinkIsNeverFollowed) {
  std::filesystem::create_directories(file_.parent_path());
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, file_.string() + ".tmp");
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  d.set("k", 1);
  EXPECT_TRUE(d.synchronize());
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "precious");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file_)));
  EXPECT_EQ((std::filesystem::status(file_).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).integerForKey("k"), 1);
}

// What may sit at the file's path besides a file: a FIFO would block the read for good (with the
// single-instance lock held, every later launch would say "already running"). Each is moved
// aside as a corrupt file is, and the store starts empty.
TEST_F(FileDefaultsTest, AnythingButARegularFileIsMovedAsideWithoutWaiting) {
  const auto victim = dir_ / "victim.json";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  for (const Case& c : std::vector<Case>{
           {"fifo", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }},
           {"directory", [&] { std::filesystem::create_directory(file_); }},
       }) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(victim) << R"({"k":{"int":7}})";
    c.plant();
    auto loaded = std::async(std::launch::async, [&] {
      return UserDefaults(std::make_shared<FileDefaultsStore>(file_)).object("k").has_value();
    });
    if (loaded.wait_for(platform::testing::kStateWait) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": loading blocked";
      int writer = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK);
      loaded.wait();
      ::close(writer);
      continue;
    }
    EXPECT_FALSE(loaded.get()) << c.name;
    std::size_t aside = 0;
    for (auto& entry : std::filesystem::directory_iterator(file_.parent_path()))
      aside += entry.path().filename().string().starts_with("defaults.json.corrupt-");
    EXPECT_EQ(aside, 1u) << c.name;
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    d.set("k", 1);
    EXPECT_TRUE(d.synchronize()) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file_)));
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), R"({"k":{"int":7}})");
  }
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every name below `folder`, with what it is: a link's target, a file's text, a folder's mark.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto status = it->symlink_status();
    std::string what = "other";
    if (std::filesystem::is_symlink(status)) {
      it.disable_recursion_pending();
      what = "link to " + std::filesystem::read_symlink(it->path()).string();
    } else if (std::filesystem::is_regular_file(status)) {
      what = "file " + contents(it->path());
    } else if (std::filesystem::is_directory(status)) {
      what = "folder";
    }
    found.emplace(it->path().lexically_relative(folder).string(), what);
  }
  EXPECT_FALSE(ec) << ec.message();
  return found;
}

// A preferences file kept elsewhere (a folder of dotfiles) and linked to: read through, and a
// save replaces the file the link leads to, its temporary file beside that file, the link
// staying a link. Absolute, relative (to the link's own folder) and a chain of links alike.
TEST_F(FileDefaultsTest, ALinkToTheUsersOwnFileIsReadAndSavedThrough) {
  const auto dotfiles = dir_ / "dotfiles";
  const auto target = dotfiles / "prefs.json";
  struct Case {
    const char* name;
    std::function<void()> link;
  };
  const Case cases[] = {
      {"absolute", [&] { std::filesystem::create_symlink(target, file_); }},
      {"relative", [&] { std::filesystem::create_symlink("../dotfiles/prefs.json", file_); }},
      {"a chain of relative links",
       [&] {
         std::filesystem::create_directories(dir_ / "links");
         std::filesystem::create_symlink("../dotfiles/prefs.json", dir_ / "links" / "one");
         std::filesystem::create_symlink("one", dir_ / "links" / "two");
         std::filesystem::create_symlink("../links/two", file_);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::filesystem::create_directories(dotfiles);
    std::ofstream(target) << "{\n\"flagrig.analyticsDisabled\":{\"bool\":true}\n}\n";
    c.link();
    const auto linkBefore = std::filesystem::read_symlink(file_);

    ::testing::internal::CaptureStderr();
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_TRUE(d.boolForKey("flagrig.analyticsDisabled"));
    d.set("flagrig.shape", 2);
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(std::filesystem::read_symlink(file_), linkBefore);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    EXPECT_NE(contents(target).find("flagrig.shape"), std::string::npos);
    // Nothing else appeared, here or there: no temporary file left, no copy kept aside.
    EXPECT_EQ(tree(file_.parent_path()).size(), 1u);
    EXPECT_EQ(tree(dotfiles).size(), 1u);
    UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_EQ(again.integerForKey("flagrig.shape"), 2);
    EXPECT_TRUE(again.boolForKey("flagrig.analyticsDisabled"));
  }

  // The file it leads to unreadable: nothing is moved (the link would lead nowhere), a copy is
  // kept beside it, and the next save replaces it.
  std::ofstream(target, std::ios::trunc) << "{not json";
  ::testing::internal::CaptureStderr();
  UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(d.snapshot().empty());
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(contents(target), "{not json");
  ASSERT_EQ(corruptCopies(target).size(), 1u);
  EXPECT_EQ(contents(corruptCopies(target)[0]), "{not json");
  d.set("flagrig.shape", 3);
  EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).integerForKey("flagrig.shape"),
            3);
}

// What Flagrig may not read or must not replace stays exactly as it is: a link leading nowhere
// usable (a drive not mounted, a folder, a FIFO or a device, a loop, another user's file), a file
// another user left (a run under sudo), one it may not open. Said once; the run keeps the
// preferences in memory, saves nothing, moves and creates nothing; nothing waits on a FIFO; and
// the stored choices may have been lost, which the store reports.
TEST_F(FileDefaultsTest, WhatCannotBeReadIsLeftAsItIsAndTheRunKeepsPreferencesInMemory) {
  const auto elsewhere = dir_ / "elsewhere";
  const std::string valid = "{\n\"flagrig.analyticsDisabled\":{\"bool\":true}\n}\n";
  const uid_t otherUser = 4242;
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a link to nothing",
       [&] { std::filesystem::create_symlink(elsewhere / "unmounted" / "prefs.json", file_); }},
      {"a link to a folder", [&] { std::filesystem::create_symlink(elsewhere, file_); }},
      {"a link to a FIFO",
       [&] {
         ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
         std::filesystem::create_symlink(elsewhere / "fifo", file_);
       }},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file_); }},
      {"a loop of links",
       [&] {
         std::filesystem::create_symlink(elsewhere / "b", elsewhere / "a");
         std::filesystem::create_symlink(elsewhere / "a", elsewhere / "b");
         std::filesystem::create_symlink(elsewhere / "a", file_);
       }},
      {"a link to another user's file",
       [&] {
         std::ofstream(elsewhere / "theirs.json") << valid;
         ASSERT_EQ(::chown((elsewhere / "theirs.json").c_str(), otherUser, otherUser), 0);
         std::filesystem::create_symlink(elsewhere / "theirs.json", file_);
       }},
      {"a file of another user's, or one it may not open",
       [&] {
         std::ofstream(file_) << valid;
         // Root opens any file, so there the owner tells; any other user is refused the open.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(file_.c_str(), otherUser, otherUser), 0);
           ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
         } else {
           ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::filesystem::create_directories(elsewhere);
    c.plant();
    const auto before = tree(dir_);

    ::testing::internal::CaptureStderr();
    auto store = std::make_shared<FileDefaultsStore>(file_);
    auto loaded =
        std::async(std::launch::async, [&] { return std::make_shared<UserDefaults>(store); });
    if (loaded.wait_for(platform::testing::kStateWait) != std::future_status::ready) {
      ADD_FAILURE() << "loading blocked";
      int writer = ::open((elsewhere / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      loaded.wait();
      ::close(writer);
      ::testing::internal::GetCapturedStderr();
      continue;
    }
    auto d = loaded.get();
    EXPECT_TRUE(d->snapshot().empty());
    EXPECT_TRUE(d->mayHaveLost("flagrig.analyticsDisabled"));
    d->set("flagrig.shape", 2);
    d->set("flagrig.analyticsDisabled", false);
    EXPECT_EQ(d->integerForKey("flagrig.shape"), 2) << "kept in memory";
    EXPECT_FALSE(d->mayHaveLost("flagrig.analyticsDisabled")) << "chosen again";
    EXPECT_FALSE(d->synchronize());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("left as it is"), std::string::npos) << said;
    EXPECT_EQ(tree(dir_), before);
  }
}

// Run as root in a user's home (sudo keeping HOME), a save would create the file and its folder
// as root's, and the user's own runs would then leave that file alone for good, saving nothing.
// Such a save is refused instead, said once, and the run keeps the preferences in memory.
TEST_F(FileDefaultsTest, ARunAsRootCreatesNoFileInAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can create files in another user's folder";
  const uid_t otherUser = 4242;
  for (const bool folderExists : {false, true}) {
    SCOPED_TRACE(folderExists ? "the preferences folder exists" : "only the home folder exists");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(folderExists ? file_.parent_path() : dir_);
    const auto owned = folderExists ? file_.parent_path() : dir_;
    ASSERT_EQ(::chown(owned.c_str(), otherUser, otherUser), 0);
    const auto before = tree(dir_);

    ::testing::internal::CaptureStderr();
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    d.set("flagrig.shape", 2);
    d.set("flagrig.font", 3);
    EXPECT_FALSE(d.synchronize());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.integerForKey("flagrig.shape"), 2) << "kept in memory";
    EXPECT_EQ(tree(dir_), before);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("another user"), std::string::npos) << said;
  }
}

// The file is written one key a line, so one bad line costs only its own key: the keys around it
// are read (the data-sharing choice among them), the bad text is kept aside once, the key is
// reported lost, and the next save writes a file that reads whole.
TEST_F(FileDefaultsTest, OneBadValueCostsOnlyItsOwnKey) {
  std::string deep = "{\"int\":1}";
  for (std::size_t i = 0; i <= UserDefaults::maxDepth; ++i) deep = "{\"array\":[" + deep + "]}";
  struct Case {
    const char* name;
    std::string line;               // between the two good lines
    std::string after = "";         // after the closing brace
    const char* lostKey = nullptr;  // null: lost text whose key is not known
  };
  const Case cases[] = {
      {"ill-formed UTF-8 in a value", "\"bad\":{\"string\":\"caf\xe9\"},", "", "bad"},
      {"ill-formed UTF-8 in a key", "\"b\xff\":{\"int\":1},"},
      {"a lone surrogate", "\"bad\":{\"string\":\"\\ud800\"},", "", "bad"},
      {"NaN", "\"bad\":{\"double\":NaN},", "", "bad"},
      {"Infinity", "\"bad\":{\"double\":-Infinity},", "", "bad"},
      {"a number past a double's range", "\"bad\":{\"double\":1e400},", "", "bad"},
      {"a value nested past the bound", "\"bad\":" + deep + ",", "", "bad"},
      {"bytes after the closing brace", "", "\x01garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    const std::string content = "{\n\"a\":{\"int\":1},\n" + c.line +
                                "\n\"flagrig.analyticsDisabled\":{\"bool\":true}\n}\n" + c.after;
    std::ofstream(file_, std::ios::binary) << content;

    ::testing::internal::CaptureStderr();
    auto first = std::make_shared<FileDefaultsStore>(file_);
    UserDefaults d(first);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.snapshot(), (Value::Dictionary{{"a", 1}, {"flagrig.analyticsDisabled", true}}));
    EXPECT_FALSE(d.mayHaveLost("flagrig.analyticsDisabled"));
    const auto loss = first->lossAtLoad();
    EXPECT_EQ(loss.unknownKeys, c.lostKey == nullptr) << said;
    if (c.lostKey) {
      EXPECT_EQ(loss.keys, (std::set<std::string, std::less<>>{c.lostKey}));
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    auto copies = corruptCopies(file_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(contents(copies[0]), content);
    for (int start = 0; start < 2; ++start)
      UserDefaults again(std::make_shared<FileDefaultsStore>(file_));
    EXPECT_EQ(corruptCopies(file_).size(), 1u) << "kept aside once";

    d.set("b", 2);
    auto store = std::make_shared<FileDefaultsStore>(file_);
    UserDefaults again(store);
    EXPECT_EQ(again.snapshot().size(), 3u);
    EXPECT_FALSE(store->lossAtLoad().any());
  }
}

// A file read by its lines keeps what the whole file would have said: a byte-order mark an
// editor put before the brace opens it, and of a key written twice the later line decides, so
// that a choice overwritten by hand and then broken is lost, not read at its older value.
TEST_F(FileDefaultsTest, AFileReadByItsLinesSaysWhatItWouldSayWhole) {
  const std::string bad = "\"bad\":{\"int\":\n";
  struct Case {
    const char* name;
    std::string content;
    Value::Dictionary values;
    std::set<std::string, std::less<>> lost;
  };
  const Case cases[] = {
      {"a byte-order mark",
       "\xEF\xBB\xBF{\n\"a\":{\"int\":1},\n" + bad + "\"b\":{\"int\":2}\n}\n",
       {{"a", 1}, {"b", 2}},
       {"bad"}},
      {"a byte-order mark and CRLF line ends",
       "\xEF\xBB\xBF{\r\n\"a\":{\"int\":1},\r\n\"bad\":{\"int\":\r\n\"b\":{\"int\":2}\r\n}\r\n",
       {{"a", 1}, {"b", 2}},
       {"bad"}},
      {"a key whose later line is broken",
       "{\n\"flagrig.analyticsDisabled\":{\"bool\":false},\n\"a\":{\"int\":1},\n"
       "\"flagrig.analyticsDisabled\":{\"bool\":tru\n}\n",
       {{"a", 1}},
       {"flagrig.analyticsDisabled"}},
      {"a key whose earlier line is broken",
       "{\n\"a\":{\"int\":\n" + bad + "\"a\":{\"int\":3}\n}\n",
       {{"a", 3}},
       {"bad"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << c.content;
    ::testing::internal::CaptureStderr();
    auto store = std::make_shared<FileDefaultsStore>(file_);
    UserDefaults d(store);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.snapshot(), c.values) << said;
    EXPECT_EQ(store->lossAtLoad().keys, c.lost) << said;
    EXPECT_FALSE(store->lossAtLoad().unknownKeys) << said;
    for (const auto& key : c.lost) EXPECT_TRUE(d.mayHaveLost(key)) << key;
  }
  // Read whole, the later line decides too.
  std::ofstream(file_, std::ios::binary) << "{\"a\":{\"int\":1},\"a\":{\"int\":2}}";
  EXPECT_EQ(UserDefaults(std::make_shared<FileDefaultsStore>(file_)).snapshot(),
            (Value::Dictionary{{"a", 2}}));
}

// What a start reads, a save writes again: the bound is on the file a save would write, which
// for a file written by hand may be larger than the file itself ({"double":1} saves as
// {"double":1.0}). A file that would save past it is too large: kept aside, and this run's
// choices are saved again.
TEST_F(FileDefaultsTest, WhatAStartReadsASaveCanWrite) {
  struct Case {
    const char* value;
    std::size_t keys;
    bool readWhole;
  };
  // 16.0 MB that saves as 17.3 MB; 16.2 MB that saves the same; just under a third of the
  // bound (read without measuring what it would save), of the numbers that grow the most.
  const Case cases[] = {{"1", 640'000, false}, {"1.0", 600'000, true}, {"1e14", 192'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    {
      std::string text = "{\n";
      for (std::size_t i = 0; i < c.keys; ++i) {
        std::string number = std::to_string(i);
        text += "\"k" + std::string(7 - number.size(), '0') + number + "\":{\"double\":" + c.value +
                "},\n";
      }
      text += "\"flagrig.analyticsDisabled\":{\"bool\":true}\n}\n";
      ASSERT_LE(text.size(), std::size_t{16 << 20});
      std::ofstream(file_, std::ios::binary) << text;
    }
    ::testing::internal::CaptureStderr();
    UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    d.set("flagrig.shape", 2);
    EXPECT_TRUE(d.synchronize()) << "a choice made in this run is saved";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.snapshot().size(), c.readWhole ? c.keys + 2 : 1) << said;
    EXPECT_EQ(d.mayHaveLost("flagrig.analyticsDisabled"), !c.readWhole);
    EXPECT_EQ(corruptCopies(file_).size(), c.readWhole ? 0u : 1u);
    if (!c.readWhole) {
      EXPECT_NE(said.find("larger than 16 MiB once saved"), std::string::npos) << said;
    }
    EXPECT_EQ(
        UserDefaults(std::make_shared<FileDefaultsStore>(file_)).integerForKey("flagrig.shape"), 2);
  }
}

// A full disk, as far as writing goes: every write past `bytes` fails (EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t handler_;
};

// A copy kept aside that cannot be written leaves nothing behind: a full disk would otherwise
// leave one more empty copy at every start. An empty file (no file a save writes) has nothing
// to keep.
TEST_F(FileDefaultsTest, NoEmptyCopiesAreLeftAside) {
  const auto target = dir_ / "dotfiles" / "prefs.json";
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool diskFull;
  };
  const Case cases[] = {
      {"a bad value, the disk full",
       [&] { std::ofstream(file_) << "{\n\"a\":{\"int\":1},\n\"bad\":{\"int\":1.5}\n}\n"; }, true},
      {"a link to an unreadable file, the disk full",
       [&] {
         std::filesystem::create_directories(target.parent_path());
         std::ofstream(target) << "{not json";
         std::filesystem::create_symlink(target, file_);
       },
       true},
      {"an empty file", [&] { std::ofstream{file_}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(file_.parent_path());
    c.plant();
    const auto before = tree(dir_);
    {
      std::optional<FileSizeLimit> full;
      if (c.diskFull) full.emplace(0);
      for (int start = 0; start < 3; ++start)
        UserDefaults d(std::make_shared<FileDefaultsStore>(file_));
    }
    if (c.diskFull) {
      EXPECT_EQ(tree(dir_), before);
    } else {
      EXPECT_TRUE(corruptCopies(file_).empty());
    }
  }
}

TEST(UserDefaultsTest, NumberTextReadsTheSameInEveryLocale) {
  UserDefaults d(std::make_shared<MemoryDefaultsStore>());
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // A comma-decimal locale, when the machine has one; the C locale otherwise.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
    if (std::setlocale(LC_NUMERIC, name)) break;
  }
  d.set("delay", "1.5");
  d.set("padded", " \t-2.25e1xyz");
  d.set("real", 0.5);
  EXPECT_EQ(d.doubleForKey("delay"), 1.5);
  EXPECT_EQ(d.doubleForKey("padded"), -22.5);
  EXPECT_EQ(d.stringForKey("real"), "0.5");
  d.set("comma", "1,5");
  EXPECT_EQ(d.doubleForKey("comma"), 1.0);
  d.set("signs", "+-1");
  EXPECT_EQ(d.doubleForKey("signs"), 0.0);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(MemoryDefaultsTest, RefusedWriteIsReportedBySynchronize) {
  auto store = std::make_shared<MemoryDefaultsStore>();
  UserDefaults d(store);
  d.set("a", 1);
  store->setRefusesWrites(true);
  d.set("a", 2);
  EXPECT_EQ(d.integerForKey("a"), 2);
  EXPECT_FALSE(d.synchronize());
  EXPECT_EQ(store->saved().at("a"), Value(1));
}

}  // namespace
}  // namespace platform
