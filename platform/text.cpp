/*
 * Converts between WTF-8 and UTF-16 and does the character-level work on names and paths:
 * lower-casing, trimming and escaping. The readers of WTF-8 step through the text with decode,
 * moving on by the length it returns; since that is at least 1 even for a malformed byte, their
 * loops end. Bytes that fail to decode are copied from the source where text is kept, because
 * their decoded value is only U+FFFD. Writing goes through appendCodePoint, which accepts
 * surrogates, so ill-formed UTF-16 survives the trip into bytes. No state is kept between calls.
 */
#include "platform/text.h"

#include <cstdio>

#include <utf8proc.h>

#include <array>
#include <cassert>
#include <limits>

namespace tessvane::text {
namespace {

constexpr bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Paths are mostly ASCII; a table keeps them off the Unicode tables entirely.
constexpr std::array<char, 128> kAsciiLower = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();

template <typename Unit>
void appendUnits(const Unit* units, std::size_t count, std::string& out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
      const char32_t next = static_cast<char16_t>(units[i + 1]);
      if (next >= 0xDC00 && next < 0xE000) {
        // Each half carries 10 bits above its base: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = U+1F600. The extra ++i skips the low half, which would otherwise be written a second
        // time.
        appendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
        ++i;
        continue;
      }
    }
    appendCodePoint(unit, out);  // lone surrogates included: that is the WTF-8 part
  }
}

template <typename Unit>
std::basic_string<Unit> unitsOf(std::string_view wtf8) {
  std::basic_string<Unit> out;
  // Enough for any input: sequences of one to three bytes and malformed bytes give one unit,
  // four-byte sequences two.
  out.reserve(wtf8.size());
  std::size_t at = 0;
  while (at < wtf8.size()) {
    const Decoded d = decode(wtf8, at);
    if (d.codePoint >= 0x10000) {
      // At most 0xFFFFF, so both halves fit in 10 bits. U+1F600 leaves 0xF600, which splits into
      // D83D and DE00.
      const char32_t v = d.codePoint - 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (v >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(d.codePoint));
    }
    at += d.length;
  }
  return out;
}

}  // namespace

Decoded decode(std::string_view s, std::size_t at) {
  // Callers must check the position first, as the loops here do and upperCaseFirst does by
  // returning early on empty text.
  assert(at < s.size());
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t extra = 0;
  char32_t cp = 0;
  // The smallest value that needs a sequence of this length; anything below it is an overlong
  // form.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    return {};
  }
  // The sequence needs extra + 1 bytes. With E2 as the second of three bytes, 2 remain and extra
  // is 2, so it is cut short and only the lead byte is consumed.
  if (s.size() - at <= extra) return {};
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if (!isContinuation(c)) return {};
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // C0 80 yields 0, below 0x80, and F4 90 80 80 yields 0x110000, above the last code point; both
  // are rejected. Surrogates pass on purpose, as WTF-8 allows them.
  if (cp < minimum || cp > kLastCodePoint) return {};
  return {cp, extra + 1, true};
}

void appendCodePoint(char32_t cp, std::string& out) {
  assert(cp <= kLastCodePoint);
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t utf16Length(std::string_view wtf8) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < wtf8.size()) {
    if (static_cast<unsigned char>(wtf8[at]) < 0x80) {
      ++units;
      ++at;
      continue;
    }
    const Decoded d = decode(wtf8, at);
    units += d.codePoint >= 0x10000 ? 2 : 1;
    at += d.length;
  }
  return units;
}

std::optional<std::uint16_t> countedStringBytes(std::size_t units) {
  // The limit is 65535 / 2 = 32767 units, or 65534 bytes; one more unit would wrap the 16-bit
  // count to 0.
  if (units > std::numeric_limits<std::uint16_t>::max() / 2) return std::nullopt;
  return static_cast<std::uint16_t>(units * 2);
}

std::u16string toUtf16(std::string_view wtf8) { return unitsOf<char16_t>(wtf8); }

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  appendFromUtf16(utf16, out);
  return out;
}

// Each call stands alone: a surrogate pair split between two calls is written as two three-byte
// sequences, not one of four bytes.
void appendFromUtf16(std::u16string_view utf16, std::string& out) { appendUnits(utf16.data(), utf16.size(), out); }

#ifdef _WIN32
std::wstring toWide(std::string_view wtf8) { return unitsOf<wchar_t>(wtf8); }

std::string fromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  appendFromWide(wide, out);
  return out;
}

void appendFromWide(std::wstring_view wide, std::string& out) { appendUnits(wide.data(), wide.size(), out); }
#endif

void appendLowerCase(std::string_view text, std::string& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A run of ASCII, most of any path, goes through the table in one pass.
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    if (end > at) {
      const std::size_t to = out.size();
      out.resize(to + (end - at));
      // Taken after the resize, which may move the storage. For the same reason `text` must not
      // view into `out`.
      char* write = out.data() + to;
      for (std::size_t i = at; i < end; ++i) *write++ = kAsciiLower[static_cast<unsigned char>(text[i])];
      at = end;
      continue;
    }
    const Decoded d = decode(text, at);
    const char32_t lower =
        d.valid && !isSurrogate(d.codePoint)
            ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.codePoint)))
            : d.codePoint;
    // Re-encoding a malformed byte would turn it into the three bytes of U+FFFD, so the source
    // bytes are copied.
    if (!d.valid || lower == d.codePoint) {
      out.append(text.substr(at, d.length));
    } else {
      // The length may change: the Kelvin sign U+212A takes three bytes and its lower case "k"
      // one.
      appendCodePoint(lower, out);
    }
    at += d.length;
  }
}

std::string toLowerCase(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  appendLowerCase(text, lower);
  return lower;
}

std::string upperCaseFirst(std::string_view text) {
  if (text.empty()) return std::string(text);
  const Decoded first = decode(text, 0);
  if (!first.valid || isSurrogate(first.codePoint)) return std::string(text);
  const auto upper = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(first.codePoint)));
  if (upper == first.codePoint) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  appendCodePoint(upper, out);
  out.append(text.substr(first.length));
  return out;
}

bool isWhiteSpace(char32_t c) {
  // These controls have no separator category, so the lookup below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
  if (c < 0xA0 || c > kLastCodePoint || isSurrogate(c)) return false;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// Runs forward only, since malformed bytes are defined by decoding from the front. The result
// views the caller's storage and lives no longer than it.
std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character that is not white space
  bool seenText = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded d = decode(text, at);
    if (!d.valid || !isWhiteSpace(d.codePoint)) {
      if (!seenText) begin = at;
      seenText = true;
      end = at + d.length;
    }
    at += d.length;
  }
  return seenText ? text.substr(begin, end - begin) : std::string_view{};
}

bool isControlOrBidiMark(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escapeControls(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    if (!d.valid || (isControlOrBidiMark(d.codePoint) && !(keepLineBreaks && d.codePoint == U'\n'))) {
      // The largest code point escaped is U+2069, so the longest text is 8 characters plus the
      // terminator.
      char buffer[16];
      if (d.valid) {
        std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(d.codePoint));
      } else {
        // Takes the byte from the text, as the decoded value is U+FFFD for every malformed byte.
        std::snprintf(buffer, sizeof buffer, "<0x%02X>", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
      }
      out += buffer;
    } else {
      out.append(text.substr(at, d.length));
    }
    at += d.length;
  }
  return out;
}

}  // namespace tessvane::text
