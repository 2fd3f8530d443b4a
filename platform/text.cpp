#include "platform/text.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessvane::text {
namespace {

// Decodes one WTF-8 sequence at `pos`; returns the code point and advances `pos`. Surrogate code
// points are accepted (that is what WTF-8 adds to UTF-8); a malformed byte yields U+FFFD and one byte.
char32_t decode(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  if (pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return U'\uFFFD';
  }
  for (int i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF) {
    ++pos;
    return U'\uFFFD';
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void encode(char32_t cp, std::string& out) {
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

}  // namespace

std::size_t utf16Length(std::string_view wtf8) {
  // Must agree with toUtf16 unit for unit, malformed bytes included, so lengths measured here are the
  // lengths Windows will see.
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < wtf8.size()) {
    if (static_cast<unsigned char>(wtf8[pos]) < 0x80) {
      ++units;
      ++pos;
      continue;
    }
    units += decode(wtf8, pos) >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::u16string toUtf16(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  std::size_t pos = 0;
  while (pos < wtf8.size()) {
    const char32_t cp = decode(wtf8, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      encode(cp, out);
      ++i;
    } else {
      encode(unit, out);  // lone surrogates included: that is the WTF-8 part
    }
  }
  return out;
}

#ifdef _WIN32
std::wstring toWide(std::string_view wtf8) {
  const std::u16string u = toUtf16(wtf8);
  return std::wstring(u.begin(), u.end());
}

std::string fromWide(std::wstring_view wide) {
  const std::u16string u(wide.begin(), wide.end());
  return fromUtf16(u);
}
#endif

}  // namespace tessvane::text
