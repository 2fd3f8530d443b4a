/*
 * Pins how text passes between byte strings and UTF-16, and what the case, trimming, length and
 * display helpers make of it. Two rules run through the tables: a malformed byte stands alone, as
 * one U+FFFD when converted and unchanged when text is only edited, and a lone surrogate is kept
 * as a three-byte sequence. The UTF-16 length is checked against the real conversion first, and
 * the name-limit tests then build on it. Most tests loop over rows of input and expected result,
 * with a trace that names the failing row.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/error_text.h"
#include "platform/walk_path.h"

namespace tessvane::text {
namespace {

TEST(Utf16Length, AgreesWithTheConversionOnWellAndIllFormedInput) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t units;
  };
  // Some literals are split, as in "a\x80" "b", because a hex escape takes every hex digit that
  // follows and would swallow the b.
  const Case cases[] = {
      {"ascii", "C:\\a", 4},
      {"two-byte letters", "\xC3\xA9\xC3\xA9", 2},
      {"three-byte CJK", "\xE9\xA1\xB9", 1},
      {"four-byte lock symbol is a surrogate pair", "\xF0\x9F\x94\x92", 2},
      {"lone surrogate kept by WTF-8", "\xED\xB0\x80", 1},
      {"stray continuation byte", "a\x80" "b", 3},
      {"lead byte beyond Unicode", "\xF8\xFF", 2},
      {"truncated sequence at the end", "a\xE9\xA1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length and the conversion are held to the same number, so a caller may measure without
    // converting. Broken input counts per byte: a, E9, A1 with the third byte cut off gives 3
    // units, not 2.
    EXPECT_EQ(utf16Length(c.input), c.units);
    EXPECT_EQ(toUtf16(c.input).size(), c.units);
  }
}

TEST(Wtf8, EveryUtf16SequenceRoundTrips) {
  // Windows file names may hold any 16-bit units, so unpaired surrogates have to survive the trip.
  // The reversed pair stays two units because only a high one followed by a low one forms a
  // character.
  const std::u16string inputs[] = {
      u"plain",
      u"\u00e9\u9879",
      std::u16string{0xD83D, 0xDD12},          // a well-formed pair
      std::u16string{u'a', 0xDC80, u'b'},      // lone low surrogate
      std::u16string{0xD800},                  // lone high surrogate at the end
      std::u16string{0xDC00, 0xD800},          // reversed pair: two lone surrogates
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(std::string(fromUtf16(input))));
    const std::string wtf8 = fromUtf16(input);
    EXPECT_EQ(toUtf16(wtf8), input);
    EXPECT_EQ(utf16Length(wtf8), input.size());
  }
}


// Bytes as C-string escapes, so that a failing row names its input readably.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and index outside
    // kHex below.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // The high four bits come first: 0xC3 gives 12 and 3, so C3.
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

TEST(Decode, OneCharacterOrOneMalformedByte) {
  struct Case {
    const char* name;
    std::string input;
    char32_t codePoint;
    std::size_t length;
    // Tells a real U+FFFD in the text (length 3, valid) from one that stands for a malformed byte
    // (length 1, not valid); the code point is the same in both.
    bool valid;
  };
  constexpr char32_t kBad = U'\uFFFD';
  // The rows sit on the edges of each sequence length. E9 A1 B9, for instance, carries the bits 9,
  // 0x21 and 0x39, which join to 0x9879. Overlong forms, such as C0 AF for a slash, are refused,
  // so a character has just one spelling.
  const Case cases[] = {
      {"ascii", "A!", U'A', 1, true},
      {"two bytes", "\xC3\xA9x", 0xE9, 2, true},
      {"smallest two-byte", "\xC2\x80", 0x80, 2, true},
      {"three bytes", "\xE9\xA1\xB9", 0x9879, 3, true},
      {"smallest three-byte", "\xE0\xA0\x80", 0x800, 3, true},
      {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"a real U+FFFD is valid", "\xEF\xBF\xBD", 0xFFFD, 3, true},
      {"four bytes", "\xF0\x9F\x94\x92", 0x1F512, 4, true},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"lone high surrogate", "\xED\xA0\x80", 0xD800, 3, true},
      {"lone low surrogate", "\xED\xBF\xBF", 0xDFFF, 3, true},
      {"surrogate pair written as two sequences: the first alone", "\xED\xA0\xBD\xED\xB4\x92", 0xD83D, 3, true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kBad, 1, false},
      {"lead F5", "\xF5\x80\x80\x80", kBad, 1, false},
      {"lead F8", "\xF8\x88\x80\x80\x80", kBad, 1, false},
      {"byte FE", "\xFE", kBad, 1, false},
      {"byte FF", "\xFF", kBad, 1, false},
      {"stray continuation 80", "\x80" "a", kBad, 1, false},
      {"stray continuation BF", "\xBF", kBad, 1, false},
      {"overlong slash C0 AF", "\xC0\xAF", kBad, 1, false},
      {"overlong C1 BF", "\xC1\xBF", kBad, 1, false},
      {"overlong three-byte", "\xE0\x9F\xBF", kBad, 1, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", kBad, 1, false},
      {"overlong NUL", "\xE0\x80\x80", kBad, 1, false},
      {"two-byte cut by the end", "\xC3", kBad, 1, false},
      {"three-byte cut by the end", "\xE9\xA1", kBad, 1, false},
      {"four-byte cut by the end", "\xF0\x9F\x94", kBad, 1, false},
      {"two-byte cut by ascii", "\xC3" "A", kBad, 1, false},
      {"four-byte cut by a lead byte", "\xF0\x9F\xC3\xA9", kBad, 1, false},
      {"surrogate cut by the end", "\xED\xA0", kBad, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input));
    // A malformed sequence has length 1 so that decoding can resume at the very next byte. In F0
    // 9F C3 A9 the first two bytes are bad one by one, and the whole character C3 A9 after them is
    // not lost.
    const Decoded d = decode(c.input, 0);
    EXPECT_EQ(d.codePoint, c.codePoint);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(Decode, EveryCodePointEncodesAndDecodesBackWithItsLength) {
  std::string bytes;
  // The surrogate range is included on purpose: those values encode to three bytes and come back
  // valid, like their neighbours.
  for (char32_t cp = 0; cp <= kLastCodePoint; ++cp) {
    // appendCodePoint adds to what is there, so without this the bytes of earlier code points
    // would pile up in front.
    bytes.clear();
    appendCodePoint(cp, bytes);
    // The length steps up at 0x80, 0x800 and 0x10000: 0x7FF takes two bytes and 0x800 takes three.
    const std::size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    const Decoded d = decode(bytes, 0);
    // One combined condition, and a return after the first failure, keep a broken encoder from
    // printing over a million messages.
    if (bytes.size() != expected || !d.valid || d.codePoint != cp || d.length != expected ||
        utf16Length(bytes) != (cp < 0x10000 ? 1u : 2u)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << " as " << escaped(bytes);
      return;
    }
  }
}

TEST(Utf16, EachMalformedByteIsOneReplacementUnit) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string units;
    // Differs from the input where something was malformed or joined. C0 AF becomes two
    // replacement units and comes back as six bytes; a pair written as two sequences shrinks from
    // six bytes to four.
    std::string back;  // fromUtf16 of the units
  };
  const Case cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated four-byte then ascii", "\xF0\x9F\x94" "x", u"\uFFFD\uFFFD\uFFFDx",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"cut two-byte before a letter", "\xC3" "A", u"\uFFFDA", "\xEF\xBF\xBD" "A"},
      {"FF", "\xFF", u"\uFFFD", "\xEF\xBF\xBD"},
      {"real U+FFFD", "\xEF\xBF\xBD", u"\uFFFD", "\xEF\xBF\xBD"},
      {"four-byte character", "\xF0\x9F\x94\x92", std::u16string{0xD83D, 0xDD12}, "\xF0\x9F\x94\x92"},
      {"lone low surrogate", "a\xED\xB0\x80", std::u16string{u'a', 0xDC00}, "a\xED\xB0\x80"},
      {"lone high surrogate", "\xED\xA0\xBD" "b", std::u16string{0xD83D, u'b'}, "\xED\xA0\xBD" "b"},
      // Two surrogates written apart make the pair they spell, which comes back as one character.
      {"surrogate pair written as two sequences", "\xED\xA0\xBD\xED\xB4\x92", std::u16string{0xD83D, 0xDD12},
       "\xF0\x9F\x94\x92"},
      {"low before high stays two lone surrogates", "\xED\xB4\x92\xED\xA0\xBD", std::u16string{0xDD12, 0xD83D},
       "\xED\xB4\x92\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input));
    EXPECT_EQ(toUtf16(c.input), c.units);
    EXPECT_EQ(utf16Length(c.input), c.units.size());
    EXPECT_EQ(fromUtf16(c.units), c.back);
    // Text already in the buffer shows that the function appends and does not clear or overwrite.
    std::string appended = "prefix";
    appendFromUtf16(c.units, appended);
    EXPECT_EQ(appended, "prefix" + c.back);
  }
}

TEST(LowerCase, SimpleMappingKeepsMalformedBytesAndSurrogates) {
  const struct {
    const char* name;
    std::string input;
    std::string lower;
  } cases[] = {
      {"ascii", "C:\\Users\\ABC.TXT", "c:\\users\\abc.txt"},
      {"Greek, final sigma not special", "ΣΟΦΊΑ ΌΛΟΣ", "σοφία όλοσ"},
      {"Cyrillic", "ПРИВЕТ Ёж", "привет ёж"},
      {"Turkish dotted capital I to plain i", "\xC4\xB0stanbul", "istanbul"},
      {"Turkish plain capital I to plain i", "ISPARTA", "isparta"},
      {"Turkish dotless i stays", "\xC4\xB1", "\xC4\xB1"},
      {"German sharp s stays", "STRAßE", "straße"},
      {"German capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},
      {"lone surrogate left as is", "A\xED\xA0\x80Z", "a\xED\xA0\x80z"},
      {"surrogate pair written apart left as is", "\xED\xA0\xBD\xED\xB4\x92X", "\xED\xA0\xBD\xED\xB4\x92x"},
      {"malformed bytes left as is", "A\xFF\xC3(\x80Z", "a\xFF\xC3(\x80z"},
      {"overlong A is not an A", "\xC1\x81", "\xC1\x81"},
      {"cut sequence before a capital", "\xE9\xA1" "B", "\xE9\xA1" "b"},
      {"beyond the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret long I
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input));
    EXPECT_EQ(toLowerCase(c.input), c.lower);
    // The prefix is a capital on purpose: lowering the whole buffer instead of only the new text
    // would turn it into x.
    std::string appended = "X";
    appendLowerCase(c.input, appended);
    EXPECT_EQ(appended, "X" + c.lower);
  }
}

// The rest of the text is never mapped. In C3 followed by x the first character is the malformed
// byte, so the x is not raised in its place. The dotless i shrinks from two bytes to one.
TEST(UpperCaseFirst, MapsOnlyAWholeFirstCharacter) {
  const struct {
    const char* name;
    std::string input;
    std::string upper;
  } cases[] = {
      {"ascii", "abc", "Abc"},
      {"Greek", "ωmega", "Ωmega"},
      {"Turkish i to plain I", "istanbul", "Istanbul"},
      {"Turkish dotless i to plain I", "\xC4\xB1x", "Ix"},
      {"digraph to upper, not title case", "ǆx", "Ǆx"},
      {"lone surrogate", "\xED\xA0\x80x", "\xED\xA0\x80x"},
      {"malformed first byte", "\xC3x", "\xC3x"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input));
    EXPECT_EQ(upperCaseFirst(c.input), c.upper);
  }
}

// Trimming has to go by whole characters from both ends. An ideographic space is E3 80 80, while
// E3 80 before a plain space is a cut sequence: the plain space goes and the two bytes stay.
TEST(TrimWhiteSpace, MalformedBytesAndSurrogatesAreText) {
  const struct {
    const char* name;
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"ascii", " \t a b \r\n", "a b"},
      {"no-break and ideographic space", "\xC2\xA0\xE3\x80\x80x\xE3\x80\x80", "x"},
      {"next line and line separator", "\xC2\x85x\xE2\x80\xA8", "x"},
      {"malformed byte at the end stays", " x\xFF ", "x\xFF"},
      {"malformed byte at the start stays", " \x80x ", "\x80x"},
      {"cut sequence is not a space", "\xE3\x80 ", "\xE3\x80"},
      {"lone surrogate is text", " \xED\xA0\x80 ", "\xED\xA0\x80"},
      {"zero-width no-break space is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"replacement character is text", "\xEF\xBF\xBD ", "\xEF\xBF\xBD"},
      {"only spaces", " \xE3\x80\x80 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + escaped(c.input));
    EXPECT_EQ(trimWhiteSpace(c.input), c.trimmed);
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(CountedStrings, HoldAtMost32767Units) {
  const struct {
    std::size_t units;
    // The size in bytes, two per unit, or nullopt when it does not fit in 16 bits. 32,767 units
    // make 65,534 bytes; one more makes 65,536, which would wrap to 0.
    std::optional<std::uint16_t> bytes;
  } cases[] = {
      {0, 0},
      {1, 2},
      {kMaxCountedUnits, 65534},
      {kMaxCountedUnits + 1, std::nullopt},
      {std::size_t{1} << 31, std::nullopt},  // would wrap to 0 in 16 bits
      {std::numeric_limits<std::size_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    // The limit has to be tested before doubling. Twice the largest size_t wraps, and its low 16
    // bits are 65,534, which would look like a valid count.
    EXPECT_EQ(countedStringBytes(c.units), c.bytes);
  }
}

TEST(CountedStrings, NameLimitCountsUtf16UnitsNotBytes) {
  using platform::checkName;
  const struct {
    const char* name;
    std::string input;
    std::size_t units;
    // 0 means the name is accepted.
    std::uint32_t code;
  } cases[] = {
      {"ascii at the limit", repeated("a", 32767), 32767, 0},
      {"ascii past it", repeated("a", 32768), 32768, platform::win32_error::kFilenameExcedRange},
      {"two-byte letters at the limit (65,534 bytes)", repeated("\xC3\xA9", 32767), 32767, 0},
      {"two-byte letters past it", repeated("\xC3\xA9", 32768), 32768, platform::win32_error::kFilenameExcedRange},
      {"pairs and one letter at the limit", repeated("\xF0\x9F\x94\x92", 16383) + "a", 32767, 0},
      {"pairs past it", repeated("\xF0\x9F\x94\x92", 16384), 32768, platform::win32_error::kFilenameExcedRange},
      {"malformed bytes count one unit each", repeated("\xFF", 32767), 32767, 0},
      {"malformed bytes past it", repeated("\xFF", 32768), 32768, platform::win32_error::kFilenameExcedRange},
      {"lone surrogates at the limit", repeated("\xED\xB2\x80", 32767), 32767, 0},
  };
  // The byte sizes differ widely at the same limit: 16,383 pairs and one letter are 65,533 bytes
  // but 2 x 16,383 + 1 = 32,767 units.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16Length(c.input), c.units);
    EXPECT_EQ(checkName(c.input), c.code);
    // Ties the two limits together: a name that checkName accepts must also fit a counted string,
    // and one it refuses must not.
    EXPECT_EQ(countedStringBytes(utf16Length(c.input)).has_value(), c.code == 0);
  }
}

// A name shown on a terminal or in a dialog: what could redraw the terminal or reorder the text around it
// is written out, everything else stays as it is, other scripts and lone surrogates included.
TEST(Text, EscapeControlsWritesOutWhatCouldRedrawOrReorderAndKeepsEverythingElse) {
  // A control that decodes is shown by its code point, as <U+009B> for C2 9B. A lone 9B byte has
  // no code point and is shown as <0x9B>, so the two can be told apart. The NUL row passes its
  // length, since a plain literal would end at the NUL.
  const struct {
    const char* name;
    std::string input;
    std::string shown;
  } cases[] = {
      {"plain path", "C:\\dir\\file.txt", "C:\\dir\\file.txt"},
      {"escape sequence", "a\x1b[2Jb", "a<U+001B>[2Jb"},
      {"line break and tab", "a\nb\tc\r", "a<U+000A>b<U+0009>c<U+000D>"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a<U+0000>b<U+007F>"},
      {"C1 control (CSI)", "a\xc2\x9b" "31mb", "a<U+009B>31mb"},
      {"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil<U+202E>txt.exe"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "<U+2066>x<U+2069>"},
      {"a lone byte a terminal may read as CSI", "a\x9b" "b", "a<0x9B>b"},
      {"other scripts and marks stay", "\xd9\x85\xd8\xb4\xd8\xb1\xd9\x88\xd8\xb9 \xe2\x80\x8f \xf0\x9f\x98\x80",
       "\xd9\x85\xd8\xb4\xd8\xb1\xd9\x88\xd8\xb9 \xe2\x80\x8f \xf0\x9f\x98\x80"},
      {"lone surrogate stays", "a\xed\xa0\x80z", "a\xed\xa0\x80z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escapeControls(c.input), c.shown);
  }
}

}  // namespace
}  // namespace tessvane::text
