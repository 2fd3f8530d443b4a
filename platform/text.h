// The program's one text module: WTF-8 decoding and encoding, UTF-16 conversion and lengths, Unicode
// lower case and white space. Every layer that looks at characters goes through it, so that a path is
// measured, converted, filtered and drawn under the same reading of its bytes.
//
// Paths are held as WTF-8: UTF-8 that may also carry unpaired surrogates, so that every Windows file
// name (which is any sequence of 16-bit units) round-trips. Lengths that matter to Windows are counted
// in UTF-16 units.
//
// Malformed input, one rule everywhere: a byte that does not start a well-formed WTF-8 sequence is one
// unit on its own. That is a continuation byte (80..BF) where a character should start; C0, C1 and
// F5..FF; a lead byte whose sequence the end of the text or a byte other than a continuation byte cuts
// short; a lead byte of an overlong form; a lead byte of a value above U+10FFFF. Such a byte decodes as
// U+FFFD (marked invalid, so callers that keep bytes can tell it from a real U+FFFD), counts as one
// UTF-16 unit, converts to one U+FFFD, and decoding resumes at the very next byte. Surrogates
// (U+D800..U+DFFF as ED A0..BF xx) are characters here, each three-byte sequence on its own: a high and
// a low surrogate written one after the other decode as two surrogates, as they count in UTF-16 (two
// units), and convert to the pair they spell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessvane::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr char32_t kLastCodePoint = 0x10FFFF;

// The most UTF-16 units a counted string of the system (UNICODE_STRING: a byte count in 16 bits)
// carries, and so the longest file name and the longest extended-length path.
inline constexpr std::size_t kMaxCountedUnits = 32767;

[[nodiscard]] constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct Decoded {
  char32_t codePoint = kReplacementCharacter;
  std::size_t length = 1;  // bytes taken, 1..4
  bool valid = false;      // false: the byte at the position starts no sequence (see the rule above)
};

// The character that starts at byte `at` (at < text.size()).
[[nodiscard]] Decoded decode(std::string_view wtf8, std::size_t at);

// Appends the WTF-8 bytes of one code point (surrogates included; at most U+10FFFF).
void appendCodePoint(char32_t codePoint, std::string& out);

// Number of UTF-16 code units the WTF-8 text takes: one per code point, two beyond U+FFFF, one per
// malformed byte. Always toUtf16(wtf8).size().
[[nodiscard]] std::size_t utf16Length(std::string_view wtf8);

// The byte count of `units` UTF-16 units in a UNICODE_STRING's 16-bit length; none when it does not fit.
[[nodiscard]] std::optional<std::uint16_t> countedStringBytes(std::size_t units);

// WTF-8 to UTF-16; malformed bytes become U+FFFD (they cannot arise from fromUtf16).
[[nodiscard]] std::u16string toUtf16(std::string_view wtf8);

// UTF-16 (possibly ill-formed) to WTF-8; lone surrogates are encoded as three-byte sequences.
[[nodiscard]] std::string fromUtf16(std::u16string_view utf16);
void appendFromUtf16(std::u16string_view utf16, std::string& out);

#ifdef _WIN32
[[nodiscard]] std::wstring toWide(std::string_view wtf8);
[[nodiscard]] std::string fromWide(std::wstring_view wide);
void appendFromWide(std::wstring_view wide, std::string& out);
#endif

// Every character replaced by its simple (one-to-one) Unicode lower-case mapping. Malformed bytes and
// surrogates are kept as they are, so that the result still contains every other character in place
// and a name that only differs in its undecodable bytes still lowers to a different text.
[[nodiscard]] std::string toLowerCase(std::string_view text);
void appendLowerCase(std::string_view text, std::string& out);

// The text with its first character replaced by its simple upper-case mapping; text that does not
// start with a character that has one comes back unchanged.
[[nodiscard]] std::string upperCaseFirst(std::string_view text);

// Whether a code point has the White_Space property: tab to carriage return, space, U+0085 and the
// space, line and paragraph separators.
[[nodiscard]] bool isWhiteSpace(char32_t c);

// The text without leading and trailing white space; malformed bytes are never white space.
[[nodiscard]] std::string_view trimWhiteSpace(std::string_view text);

// A name or path as it may be shown on a terminal or in a dialog: every C0 and C1 control character,
// DEL and the bidirectional embedding, override and isolate marks written as "<U+001B>", since a
// name is anybody's text and these would redraw a terminal, or reorder the question around the name.
// A malformed byte, which a terminal set to another encoding may take for a control, is written as
// "<0x9B>".
// With `keepLineBreaks`, "\n" stays: the line breaks of a text of the program's own, around names.
[[nodiscard]] std::string escapeControls(std::string_view text, bool keepLineBreaks = false);
[[nodiscard]] bool isControlOrBidiMark(char32_t c);

}  // namespace tessvane::text
