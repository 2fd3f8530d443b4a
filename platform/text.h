// Text conversion between the program's path representation and the system's.
//
// Paths are held as WTF-8: UTF-8 that may also carry unpaired surrogates, so that every Windows file
// name (which is any sequence of 16-bit units) round-trips. Lengths that matter to Windows are counted
// in UTF-16 units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessvane::text {

// Number of UTF-16 code units the WTF-8 text takes: one per code point, two beyond U+FFFF.
// Bytes that do not form a valid sequence count one unit each.
[[nodiscard]] std::size_t utf16Length(std::string_view wtf8);

// WTF-8 to UTF-16; invalid bytes become U+FFFD (they cannot arise from fromUtf16).
[[nodiscard]] std::u16string toUtf16(std::string_view wtf8);

// UTF-16 (possibly ill-formed) to WTF-8; lone surrogates are encoded as three-byte sequences.
[[nodiscard]] std::string fromUtf16(std::u16string_view utf16);

#ifdef _WIN32
[[nodiscard]] std::wstring toWide(std::string_view wtf8);
[[nodiscard]] std::string fromWide(std::wstring_view wide);
#endif

}  // namespace tessvane::text
