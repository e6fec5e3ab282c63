#include "Platform/Foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

using WhiteSpace = UnicodeText::WhiteSpace;

TEST(UnicodeTextTests, MapsCaseWithTheRootLocale) {
  const std::pair<const char*, const char*> lower[] = {
      {"Sign-In FAILED", "sign-in failed"},
      {"\u0130stanbul", "i\u0307stanbul"},  // İ keeps its dot, as in the root locale
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"STRASSE \u00C9T\u00C9", "strasse \u00E9t\u00E9"},
      {"a\xff"
       "B",
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& [text, expected] : lower)
    EXPECT_EQ(UnicodeText::lowercased(text), expected) << text;
  EXPECT_EQ(UnicodeText::uppercased("post"), "POST");
  EXPECT_EQ(UnicodeText::uppercased("stra\u00DFe"), "STRASSE");
}

TEST(UnicodeTextTests, TellsTheTwoWhiteSpaceSetsApart) {
  struct Case {
    char32_t scalar;
    bool space, spaceOrNewline;
  };
  const Case cases[] = {
      {U' ', true, true},       {U'\t', true, true},       {U'\u00A0', true, true},
      {U'\u3000', true, true},  {U'\u2009', true, true},   {U'\n', false, true},
      {U'\r', false, true},     {U'\v', false, true},      {U'\f', false, true},
      {U'\u0085', false, true}, {U'\u2028', false, true},  {U'\u2029', false, true},
      {U'a', false, false},     {U'\u200B', false, false}, {U'\u001F', false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeText::isWhiteSpace(c.scalar, WhiteSpace::spaces), c.space)
        << std::hex << static_cast<std::uint32_t>(c.scalar);
    EXPECT_EQ(UnicodeText::isWhiteSpace(c.scalar, WhiteSpace::spacesAndNewlines), c.spaceOrNewline)
        << std::hex << static_cast<std::uint32_t>(c.scalar);
  }
}

TEST(UnicodeTextTests, TrimsAndSplitsOnTheChosenSet) {
  EXPECT_EQ(UnicodeText::trimmed(" \t va_123\n", WhiteSpace::spacesAndNewlines), "va_123");
  EXPECT_EQ(UnicodeText::trimmed(" \t va_123\n", WhiteSpace::spaces), "va_123\n");
  EXPECT_EQ(UnicodeText::trimmed("\u00A0min-version=2 \u3000", WhiteSpace::spaces),
            "min-version=2");
  EXPECT_EQ(UnicodeText::trimmed("  ", WhiteSpace::spaces), "");
  EXPECT_EQ(UnicodeText::trimmed("", WhiteSpace::spaces), "");
  EXPECT_EQ(UnicodeText::split("  timeout\t<n>\n\nms\u2028 ", WhiteSpace::spacesAndNewlines),
            (std::vector<std::string>{"timeout", "<n>", "ms"}));
  EXPECT_EQ(UnicodeText::split("a\nb c", WhiteSpace::spaces),
            (std::vector<std::string>{"a\nb", "c"}));
  EXPECT_TRUE(UnicodeText::split(" \n ", WhiteSpace::spacesAndNewlines).empty());
}

TEST(UnicodeTextTests, CountsAndCutsUserPerceivedCharactersAndScalars) {
  // "e" with a combining acute, a family emoji of seven scalars, a flag of two, then "x".
  const std::string text =
      "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\U0001F1E9\U0001F1EAx";
  EXPECT_EQ(UnicodeText::characterCount(text), 4u);
  EXPECT_EQ(UnicodeText::prefixCharacters(text, 1), "e\u0301");
  EXPECT_EQ(
      UnicodeText::prefixCharacters(text, 3),
      "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\U0001F1E9\U0001F1EA");
  EXPECT_EQ(UnicodeText::prefixCharacters(text, 10), text);
  EXPECT_EQ(UnicodeText::prefixCharacters(text, 0), "");
  EXPECT_EQ(UnicodeText::prefixScalars(text, 1), "e");
  EXPECT_EQ(UnicodeText::prefixScalars(text, 3), "e\u0301\U0001F468");
  EXPECT_EQ(UnicodeText::prefixScalars(text, 100), text);
  EXPECT_EQ(UnicodeText::characterCount("\r\n"), 1u);
  EXPECT_EQ(UnicodeText::characterCount(""), 0u);
}

TEST(UnicodeTextTests, ValidatesAndRepairsUTF8) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", false, fffd},
      {"a\xC3", false, "a" + fffd},  // cut short at the end
      {"\xE2\x82"
       "A",
       false, fffd + "A"},                                     // one maximal subpart, one U+FFFD
      {"\xC0\xAF", false, fffd + fffd},                        // overlong
      {"\xE0\x80\xAF", false, fffd + fffd + fffd},             // overlong three-byte form
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\x80\x80", false, fffd + fffd},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeText::isValidUTF8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(UnicodeText::repairedUTF8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(UnicodeTextTests, TruncatesOnACodePointBoundaryWithinTheLimit) {
  // 63 ASCII bytes and then "é", "€" and more: a cut at 64 would split the "é".
  const std::string version = std::string(63, '1') + "\xC3\xA9\xE2\x82\xAC" + "tail";
  EXPECT_EQ(UnicodeText::truncatedUTF8(version, 64), std::string(63, '1'));
  EXPECT_EQ(UnicodeText::truncatedUTF8(version, 65), std::string(63, '1') + "\xC3\xA9");
  EXPECT_EQ(UnicodeText::truncatedUTF8(version, 67), std::string(63, '1') + "\xC3\xA9");
  EXPECT_EQ(UnicodeText::truncatedUTF8(version, 68), std::string(63, '1') + "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(UnicodeText::truncatedUTF8("flagrig-mac", 32), "flagrig-mac");
  EXPECT_EQ(UnicodeText::truncatedUTF8("\xF0\x9F\x98\x80", 3), "");
  // Invalid bytes are repaired first, and the repair still fits the limit.
  EXPECT_EQ(UnicodeText::truncatedUTF8("ab\xFF", 3), "ab");
  EXPECT_EQ(UnicodeText::truncatedUTF8("ab\xFF", 5), "ab\xEF\xBF\xBD");
}

// Outside text shown on one line: nothing in it may end the line, reorder what is shown around
// it (a server's "paid <RLO>0001<PDF> USD" reads "paid 1000 USD"), or pass for an escape.
TEST(UnicodeTextTests, EscapesOutsideTextOntoOneLineThatReadsInTheOrderItCame) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, caf\u00e9, \u05e9\u05dc\u05d5\u05dd, \U0001F469\u200D\U0001F4BB",
       "plain text, caf\u00e9, \u05e9\u05dc\u05d5\u05dd, \U0001F469\u200D\U0001F4BB"},
      {"paid \u202E0001\u202C USD", "paid \\u202E0001\\u202C USD"},
      {"\u202A\u202B\u202C\u202D\u202E", "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200E\u200F\u061C", "\\u200E\\u200F\\u061C"},
      // A typed backslash-n and a line break no longer look alike.
      {"a\\nb", "a\\\\nb"},
      {"a\nb", "a\\nb"},
      {"C:\\Users\\u2028", "C:\\\\Users\\\\u2028"},
      {"\r\t\x1B[31m\a\x7F", "\\r\\t\\u001B[31m\\u0007\\u007F"},
      {std::string("nul\0", 4), "nul\\u0000"},
      {"\u0085\u009B2J", "\\u0085\\u009B2J"},
      {"\u2028\u2029", "\\u2028\\u2029"},
      {"bad \xFF\xC3 bytes", "bad \uFFFD\uFFFD bytes"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnicodeText::escapedOnOneLine(c.text), c.shown) << c.text;
}

// Another application's name in a menu: it reads as it is (right-to-left letters, emoji and
// their joiners and selectors included), but cannot reorder itself to pass for another name.
TEST(UnicodeTextTests, ShowsOutsideTextInLineWithoutItsBidirectionalControls) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"\u202Exoferif", "xoferif"},
      {"Notes\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C", "Notes"},
      {"\u05e9\u05dc\u05d5\u05dd 2", "\u05e9\u05dc\u05d5\u05dd 2"},
      {"\U0001F469\u200D\U0001F4BB \u2764\uFE0F a\u200Bb",
       "\U0001F469\u200D\U0001F4BB \u2764\uFE0F ab"},
      {"Term\ninal\tCtrl+Q\r\x1B[2J\x7F\u0085\u2028\u2029", "Term inal Ctrl+Q  [2J    "},
      {"back\\slash", "back\\slash"},
      {"bad \xFF\xC0\x80 bytes", "bad \uFFFD\uFFFD\uFFFD bytes"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnicodeText::shownInLine(c.text), c.shown) << c.text;
}

// Invisible characters from outside hide text in a line or make one name pass for another
// ("pay<ZWSP>pal", tag characters that carry a hidden text): a log line or an alert shows them
// escaped, a menu drops them. The joiners and tags that draw one emoji with their neighbours
// stay; anywhere else (between letters, at an end, a tag run without its end) they do not.
TEST(UnicodeTextTests, InvisibleCharactersAreEscapedOrDroppedButEmojiKeepTheirs) {
  // ASCII text as tag characters, as they are and escaped.
  auto tags = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
      out += "\xF3\xA0";
      out += static_cast<char>(0x80 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  auto escapedTags = [](std::string_view ascii) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : ascii) out += std::string("\\U000E00") + hex[(c >> 4) & 0xF] + hex[c & 0xF];
    return out;
  };
  struct Case {
    std::string text;
    std::string escaped;
    std::string shown;
  };
  const Case cases[] = {
      {"pay\u200Bpal", "pay\\u200Bpal", "paypal"},
      {"\uFEFFname", "\\uFEFFname", "name"},
      {"soft\u00ADhyphen", "soft\\u00ADhyphen", "softhyphen"},
      {"\u2060\u2061\u2062\u2063\u2064\u180E", "\\u2060\\u2061\\u2062\\u2063\\u2064\\u180E", ""},
      {"ok\U000E0001\U000E0041\U000E0020\U000E007F",
       "ok\\U000E0001\\U000E0041\\U000E0020\\U000E007F", "ok"},
      {"a\u200Db\u200Cc", "a\\u200Db\\u200Cc", "abc"},
      // Kept whole: a family, a rainbow flag (with its selector), a technologist with a skin
      // tone, a man running (a sign after the joiner), the flag of Scotland.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308",
       "\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB",
       "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
      {"\U0001F3C3\u200D\u2642\uFE0F", "\U0001F3C3\u200D\u2642\uFE0F",
       "\U0001F3C3\u200D\u2642\uFE0F"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      // Broken sequences: a joiner with one pictograph, tags without their end or their flag.
      {"\U0001F469\u200D", "\U0001F469\\u200D", "\U0001F469"},
      {"\u200D\U0001F4BB", "\\u200D\U0001F4BB", "\U0001F4BB"},
      {"\U0001F3F4\U000E0067\U000E0062", "\U0001F3F4\\U000E0067\\U000E0062", "\U0001F3F4"},
      {"x\U000E0067\U000E007F", "x\\U000E0067\\U000E007F", "x"},
      // Tags that name no subdivision carry text no one sees: capitals, a space, a run too long.
      {"\U0001F3F4\U000E0047\U000E0042\U000E0020\U000E0078\U000E007F",
       "\U0001F3F4\\U000E0047\\U000E0042\\U000E0020\\U000E0078\\U000E007F", "\U0001F3F4"},
      {"\U0001F3F4" + tags("paytoattacker") + "\U000E007F",
       "\U0001F3F4" + escapedTags("paytoattacker") + "\\U000E007F", "\U0001F3F4"},
      {"\U0001F3F4" + tags("usca") + "\U000E007F", "\U0001F3F4" + tags("usca") + "\U000E007F",
       "\U0001F3F4" + tags("usca") + "\U000E007F"},
      // Variation selectors: one drawing the character before it stays (a keycap, an
      // ideograph's variant); a run of them, or one with nothing to draw, carries hidden text.
      {"1\uFE0F\u20E3 \u845B\U000E0100", "1\uFE0F\u20E3 \u845B\U000E0100",
       "1\uFE0F\u20E3 \u845B\U000E0100"},
      {"ok\U000E0100\U000E0131\uFE01", "ok\U000E0100\\U000E0131\\uFE01", "ok\U000E0100"},
      {"\uFE0Fx\u200B\uFE0E", "\\uFE0Fx\\u200B\\uFE0E", "x"},
      // A woman with red hair: the hair is a pictograph after the joiner.
      {"\U0001F469\u200D\U0001F9B0", "\U0001F469\u200D\U0001F9B0", "\U0001F469\u200D\U0001F9B0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeText::escapedOnOneLine(c.text), c.escaped) << c.escaped;
    EXPECT_EQ(UnicodeText::shownInLine(c.text), c.shown) << c.escaped;
  }
}

TEST(UnicodeTextTests, CharacterBreaksWorkOnManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> correct{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (UnicodeText::prefixCharacters("e\u0301e\u0301e\u0301", 2) == "e\u0301e\u0301")
          ++correct;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(correct.load(), 1800);
}

}  // namespace
}  // namespace platform
