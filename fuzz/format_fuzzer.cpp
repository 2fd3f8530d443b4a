// The number and duration texts: no crash for any input, and each text reads back as the value it was
// made from, rounded as promised.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "pathrules/format.h"

namespace {

using tessvane::fuzz::require;
using namespace tessvane::pathrules;

// Negative counts fall under 1024 too, so -5 must print as "-5 B". Larger counts are taken apart
// in steps: shape, then unit, then figure.
void checkSize(std::int64_t bytes) {
  const std::string text = formatSize(bytes);
  if (bytes < 1024) {
    require(text == std::to_string(bytes) + " B", "small counts print as %d B", text);
    return;
  }
  // "<digits>.<digit> <unit>B"
  const std::size_t space = text.find(' ');
  // With at least three characters before the space and exactly two after it, as in "1.5 KB"
  // (space at 3, size 6), the indexing of text below stays in range, so this check has to come
  // first.
  require(space != std::string::npos && space >= 3 && text.size() == space + 3 && text.back() == 'B',
          "size text has the shape \"%.1f %cB\"", text);
  require(text[space - 2] == '.', "size text has exactly one decimal", text);
  const std::size_t unit = std::string_view("KMGTPE").find(text[space + 1]);
  require(unit != std::string_view::npos, "size unit is one of KMGTPE", text);
  // K has index 0 and shifts by 10 bits, E has index 5 and shifts by 60.
  const int shift = 10 * static_cast<int>(unit + 1);
  // The shift drops the remainder, so 1048575 has the quotient 1023 and must stay in KB, although
  // its figure rounds up to 1024.0. That is why the figure's upper bound below includes 1024.0.
  const std::int64_t quotient = bytes >> shift;
  require(quotient >= 1 && quotient < 1024, "the unit is the largest the count reaches", text);

  const double shown = std::strtod(text.substr(0, space).c_str(), nullptr);
  const double exact = std::ldexp(static_cast<double>(bytes), -shift);
  // Half a decimal step either way accepts both neighbours of a tie (1.25 as 1.2 or 1.3); the tiny
  // extra absorbs floating-point error.
  require(std::fabs(shown - exact) <= 0.05 + 1e-12, "the figure is the quotient to one decimal", text);
  require(shown >= 1.0 && shown <= 1024.0, "the figure lies in [1.0, 1024.0]", text);
}

void checkFixed(double value, int decimals) {
  const std::string text = formatFixed(value, decimals);
  // NaN and the infinities return early because printf spells them differently from the texts
  // required here.
  if (std::isnan(value)) {
    require(text == "NaN", "NaN prints NaN", text);
    return;
  }
  if (std::isinf(value)) {
    require(text == (value > 0 ? "+Inf" : "-Inf"), "infinities print Go's way", text);
    return;
  }
  // glibc's printf rounds the exact binary value with ties to even, which is the promise.
  char expected[512];
  // A negative precision would make printf fall back to six decimals, so it is raised to 0. The
  // largest double has 309 integer digits; with a sign, a point and 40 decimals that is 351
  // characters, which fits the buffer.
  const int length = std::snprintf(expected, sizeof expected, "%.*f", std::max(decimals, 0), value);
  require(length > 0 && static_cast<std::size_t>(length) < sizeof expected && text == expected,
          "formatFixed matches glibc's correctly rounded %.Nf", text);
}

// Reads a duration text back into signed milliseconds, or nothing when it is not in the promised shape.
std::optional<__int128> parseElapsed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Takes the leading digits off `text` and leaves the unit at its front. A leading zero is
  // refused unless the number is "0" itself.
  auto number = [&text]() -> std::optional<__int128> {
    std::size_t digits = 0;
    __int128 value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || (digits > 1 && text.front() == '0')) return std::nullopt;
    text.remove_prefix(digits);
    return value;
  };
  const auto sign = [negative](__int128 ms) { return negative ? -ms : ms; };

  // "-0s" is refused, so a negative value that rounds to zero must lose its sign.
  if (text == "0s") return negative ? std::nullopt : std::optional<__int128>(0);
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    text.remove_suffix(2);
    const auto ms = number();
    if (!ms || !text.empty() || *ms == 0 || *ms >= 1000) return std::nullopt;
    return sign(*ms);
  }
  __int128 total = 0;
  bool hours = false;
  bool minutes = false;
  // A number's unit is known only from the character after it, so `part` waits until that is seen,
  // is added to `total`, and is read anew. "1h2m3.5s" gives 3,600,000 + 120,000 + 3,500 =
  // 3,723,500.
  auto part = number();
  if (!part) return std::nullopt;
  if (!text.empty() && text.front() == 'h') {
    text.remove_prefix(1);
    if (*part == 0) return std::nullopt;
    total += *part * 3'600'000;
    hours = true;
    part = number();
    if (!part || text.empty() || text.front() != 'm') return std::nullopt;  // hours always show minutes
  }
  if (!text.empty() && text.front() == 'm') {
    text.remove_prefix(1);
    // Zero minutes are right after hours ("1h0m5s") but not as the first part.
    if ((hours && *part >= 60) || (!hours && *part == 0)) return std::nullopt;
    total += *part * 60'000;
    minutes = true;
    part = number();
    if (!part) return std::nullopt;
  }
  if (minutes && *part >= 60) return std::nullopt;
  total += *part * 1000;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    std::size_t digits = 0;
    __int128 fraction = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      fraction = fraction * 10 + (text[digits] - '0');
      ++digits;
    }
    // No trailing zero is allowed, so "1.50s" is refused and "1.5s" accepted.
    if (digits == 0 || digits > 3 || text[digits - 1] == '0') return std::nullopt;
    // Scales the fraction to milliseconds: ".5" becomes 500 and ".05" becomes 50.
    for (std::size_t i = digits; i < 3; ++i) fraction *= 10;
    text.remove_prefix(digits);
    total += fraction;
  }
  // Anything under a second belongs to the "ms" form, so "0.5s" is refused.
  if (text != "s" || total < 1000) return std::nullopt;
  return sign(total);
}

void checkElapsed(std::int64_t nanoseconds) {
  const std::string text = formatElapsed(std::chrono::nanoseconds(nanoseconds));
  const std::optional<__int128> parsed = parseElapsed(text);
  require(parsed.has_value(), "the duration text has Go's shape", text);
  // Nearest millisecond, an exact half away from zero.
  const __int128 magnitude = nanoseconds < 0 ? -static_cast<__int128>(nanoseconds) : nanoseconds;
  // Adding half before the truncating division rounds the magnitude: -1,500,000 ns gives 2, then
  // -2 ms. In 128 bits neither negating the smallest 64-bit value nor the addition can overflow.
  const __int128 ms = (magnitude + 500'000) / 1'000'000;
  require(*parsed == (nanoseconds < 0 ? -ms : ms), "the duration text reads back as the rounded value", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  checkSize(input.ConsumeIntegral<std::int64_t>());
  // Raw bits, so that NaNs, infinities and subnormals come up as often as ordinary numbers.
  const double value = std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
  // The range starts below zero to exercise negative precisions, and its top keeps the text within
  // checkFixed's buffer.
  checkFixed(value, input.ConsumeIntegralInRange<int>(-2, 40));
  const std::int64_t nanoseconds = input.ConsumeIntegral<std::int64_t>();
  checkElapsed(nanoseconds);
  const std::int64_t count = input.ConsumeIntegral<std::int64_t>();
  const double rate = ratePerSecond(count, std::chrono::nanoseconds(nanoseconds));
  // Reads as an implication: only a zero interval with a nonzero count is held to an infinite
  // rate; 0 over 0 is left open.
  require(nanoseconds != 0 || count == 0 || std::isinf(rate), "a zero interval gives an infinite rate");
  (void)formatFixed(rate, 0);
  return 0;
}
