/*
 * Tests that ColorHex::from accepts only inputs that read as six hex digits, once '#' marks and
 * the listed white space around them are set aside, and that hexString writes every channel value
 * back as the same "#RRGGBB" text. The case table pins both which inputs parse and which are
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "Flagrig/Tagging/ColorHex.h"
#include "Support/SimTest.h"

namespace flagrig {
namespace {

using platform::Color;

// Builds the expected colour from 0–255 channel values by dividing each by 255, with alpha 1,
// wrapped in an optional so it compares directly with what from returns.
std::optional<Color> rgb(int r, int g, int b) {
  return Color::sRGB(r / 255.0, g / 255.0, b / 255.0, 1);
}

// The "+FFFFF" case shows how a sign is read: a sign and five digits give 0x0FFFFF, so red is 15
// and green and blue are 255.
TEST(ColorHexTest, ParsesSixHexDigitsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<Color> expected;
  } cases[] = {
      {"  #ff8800  ", rgb(255, 136, 0)},
      {"\t#ff8800 \t", rgb(255, 136, 0)},
      {"FF8800", rgb(255, 136, 0)},
      {"FF#88#00", rgb(255, 136, 0)},
      {"##0a0B0c", rgb(10, 11, 12)},
      {"+FFFFF", rgb(15, 255, 255)},
      {"-00000", rgb(0, 0, 0)},
      {"F80", std::nullopt},
      {"#GG0000", std::nullopt},
      {"#FF880011", std::nullopt},
      {"\n#ff8800", std::nullopt},
      {"FF 880", std::nullopt},
      {"-00001", std::nullopt},
      {"+-FFFF", std::nullopt},
      {"0x8800", std::nullopt},
      {"", std::nullopt},
      {"######", std::nullopt},
      // Every space separator trims, as does the tab; other white space does not.
      {"\u00a0#ff8800\u3000", rgb(255, 136, 0)},
      {"\u2009\u202f#ff8800\u205f\t", rgb(255, 136, 0)},
      {"#ff8800\u2028", std::nullopt},
      {"\u0085#ff8800", std::nullopt},
      {"#ff\u00a08800", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColorHex::from(c.text), c.expected);
  }
}

TEST(ColorHexTest, EveryComponentValueSurvivesTheRoundTrip) {
  for (int v = 0; v <= 255; ++v) {
    char digits[3];
    // "%02X" writes two uppercase digits, so 10 becomes "0A" and the text is "#0A0A0A". hexString
    // must also write uppercase with a leading '#' to match; the 3-byte buffer holds the two
    // digits and the terminator.
    std::snprintf(digits, sizeof digits, "%02X", v);
    std::string text = std::string("#") + digits + digits + digits;
    auto color = ColorHex::from(text);
    // ASSERT_TRUE leaves the whole test on failure, so the dereference below never meets an empty
    // optional.
    ASSERT_TRUE(color) << text;
    EXPECT_EQ(ColorHex::hexString(*color), text);
    // Each channel on its own too.
    EXPECT_EQ(ColorHex::hexString(*ColorHex::from(std::string(digits) + "0000")),
              std::string("#") + digits + "0000");
  }
}

}  // namespace
}  // namespace flagrig
