#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Text operations on UTF-8 with the Unicode rules the product's texts follow: root-locale case
// mapping, the platform's two white-space sets, user-perceived characters (grapheme clusters)
// and scalars. Every operation first repairs invalid UTF-8 (see `repairedUTF8`), so its result
// is always valid UTF-8.
struct UnicodeText {
  enum class WhiteSpace {
    // Unicode Zs (space separators) and the tab.
    spaces,
    // All of Z (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
    spacesAndNewlines,
  };

  // Full case mapping of the root locale: "İ" becomes "i̇", "ß" stays, "Σ" at a word end
  // becomes "ς".
  static std::string lowercased(std::string_view text);
  // Full case mapping of the root locale: "ß" becomes "SS".
  static std::string uppercased(std::string_view text);

  static bool isWhiteSpace(char32_t scalar, WhiteSpace set);
  // Without the white space of `set` at both ends.
  static std::string trimmed(std::string_view text, WhiteSpace set);
  // The pieces between runs of white space of `set`; empty pieces are dropped.
  static std::vector<std::string> split(std::string_view text, WhiteSpace set);

  // The number of user-perceived characters (extended grapheme clusters).
  static std::size_t characterCount(std::string_view text);
  // At most `count` user-perceived characters from the start, never splitting one.
  static std::string prefixCharacters(std::string_view text, std::size_t count);
  // At most `count` Unicode scalars from the start.
  static std::string prefixScalars(std::string_view text, std::size_t count);

  static bool isValidUTF8(std::string_view bytes);
  // Each maximal ill-formed subsequence replaced by U+FFFD, as Unicode recommends; valid text
  // comes back unchanged.
  static std::string repairedUTF8(std::string_view bytes);
  // At most `maxBytes` bytes, cut on a code-point boundary, so that no partial character
  // (and no U+FFFD in its place) is left at the end.
  static std::string truncatedUTF8(std::string_view bytes, std::size_t maxBytes);

  // Text from outside (a server's answer, a window's title, a key of the preferences file) as
  // it may be shown in a log line, an alert or on a terminal: one line of valid UTF-8 that reads
  // in the order it came, with nothing in it invisible. Invalid bytes become U+FFFD; then the
  // backslash is doubled, line feed, carriage return and tab become "\n", "\r" and "\t", and the
  // other C0 and C1 controls, DEL, the line and paragraph separators and the format characters
  // (general category Cf: the bidirectional controls, zero-width spaces and joiners, the soft
  // hyphen, the byte-order mark, tag characters, …) become "\u" and four hexadecimal digits, or
  // "\U" and eight beyond U+FFFF. Kept are only the joiners and tags that make one emoji with
  // their neighbours (a zero-width joiner between two pictographs, the tags naming a subdivision
  // in its flag: three to seven small letters and digits). A variation selector is escaped too
  // unless it follows a character that shows (a run of them draws nothing and can carry text).
  // The result reads back unambiguously: a backslash in it always starts an escape. Everything
  // else is kept.
  static std::string escapedOnOneLine(std::string_view text);
  // Text from outside (another application's name) as one line of a menu shows it: readable as
  // it is, and in the order it came. The format characters are removed as `escapedOnOneLine`
  // escapes them, variation selectors alike (the joiners and tags of an emoji stay), since with
  // them a name could read as another one or hide text (isolating it would still let it reorder
  // itself), and the other controls and the line and paragraph separators become spaces. Invalid
  // bytes become U+FFFD.
  static std::string shownInLine(std::string_view text);
};

}  // namespace platform
