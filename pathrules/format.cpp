#include "pathrules/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tessvane::pathrules {
namespace {

// Beyond this many decimals a double has no more digits to show; larger requests add only zeros, and
// the cap keeps the buffer bounded.
constexpr int kMaxDecimals = 1100;

}  // namespace

std::string formatSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr char kUnits[] = "KMGTPE";
  std::int64_t quotient = bytes >> 10;
  std::int64_t divisor = 1024;
  std::size_t unit = 0;
  while (quotient >= 1024) {
    quotient >>= 10;
    divisor <<= 10;
    ++unit;
  }
  return formatFixed(static_cast<double>(bytes) / static_cast<double>(divisor), 1) + ' ' + kUnits[unit] + 'B';
}

std::string formatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // Sign, the 309 integer digits of the largest double, the point and the decimals.
  std::string text(static_cast<std::size_t>(decimals) + 320, '\0');
  // printf rounds through the C library, and MinGW's does not round ties to even from the exact binary
  // value; to_chars does, the same on every platform.
  const std::to_chars_result result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc{}) return "NaN";  // cannot happen with the buffer sized above
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

std::string formatElapsed(std::chrono::nanoseconds elapsed) {
  const std::int64_t ns = elapsed.count();
  // Work on the magnitude as unsigned so that the most negative count cannot overflow.
  const std::uint64_t magnitude = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  const std::uint64_t totalMs = (magnitude + 500'000) / 1'000'000;
  if (totalMs == 0) return "0s";

  std::string text = ns < 0 ? "-" : "";
  if (totalMs < 1000) return text + std::to_string(totalMs) + "ms";

  const std::uint64_t hours = totalMs / 3'600'000;
  const std::uint64_t minutes = totalMs / 60'000 % 60;
  const std::uint64_t seconds = totalMs / 1000 % 60;
  const std::uint64_t millis = totalMs % 1000;
  if (hours > 0) text += std::to_string(hours) + 'h';
  if (totalMs >= 60'000) text += std::to_string(minutes) + 'm';
  text += std::to_string(seconds);
  if (millis > 0) {
    std::string fraction = std::to_string(millis);
    fraction.insert(0, 3 - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.' + fraction;
  }
  return text + 's';
}

double ratePerSecond(std::int64_t count, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds == 0) {
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    return count > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(count) / seconds;
}

}  // namespace tessvane::pathrules
