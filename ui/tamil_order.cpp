/*
 * Decodes UTF-8 text into code points, then writes it back with each Tamil vowel sign that is
 * drawn first moved ahead of the consonant just before it, and each two-part sign split around
 * that consonant.
 */
#include "ui/tamil_order.h"

#include <vector>

#include "platform/text.h"

namespace tessvane::ui {
namespace {

bool isTamilConsonant(char32_t c) { return c >= 0x0B95 && c <= 0x0BB9; }

}  // namespace

// Apply it once only: in ெகெக, which is already reordered, a second pass would swap the middle
// pair and give ெெகக.
std::string tamilVisualOrder(std::string_view text) {
  // Fast path: no Tamil vowel sign of either kind (all encode as E0 AF 86..8C).
  if (text.find("\xE0\xAF") == std::string_view::npos) return std::string(text);

  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded d = text::decode(text, i);
    points.push_back(d.codePoint);
    i += d.length;
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    const char32_t next = i + 1 < points.size() ? points[i + 1] : 0;
    if (isTamilConsonant(c)) {
      char32_t before = 0;
      char32_t after = 0;
      switch (next) {
        case 0x0BC6: case 0x0BC7: case 0x0BC8: before = next; break;
        // U+0B95 U+0BCA comes out as U+0BC6 U+0B95 U+0BBE.
        case 0x0BCA: before = 0x0BC6; after = 0x0BBE; break;
        case 0x0BCB: before = 0x0BC7; after = 0x0BBE; break;
        case 0x0BCC: before = 0x0BC6; after = 0x0BD7; break;
        default: break;
      }
      if (before != 0) {
        text::appendCodePoint(before, out);
        text::appendCodePoint(c, out);
        if (after != 0) text::appendCodePoint(after, out);
        // The sign is already written; without this step it would appear a second time.
        ++i;
        continue;
      }
    }
    text::appendCodePoint(c, out);
  }
  return out;
}

}  // namespace tessvane::ui
