// WTF-8 <-> UTF-16: any sequence of 16-bit units, lone surrogates included, survives the trip through
// the program's path text, and the length counted on the text is the length Windows counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessvane::fuzz::require;
  namespace text = tessvane::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  const std::string wtf8 = text::fromUtf16(units);
  require(text::toUtf16(wtf8) == units, "UTF-16 -> WTF-8 -> UTF-16 is the identity", bytes);
  require(text::utf16Length(wtf8) == units.size(), "utf16Length counts the units the text came from", bytes);

  // The same bytes taken as WTF-8 text: any input must be safe to measure and convert, and a valid one
  // (one that converts back to itself) must measure what it converts to.
  const std::u16string decoded = text::toUtf16(bytes);
  const std::size_t measured = text::utf16Length(bytes);
  if (text::fromUtf16(decoded) == bytes) {
    require(measured == decoded.size(), "utf16Length of valid WTF-8 equals its UTF-16 size", bytes);
  }
  return 0;
}
