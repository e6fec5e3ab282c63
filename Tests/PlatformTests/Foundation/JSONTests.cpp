/*
 * Tests the JSON layer by pairing each coded type's static decode, which reads from a JSONReader,
 * with an encode that writes onto a JSONWriter, then driving those types through JSONDecoder and
 * JSONEncoder. Policy and Account are ordinary records, and Provider plugs in through a JSONCoding
 * specialization. Failures are caught as DecodingError by decodingErrorOf and checked for their
 * kind and coding path. Further tests cover exact numeric ranges, key order and sorting,
 * replaceable date rules, the parser's nesting-depth bound, invalid UTF-8 and one decoder shared
 * by several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "Platform/Foundation/DateFormats.h"
#include "Platform/Foundation/JSONDecoder.h"
#include "Platform/Foundation/JSONEncoder.h"

namespace platform {
namespace {

// Provider carries no JSON shape of its own; the JSONCoding specialization below maps it to and
// from its two strings.
enum class Provider { password, passkey };

// Both fields are optional, so an absent or null key reads as nullopt, and a nullopt is left out
// on writing; an empty Policy therefore encodes as {}.
struct Policy {
  std::optional<std::string> minVersion;
  std::optional<Date> expires;

  static Policy decode(const JSONReader& json) {
    return {json.decodeIfPresent<std::string>("minVersion"), json.decodeIfPresent<Date>("expires")};
  }
  void encode(JSONWriter& json) const {
    json.encodeIfPresent("minVersion", minVersion);
    json.encodeIfPresent("expires", expires);
  }
};

struct Account {
  std::string id;
  std::string email;
  std::optional<std::vector<Provider>> providers;
  std::optional<Policy> policy;
  std::int64_t count = 0;

  // The braced initializer fills members in declaration order, so the reads must stay in that
  // order. id, email and count use decode, so a missing key fails as keyNotFound and a null one as
  // valueNotFound.
  static Account decode(const JSONReader& json) {
    return {json.decode<std::string>("id"), json.decode<std::string>("email"),
            json.decodeIfPresent<std::vector<Provider>>("providers"),
            json.decodeIfPresent<Policy>("policy"), json.decode<std::int64_t>("count")};
  }
  // Keys come out in the order these calls are made, and the expected strings in
  // EncodesInWriteOrder depend on it.
  void encode(JSONWriter& json) const {
    json.encode("id", id);
    json.encode("email", email);
    json.encodeIfPresent("providers", providers);
    json.encodeIfPresent("policy", policy);
    json.encode("count", count);
  }
};

}  // namespace

// An explicit specialization belongs to the template's own namespace, which is why it sits in
// platform outside the anonymous namespace.
template <>
struct JSONCoding<Provider> {
  // Reading a string first makes any non-string element a typeMismatch; an unknown string reaches
  // fail, which throws, and the test sees it as dataCorrupted at "providers.Index 1".
  static Provider decode(const JSONReader& json) {
    auto raw = json.decode<std::string>();
    if (raw == "password") return Provider::password;
    if (raw == "passkey") return Provider::passkey;
    json.fail("Cannot initialize Provider from invalid String value " + raw);
  }
  static void encode(JSONWriter& json, Provider value) {
    // Any value other than password writes "passkey"; with two enumerators this covers both.
    json.encode(std::string(value == Provider::password ? "password" : "passkey"));
  }
};

namespace {

using Kind = DecodingError::Kind;

// Returns the DecodingError the body throws; other exception types propagate. If nothing is
// thrown, it records a test failure and returns a placeholder so the caller's checks can still
// run.
DecodingError decodingErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const DecodingError& e) {
    return e;
  }
  ADD_FAILURE() << "no DecodingError";
  return DecodingError(Kind::dataCorrupted, {}, "");
}

TEST(JSONTests, DecodesARecordAndIgnoresUnknownKeys) {
  JSONDecoder decoder;
  // The "extra" key and its nested contents are skipped, and count's 3.0 is whole-valued, so it
  // fits int64 as 3.
  auto account = decoder.decode<Account>(
      R"({"extra":{"deep":[1,2]},"id":"va_1","email":"a@b.c","providers":["passkey","password"],)"
      R"("policy":{"minVersion":"2.0","expires":"2026-01-31T09:15:02.123Z"},"count":3.0})");
  EXPECT_EQ(account.id, "va_1");
  EXPECT_EQ(account.providers, (std::vector<Provider>{Provider::passkey, Provider::password}));
  ASSERT_TRUE(account.policy);
  EXPECT_EQ(account.policy->minVersion, "2.0");
  EXPECT_DOUBLE_EQ(account.policy->expires->secondsSince1970, 1769850902.123);
  EXPECT_EQ(account.count, 3);
}

// Both texts, one omitting the optional keys and one giving them as null, must decode to the same
// empty optionals.
TEST(JSONTests, AbsentAndNullOptionalsBothReadAsNothing) {
  JSONDecoder decoder;
  for (const char* text : {R"({"id":"x","email":"e","count":1})",
                           R"({"id":"x","email":"e","providers":null,"policy":null,"count":1})"}) {
    auto account = decoder.decode<Account>(text);
    EXPECT_FALSE(account.providers) << text;
    EXPECT_FALSE(account.policy) << text;
  }
}

TEST(JSONTests, ReportsEachFailureWithItsKindAndPath) {
  struct Case {
    const char* text;
    Kind kind;
    std::string path;
  };
  // Paths join keys with dots and write array elements as "Index n"; failures met before any key
  // is read have an empty path. 1e30 parses as a double and fails only when fitted to int64, under
  // "count", while 1e999 is rejected by the parser itself, so its path is empty.
  const Case cases[] = {
      {R"({"email":"e","count":1})", Kind::keyNotFound, "id"},
      {R"({"id":null,"email":"e","count":1})", Kind::valueNotFound, "id"},
      {R"({"id":7,"email":"e","count":1})", Kind::typeMismatch, "id"},
      {R"({"id":"x","email":"e","count":true})", Kind::typeMismatch, "count"},
      {R"({"id":"x","email":"e","count":"1"})", Kind::typeMismatch, "count"},
      {R"({"id":"x","email":"e","count":1.5})", Kind::dataCorrupted, "count"},
      {R"({"id":"x","email":"e","count":1e30})", Kind::dataCorrupted, "count"},
      {R"({"id":"x","email":"e","count":1,"providers":["password","google"]})", Kind::dataCorrupted,
       "providers.Index 1"},
      {R"({"id":"x","email":"e","count":1,"providers":"password"})", Kind::typeMismatch,
       "providers"},
      {R"({"id":"x","email":"e","count":1,"policy":{"expires":12}})", Kind::typeMismatch,
       "policy.expires"},
      {R"({"id":"x","email":"e","count":1,"policy":{"expires":"2026-01-31"}})", Kind::dataCorrupted,
       "policy.expires"},
      {R"({"id":"x","email":"e","count":1,"policy":[]})", Kind::typeMismatch, "policy"},
      {R"(["not an object"])", Kind::typeMismatch, ""},
      {"null", Kind::valueNotFound, ""},
      {R"({"id":"x",)", Kind::dataCorrupted, ""},
      {"", Kind::dataCorrupted, ""},
      {R"({"id":"x","email":"e","count":1e999})", Kind::dataCorrupted, ""},
  };
  JSONDecoder decoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto error = decodingErrorOf([&] { decoder.decode<Account>(c.text); });
    EXPECT_EQ(error.kind(), c.kind) << error.debugDescription();
    EXPECT_EQ(codingPathText(error.codingPath()), c.path);
  }
}

TEST(JSONTests, ErrorsCarryThePlatformSentencesAndCompareByValue) {
  // description depends only on the kind; equality also sees the path and debug text, and a
  // differing kind alone makes two errors unequal.
  DecodingError missing(Kind::keyNotFound, {CodingKey::key("vas")}, "No value");
  EXPECT_EQ(missing.description(), "The data couldn\u2019t be read because it is missing.");
  EXPECT_EQ(DecodingError(Kind::typeMismatch, {}, "").description(),
            "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
  EXPECT_EQ(missing, DecodingError(Kind::keyNotFound, {CodingKey::key("vas")}, "No value"));
  EXPECT_NE(missing, DecodingError(Kind::valueNotFound, {CodingKey::key("vas")}, "No value"));
  // An index key is the pair of its text "Index 2" and the integer 2.
  EXPECT_EQ(CodingKey::index(2), (CodingKey{"Index 2", 2}));
}

TEST(JSONTests, NumbersFitTheirTypeExactlyAndStayApartFromBooleans) {
  JSONDecoder decoder;
  // A whole-valued float such as 2.0 fits int, and the extremes of uint64 and int64 decode
  // exactly.
  EXPECT_EQ(decoder.decode<int>("2.0"), 2);
  EXPECT_EQ(decoder.decode<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(decoder.decode<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(decoder.decode<double>("1"), 1.0);
  EXPECT_TRUE(decoder.decode<bool>("true"));
  // A value outside the target's range (300 into uint8, -1 into unsigned, one past INT64_MAX) is
  // dataCorrupted. Booleans and numbers never stand in for each other, so those cases are
  // typeMismatch.
  const std::pair<std::function<void()>, Kind> failures[] = {
      {[&] { decoder.decode<std::uint8_t>("300"); }, Kind::dataCorrupted},
      {[&] { decoder.decode<unsigned>("-1"); }, Kind::dataCorrupted},
      {[&] { decoder.decode<std::int64_t>("9223372036854775808"); }, Kind::dataCorrupted},
      {[&] { decoder.decode<int>("true"); }, Kind::typeMismatch},
      {[&] { decoder.decode<double>("false"); }, Kind::typeMismatch},
      {[&] { decoder.decode<bool>("1"); }, Kind::typeMismatch},
  };
  for (const auto& [body, kind] : failures) EXPECT_EQ(decodingErrorOf(body).kind(), kind);
}

TEST(JSONTests, EncodesInWriteOrderAndLeavesAbsentOptionalsOut) {
  JSONEncoder encoder;
  Account bare{"va_1", "a@b.c", std::nullopt, std::nullopt, 2};
  EXPECT_EQ(encoder.encode(bare), R"({"id":"va_1","email":"a@b.c","count":2})");

  // Presence, not emptiness, decides what is written: an empty vector becomes [] and an empty
  // Policy becomes {}.
  Account full{"va_1", "a@b.c", std::vector<Provider>{}, Policy{}, 2};
  EXPECT_EQ(encoder.encode(full),
            R"({"id":"va_1","email":"a@b.c","providers":[],"policy":{},"count":2})");

  full.providers = {Provider::passkey};
  full.policy = Policy{"1.0", Date{1769850902.123}};
  auto text = encoder.encode(full);
  EXPECT_EQ(text,
            R"({"id":"va_1","email":"a@b.c","providers":["passkey"],)"
            R"("policy":{"minVersion":"1.0","expires":"2026-01-31T09:15:02.123Z"},"count":2})");
  // What is written reads back the same.
  auto back = JSONDecoder().decode<Account>(text);
  EXPECT_EQ(back.providers, full.providers);
  EXPECT_EQ(back.policy->expires, full.policy->expires);
}

TEST(JSONTests, SortsKeysAndEscapesSlashesOnlyWhenAsked) {
  JSON document = {{"typ", "dpop+jwt"}, {"jwk", {{"y", "b"}, {"x", "a/b"}}}, {"alg", "ES256"}};
  // By default, keys keep insertion order and "/" is written as "\/".
  EXPECT_EQ(JSONEncoder().encode(document),
            R"({"typ":"dpop+jwt","jwk":{"y":"b","x":"a\/b"},"alg":"ES256"})");
  // sortedKeys sorts at every level, including inside "jwk", and withoutEscapingSlashes writes "/"
  // as is.
  JSONEncoder jose({.sortedKeys = true, .withoutEscapingSlashes = true});
  EXPECT_EQ(jose.encode(document), R"({"alg":"ES256","jwk":{"x":"a/b","y":"b"},"typ":"dpop+jwt"})");
  // Escaped slashes still read as slashes.
  EXPECT_EQ(JSONSerialization::parse(JSONEncoder().encode(document))["jwk"]["x"], "a/b");
}

TEST(JSONTests, DateRuleCanBeReplaced) {
  // This rule replaces the default date reading and accepts only ISO 8601 with fractional seconds.
  JSONDecoder strict({.dateDecoding = [](const JSONReader& json) {
    auto text = json.decode<std::string>();
    if (auto date = DateFormats::parseISO8601(text, DateFormats::FractionalSeconds::included)) {
      return *date;
    }
    json.fail("Bad ISO 8601 date: " + text);
  }});
  auto error = decodingErrorOf(
      [&] { strict.decode<std::vector<Date>>(R"(["2026-01-31T09:15:02.5Z", ""])"); });
  // The empty second element fails at index 1, and the error carries exactly the message passed to
  // fail.
  EXPECT_EQ(error,
            DecodingError(Kind::dataCorrupted, {CodingKey::index(1)}, "Bad ISO 8601 date: "));

  JSONEncoder seconds({.dateEncoding = [](JSONWriter& json, Date date) {
    json.encode(DateFormats::unixSeconds(date));
  }});
  // unixSeconds turns 12.7 into 12, so this rule drops the fraction for this value.
  EXPECT_EQ(seconds.encode(std::map<std::string, Date>{{"iat", Date{12.7}}}), R"({"iat":12})");
}

TEST(JSONTests, HostileDocumentsGiveErrorsOrRepairedText) {
  // Ten thousand nested arrays must end in a dataCorrupted error, and the nested-object case in a
  // throw, rather than in unbounded recursion.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  EXPECT_EQ(decodingErrorOf([&] { JSONDecoder().decode<JSON>(deep); }).kind(), Kind::dataCorrupted);
  std::string deepObject;
  for (int i = 0; i < 10000; ++i) deepObject += R"({"a":)";
  deepObject += "1" + std::string(10000, '}');
  EXPECT_THROW(JSONSerialization::parse(deepObject), DecodingError);
  // Nesting of exactly maxDepth still parses, so the bound is inclusive.
  std::string atLimit(JSONSerialization::maxDepth, '[');
  atLimit += std::string(JSONSerialization::maxDepth, ']');
  EXPECT_NO_THROW(JSONSerialization::parse(atLimit));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(JSONSerialization::parse("\"" + std::string(10000, '[') + "\""));

  // The decoder rejects invalid UTF-8 in its input, while the encoder repairs each invalid byte
  // sequence in its output instead of throwing; valid multibyte text passes through and a newline
  // is escaped.
  EXPECT_EQ(decodingErrorOf([] { JSONDecoder().decode<std::string>("\"a\xff\""); }).kind(),
            Kind::dataCorrupted);
  EXPECT_EQ(JSONEncoder().encode(std::string("a\xff"
                                             "b\xc3")),
            "\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\"");
  EXPECT_EQ(JSONEncoder().encode(std::string("caf\xc3\xa9\n")), "\"caf\xc3\xa9\\n\"");

  try {
    // NaN has no JSON number form; the EncodingError names the key "x" in its path.
    JSONEncoder().encode(std::map<std::string, double>{{"x", NAN}});
    ADD_FAILURE() << "NaN was written";
  } catch (const EncodingError& e) {
    EXPECT_EQ(codingPathText(e.codingPath()), "x");
  }
}

// The depth a reader bounds before it parses is the parser's: brackets inside strings do not
// count, however the string's quotes and backslashes are escaped, and a closing bracket too many
// does not lower it.
TEST(JSONTests, NestingDepthIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  // Traced for the first case: "[" is depth 1, the string holding an escaped backslash closes at
  // its quote, then "[[" reaches 3. An escaped quote keeps its string open, so the brackets after
  // it count for nothing. The extra closing brackets in "]]]][[" do not push the depth below zero,
  // so the later "[[" reaches 2. An unclosed string counts 0.
  const Case cases[] = {
      {R"(["\\",[[1]]])", 3},
      {R"(["\\\\",[[1]]])", 3},
      {R"(["\"[[[",1])", 1},
      {R"(["\\\"[[[",1])", 1},
      {R"({"k[{":{"v":"]]}}"}})", 2},
      {"\xEF\xBB\xBF[[]]", 2},
      {"]]]][[", 2},
      {"\"[[[", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JSONSerialization::nestingDepth(c.text, 100), c.depth) << c.text;
  // Counting stops once past the limit.
  EXPECT_EQ(JSONSerialization::nestingDepth(std::string(10000, '['), 5), 6u);
}

// Objects keep their keys in the order read; a key given twice keeps its first place and the
// last value, at every level.
TEST(JSONTests, ParsedObjectsKeepTheirKeysInOrder) {
  const std::string text =
      R"({"b":1,"a":[{"y":1,"x":2,"y":3},[],{}],"b":{"x":null,"x":true},"c":"\u00e9","d":-2.5,)"
      R"("e":18446744073709551615,"f":-9223372036854775808})";
  EXPECT_EQ(JSONSerialization::parse(text).dump(),
            R"({"b":{"x":true},"a":[{"y":3,"x":2},[],{}],"c":"é","d":-2.5,)"
            R"("e":18446744073709551615,"f":-9223372036854775808})");
  EXPECT_EQ(JSONSerialization::parse("7"), JSON(7));
  EXPECT_EQ(JSONSerialization::parse(" \"x\" "), JSON("x"));
  // The texts are an empty text, an unclosed object, a trailing comma, a missing comma, a missing
  // colon, an out-of-range number and a truncated literal.
  for (const char* bad : {"", "{", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "1e999", "nul"})
    EXPECT_EQ(decodingErrorOf([&] { JSONSerialization::parse(bad); }).kind(), Kind::dataCorrupted)
        << bad;
}

TEST(JSONTests, OneDecoderServesManyThreads) {
  // One const decoder serves four threads of 200 decodes each, so all 800 must succeed; the
  // counter is atomic so the threads' increments do not race.
  const JSONDecoder decoder;
  std::vector<std::thread> threads;
  std::atomic<int> decoded{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto account = decoder.decode<Account>(
            R"({"id":"x","email":"e","count":5,"policy":{"expires":"2026-01-31T09:15:02Z"}})");
        if (account.count == 5 && account.policy->expires) ++decoded;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(decoded.load(), 800);
}

}  // namespace
}  // namespace platform
