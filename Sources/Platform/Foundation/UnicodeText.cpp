#include "Platform/Foundation/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "Platform/Foundation/FatalError.h"

namespace platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes taken; for an ill-formed sequence, its maximal subpart
  bool valid;
};

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The sequence at text[i] by the well-formed byte sequences of Unicode (table 3-7).
Decoded decodeAt(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  char32_t scalar = 0;
  if (inRange(b0, 0xC2, 0xDF)) {
    length = 2, scalar = b0 & 0x1F;
  } else if (inRange(b0, 0xE0, 0xEF)) {
    length = 3, scalar = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (inRange(b0, 0xF0, 0xF4)) {
    length = 4, scalar = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    bool fits = i + k < text.size() &&
                (k == 1 ? inRange(byte(k), low, high) : inRange(byte(k), 0x80, 0xBF));
    if (!fits) return {0xFFFD, k, false};
    scalar = (scalar << 6) | (byte(k) & 0x3F);
  }
  return {scalar, length, true};
}

// Calls `visit(scalar, start, end)` for each scalar of valid UTF-8 until it returns false.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    auto decoded = decodeAt(text, i);
    if (!visit(decoded.scalar, i, i + decoded.length)) return;
    i += decoded.length;
  }
}

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// A character break iterator of the root locale per thread: building one loads rules, and a
// break iterator is not to be shared between threads.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) fatalError("ICU character break data is missing");
    return made;
  }();
  return *iterator;
}

// Byte offset after `count` characters of valid UTF-8 (or its end), and how many were passed.
std::pair<std::size_t, std::size_t> characterBoundary(const std::string& text, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  auto& breaks = characterBreaks();
  breaks.setText(utext, status);
  std::size_t passed = 0;
  std::size_t end = 0;
  breaks.first();
  while (passed < count) {
    std::int32_t next = breaks.next();
    if (next == icu::BreakIterator::DONE) break;
    end = static_cast<std::size_t>(next);
    ++passed;
  }
  // Let go of the caller's bytes before they go away.
  static const icu::UnicodeString nothing;
  breaks.setText(nothing);
  utext_close(utext);
  if (U_FAILURE(status)) fatalError("ICU could not break a text into characters");
  return {end, passed};
}

enum class Case { lower, upper };

// Full case mapping of the root locale; ASCII text takes a short way.
std::string mappedCase(std::string_view text, Case target) {
  if (isASCII(text)) {
    std::string out(text);
    char from = target == Case::lower ? 'A' : 'a';
    char to = target == Case::lower ? 'a' : 'A';
    for (char& c : out) {
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
  }
  auto text16 = utf16(UnicodeText::repairedUTF8(text));
  return utf8(target == Case::lower ? text16.toLower(icu::Locale::getRoot())
                                    : text16.toUpper(icu::Locale::getRoot()));
}

}  // namespace

std::string UnicodeText::lowercased(std::string_view text) {
  return mappedCase(text, Case::lower);
}

std::string UnicodeText::uppercased(std::string_view text) {
  return mappedCase(text, Case::upper);
}

bool UnicodeText::isWhiteSpace(char32_t scalar, WhiteSpace set) {
  if (scalar == 0x09) return true;
  auto type = u_charType(static_cast<UChar32>(scalar));
  if (type == U_SPACE_SEPARATOR) return true;
  if (set == WhiteSpace::spaces) return false;
  return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
         (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85;
}

std::string UnicodeText::trimmed(std::string_view text, WhiteSpace set) {
  std::string valid = repairedUTF8(text);
  std::size_t first = std::string::npos;
  std::size_t end = 0;
  forEachScalar(valid, [&](char32_t scalar, std::size_t start, std::size_t stop) {
    if (!isWhiteSpace(scalar, set)) {
      if (first == std::string::npos) first = start;
      end = stop;
    }
    return true;
  });
  if (first == std::string::npos) return {};
  return valid.substr(first, end - first);
}

std::vector<std::string> UnicodeText::split(std::string_view text, WhiteSpace set) {
  std::string valid = repairedUTF8(text);
  std::vector<std::string> pieces;
  std::size_t pieceStart = std::string::npos;
  forEachScalar(valid, [&](char32_t scalar, std::size_t start, std::size_t) {
    if (isWhiteSpace(scalar, set)) {
      if (pieceStart != std::string::npos)
        pieces.push_back(valid.substr(pieceStart, start - pieceStart));
      pieceStart = std::string::npos;
    } else if (pieceStart == std::string::npos) {
      pieceStart = start;
    }
    return true;
  });
  if (pieceStart != std::string::npos) pieces.push_back(valid.substr(pieceStart));
  return pieces;
}

std::size_t UnicodeText::characterCount(std::string_view text) {
  return characterBoundary(repairedUTF8(text), std::string::npos).second;
}

std::string UnicodeText::prefixCharacters(std::string_view text, std::size_t count) {
  std::string valid = repairedUTF8(text);
  valid.resize(characterBoundary(valid, count).first);
  return valid;
}

std::string UnicodeText::prefixScalars(std::string_view text, std::size_t count) {
  std::string valid = repairedUTF8(text);
  std::size_t end = 0;
  std::size_t taken = 0;
  forEachScalar(valid, [&](char32_t, std::size_t, std::size_t stop) {
    if (taken == count) return false;
    ++taken;
    end = stop;
    return true;
  });
  valid.resize(end);
  return valid;
}

bool UnicodeText::isValidUTF8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto decoded = decodeAt(bytes, i);
    if (!decoded.valid) return false;
    i += decoded.length;
  }
  return true;
}

std::string UnicodeText::repairedUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    auto decoded = decodeAt(bytes, i);
    if (decoded.valid) {
      out.append(bytes.substr(i, decoded.length));
    } else {
      out.append(kReplacement);
    }
    i += decoded.length;
  }
  return out;
}

std::string UnicodeText::truncatedUTF8(std::string_view bytes, std::size_t maxBytes) {
  std::string valid = repairedUTF8(bytes);
  if (valid.size() <= maxBytes) return valid;
  std::size_t cut = maxBytes;
  // In valid UTF-8 a code point starts at every byte that is not a continuation byte.
  while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
  valid.resize(cut);
  return valid;
}

namespace {

// Characters that would end a line or act on a terminal: C0, DEL, C1, and the line and
// paragraph separators.
bool isLineControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The format characters (general category Cf): invisible, or reordering the text around them
// (the bidirectional controls ALM, LRM, RLM, LRE to RLO, LRI to PDI are among them). Shown as
// they are, they hide text in a line or make it read as another.
bool isFormatCharacter(char32_t c) {
  return c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

// The variation selectors, the Mongolian free variation selectors among them.
bool isVariationSelector(char32_t c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x180B && c <= 0x180D) || c == 0x180F;
}

bool isPictograph(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

struct Scalar {
  char32_t value;
  std::size_t start, end;
};

std::vector<Scalar> scalarsOf(std::string_view valid) {
  std::vector<Scalar> scalars;
  scalars.reserve(valid.size());
  forEachScalar(valid, [&](char32_t c, std::size_t start, std::size_t end) {
    scalars.push_back({c, start, end});
    return true;
  });
  return scalars;
}

// Which scalars are format characters to escape or drop. Kept are those that draw one emoji
// with their neighbours: a zero-width joiner between two pictographs (the first perhaps with its
// presentation selector or skin tone), as in a family or "woman technologist", and the tag
// characters of a subdivision flag (a black flag, the subdivision's name in tags, then the
// cancel tag), as in the flag of Scotland. Any other joiner, tag or format character is escaped or
// dropped.
//
// A variation selector picks how the character before it is drawn (an emoji's colour form, a
// CJK ideograph's variant): one after a character that shows is kept. Any other (a run of them,
// one at the start or after a hidden character) is drawn as nothing and can carry text that no
// one sees, so it is escaped or dropped too.
std::vector<bool> hiddenFormatCharacters(const std::vector<Scalar>& scalars) {
  const std::size_t n = scalars.size();
  std::vector<bool> hidden(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = scalars[i].value;
    hidden[i] = isFormatCharacter(c) ||
                (isVariationSelector(c) &&
                 (i == 0 || hidden[i - 1] || isVariationSelector(scalars[i - 1].value) ||
                  isLineControl(scalars[i - 1].value)));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = scalars[i].value;
    if (c == 0x200D && i + 1 < n && isPictograph(scalars[i + 1].value)) {
      std::size_t before = i;
      while (before > 0 &&
             (scalars[before - 1].value == 0xFE0F ||
              (scalars[before - 1].value >= 0x1F3FB && scalars[before - 1].value <= 0x1F3FF)))
        --before;
      if (before > 0 && isPictograph(scalars[before - 1].value)) hidden[i] = false;
    } else if (c == 0x1F3F4) {
      // A subdivision's name: its region and its own code, three to seven small letters and
      // digits ("gbsct"). Any other run of tags spells text that no one sees.
      auto namesPart = [](char32_t t) {
        return (t >= 0xE0030 && t <= 0xE0039) || (t >= 0xE0061 && t <= 0xE007A);
      };
      std::size_t tag = i + 1;
      while (tag < n && namesPart(scalars[tag].value)) ++tag;
      const std::size_t length = tag - (i + 1);
      if (length >= 3 && length <= 7 && tag < n && scalars[tag].value == 0xE007F) {
        for (std::size_t k = i + 1; k <= tag; ++k) hidden[k] = false;
      }
    }
  }
  return hidden;
}

}  // namespace

std::string UnicodeText::escapedOnOneLine(std::string_view text) {
  // Plain printable ASCII, the bulk of any log, comes back as it is.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
    return std::string(text);
  const std::string valid = repairedUTF8(text);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(valid.size());
  const auto scalars = scalarsOf(valid);
  const auto hidden = hiddenFormatCharacters(scalars);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i].value;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (isLineControl(c) || hidden[i]) {
      // Beyond the first plane, "\U" and eight digits, so that no escape reads as another.
      const int digits = c > 0xFFFF ? 8 : 4;
      out += c > 0xFFFF ? "\\U" : "\\u";
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    } else {
      out.append(valid, scalars[i].start, scalars[i].end - scalars[i].start);
    }
  }
  return out;
}

std::string UnicodeText::shownInLine(std::string_view text) {
  const std::string valid = repairedUTF8(text);
  std::string out;
  out.reserve(valid.size());
  const auto scalars = scalarsOf(valid);
  const auto hidden = hiddenFormatCharacters(scalars);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    if (isLineControl(scalars[i].value)) {
      out += ' ';
    } else if (!hidden[i]) {
      out.append(valid, scalars[i].start, scalars[i].end - scalars[i].start);
    }
  }
  return out;
}

}  // namespace platform
