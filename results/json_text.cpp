/*
 * Turns text into a quoted JSON literal and back, one pass in each direction. Writing copies runs
 * of ordinary characters as they are and escapes only quotes, backslashes, control characters,
 * lone surrogates and undecodable bytes. Reading undoes this and also accepts escapes the writer
 * doesn't produce, such as \/ and surrogate pairs.
 */
#include "results/json_text.h"

#include "platform/text.h"

namespace tessvane::results {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void appendUnicodeEscape(char32_t unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(unit >> shift) & 0xF]);
}

// Gives nothing when fewer than four characters are left or one is no hex digit; both letter cases
// count.
std::optional<char32_t> readHex4(std::string_view json, std::size_t at) {
  if (at + 4 > json.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = json[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

}  // namespace

void appendJsonString(std::string_view wtf8, std::string& out) {
  out.push_back('"');
  std::size_t at = 0;
  while (at < wtf8.size()) {
    const auto byte = static_cast<unsigned char>(wtf8[at]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (byte < 0x20) {
            appendUnicodeEscape(byte, out);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++at;
      continue;
    }
    const text::Decoded decoded = text::decode(wtf8, at);
    if (!decoded.valid) {
      appendUnicodeEscape(text::kReplacementCharacter, out);
    } else if (text::isSurrogate(decoded.codePoint)) {
      appendUnicodeEscape(decoded.codePoint, out);
    } else {
      // Valid non-ASCII characters stay as raw bytes, not escapes.
      out.append(wtf8.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  out.push_back('"');
}

// Works on its own position `i` and moves `at` only on success, so after a failure the caller's
// position is unchanged.
std::optional<std::string> readJsonString(std::string_view json, std::size_t& at) {
  if (at >= json.size() || json[at] != '"') return std::nullopt;
  std::string out;
  std::size_t i = at + 1;
  while (i < json.size()) {
    const char c = json[i];
    if (c == '"') {
      at = i + 1;
      return out;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= json.size()) return std::nullopt;
    const char escaped = json[i + 1];
    i += 2;
    switch (escaped) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::optional<char32_t> unit = readHex4(json, i);
        if (!unit) return std::nullopt;
        i += 4;
        char32_t codePoint = *unit;
        // A high surrogate followed by an escaped low one is one character; alone, each stays itself.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 6 <= json.size() && json[i] == '\\' &&
            json[i + 1] == 'u') {
          // If no low surrogate follows, `i` stays put and the next round reads that escape by
          // itself.
          const std::optional<char32_t> low = readHex4(json, i + 2);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        text::appendCodePoint(codePoint, out);
        break;
      }
      default: return std::nullopt;
    }
  }
  // The text ended before a closing quote.
  return std::nullopt;
}

}  // namespace tessvane::results
