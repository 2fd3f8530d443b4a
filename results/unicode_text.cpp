#include "results/unicode_text.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace tessvane::results {
namespace {

// Paths are mostly ASCII; a table keeps them off the Unicode tables entirely.
constexpr std::array<char, 128> kAsciiLower = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();

struct Decoded {
  std::int32_t codePoint = -1;  // -1: the byte at the position does not start a valid character
  std::size_t length = 1;
};

Decoded decodeAt(std::string_view text, std::size_t position) {
  utf8proc_int32_t codePoint = -1;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + position);
  const auto used = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - position), &codePoint);
  if (used <= 0) return {};
  return {codePoint, static_cast<std::size_t>(used)};
}

bool isWhiteSpace(std::int32_t c) {
  if (c < 0) return false;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
  if (c < 0xA0) return false;
  const auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

void appendLowerCase(std::string_view text, std::string& out) {
  std::size_t position = 0;
  while (position < text.size()) {
    // A run of ASCII, most of any path, goes through the table in one pass.
    std::size_t end = position;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    if (end > position) {
      const std::size_t at = out.size();
      out.resize(at + (end - position));
      char* to = out.data() + at;
      for (std::size_t i = position; i < end; ++i) *to++ = kAsciiLower[static_cast<unsigned char>(text[i])];
      position = end;
      continue;
    }
    const Decoded decoded = decodeAt(text, position);
    if (decoded.codePoint < 0) {
      out.push_back(text[position]);
      ++position;
      continue;
    }
    const utf8proc_int32_t lower = utf8proc_tolower(decoded.codePoint);
    if (lower == decoded.codePoint) {
      out.append(text.substr(position, decoded.length));
    } else {
      std::array<utf8proc_uint8_t, 4> encoded{};
      const auto length = utf8proc_encode_char(lower, encoded.data());
      out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
    }
    position += decoded.length;
  }
}

std::string toLowerCase(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  appendLowerCase(text, lower);
  return lower;
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character that is not white space
  bool seenText = false;
  std::size_t position = 0;
  while (position < text.size()) {
    const Decoded decoded = decodeAt(text, position);
    if (!isWhiteSpace(decoded.codePoint)) {
      if (!seenText) begin = position;
      seenText = true;
      end = position + decoded.length;
    }
    position += decoded.length;
  }
  return seenText ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace tessvane::results
