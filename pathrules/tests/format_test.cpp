/*
 * Pins the exact texts and rates the formatting functions give, mostly through tables of input and
 * expected result. The rows sit on the edges where the output changes: rounding ties, unit
 * changes, sign, and the ends of the integer and double ranges. The loops use non-fatal checks
 * with a trace of the input, so one failing row is named and the rest still run.
 */
#include "pathrules/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tessvane::pathrules {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(FormatSize, BytesBelow1024ThenOneDecimalOfTheLargestFittingUnit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The unit is chosen before rounding: 2^20 - 1 shifted right ten bits is 1023, so it stays in
  // KB, and 1023.999 then rounds to 1024.0. kMax becomes 2^63 as a double, and 2^63 / 2^60 is 8.0.
  // Negative counts are below 1024 and so stay in bytes, down to kMin.
  const struct {
    std::int64_t bytes;
    const char* expected;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1280, "1.2 KB"},   // 1.25 exactly: the tie goes to the even digit
      {1331, "1.3 KB"},   // 1.2998046875: just below 1.3, rounds up
      {3328, "3.2 KB"},   // 3.25 exactly: even digit again
      {3840, "3.8 KB"},   // 3.75 exactly: 3.8 is the even neighbour
      {(1 << 20) - 1, "1024.0 KB"},
      {1 << 20, "1.0 MB"},
      {(std::int64_t{1} << 20) * 5 / 2, "2.5 MB"},
      {std::int64_t{1} << 30, "1.0 GB"},
      {std::int64_t{1} << 40, "1.0 TB"},
      {std::int64_t{1} << 50, "1.0 PB"},
      {std::int64_t{1} << 60, "1.0 EB"},
      {kMax, "8.0 EB"},
      {-1, "-1 B"},
      {-5000, "-5000 B"},
      {kMin, "-9223372036854775808 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatSize(c.bytes), c.expected);
  }
}

TEST(FormatFixed, RoundsTheExactBinaryValueWithTiesToEven) {
  // Only values a double holds exactly, such as 0.125, can tie; 2.675 is stored slightly low and
  // so rounds down to 2.67. The -1 decimals are clamped to 0.
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {0.15, 1, "0.1"},  // stored as 0.1499999999999999944...
      {0.35, 1, "0.3"},  // stored as 0.3499999999999999778...
      {2.675, 2, "2.67"},
      {1e21, 0, "1000000000000000000000"},
      {123456.789, 0, "123457"},
      {0.0, 1, "0.0"},
      {1.0, 3, "1.000"},
      {7.25, -1, "7"},
      {std::numeric_limits<double>::infinity(), 0, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 1, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals << " decimals");
    EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
  }
}

TEST(FormatFixed, ShowsTheExactExpansionOfTinyAndHugeValues) {
  // The smallest double is 2^-1074, which needs exactly 1074 decimals; with the leading "0." that
  // makes 1076 characters.
  const std::string tiny = formatFixed(std::numeric_limits<double>::denorm_min(), 1074);
  EXPECT_EQ(tiny.substr(0, 10), "0.00000000");
  EXPECT_EQ(tiny.size(), 1076u);
  EXPECT_EQ(tiny.back(), '5');  // 2^-1074 ends in ...625
  const std::string huge = formatFixed(std::numeric_limits<double>::max(), 0);
  EXPECT_EQ(huge.size(), 309u);
  EXPECT_EQ(huge.substr(0, 6), "179769");
  // Past the last digit a double can have, more decimals would only be zeros.
  EXPECT_EQ(formatFixed(1.0, 5000), "1." + std::string(1100, '0'));
}

TEST(FormatElapsed, GoStyleTextOfTheNearestMillisecond) {
  // Rounding comes before the choice of units, so 999.5 ms becomes 1000 ms and prints as "1s".
  // Milliseconds are padded to three digits before trailing zeros go: 10 becomes "010", then "01",
  // giving "0.01s". The two extreme counts differ by one nanosecond in magnitude and round to the
  // same millisecond; the minimum also shows that negating it does not overflow.
  const struct {
    nanoseconds elapsed;
    const char* expected;
  } cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(499'999), "0s"},
      {nanoseconds(500'000), "1ms"},  // an exact half rounds up
      {nanoseconds(1'499'999), "1ms"},
      {nanoseconds(1'500'000), "2ms"},
      {milliseconds(15), "15ms"},
      {milliseconds(999), "999ms"},
      {nanoseconds(999'500'000), "1s"},
      {seconds(1), "1s"},
      {milliseconds(1235), "1.235s"},
      {milliseconds(1230), "1.23s"},
      {milliseconds(1200), "1.2s"},
      {milliseconds(1005), "1.005s"},
      {nanoseconds(1'234'567'890), "1.235s"},
      {seconds(59), "59s"},
      {seconds(60), "1m0s"},
      {milliseconds(61'500), "1m1.5s"},
      {minutes(59) + seconds(59), "59m59s"},
      {hours(1), "1h0m0s"},
      {hours(1) + minutes(2) + milliseconds(3004), "1h2m3.004s"},
      {hours(100) + milliseconds(10), "100h0m0.01s"},
      {-milliseconds(1500), "-1.5s"},
      {nanoseconds(-500'000), "-1ms"},
      {nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.855s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.855s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(formatElapsed(c.elapsed), c.expected);
  }
}

TEST(RatePerSecond, DividesByFractionalSecondsAndGivesInfinityForAZeroInterval) {
  EXPECT_DOUBLE_EQ(ratePerSecond(100, milliseconds(250)), 400.0);
  EXPECT_DOUBLE_EQ(ratePerSecond(3, nanoseconds(1'500'000'000)), 2.0);
  // No items in a real interval is a rate of 0; only a zero interval makes it NaN.
  EXPECT_EQ(ratePerSecond(0, seconds(2)), 0.0);
  EXPECT_EQ(ratePerSecond(100, nanoseconds(0)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ratePerSecond(-1, nanoseconds(0)), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(ratePerSecond(0, nanoseconds(0))));
  // An infinite rate can go straight to formatFixed, without a check for a zero interval at the
  // caller.
  EXPECT_EQ(formatFixed(ratePerSecond(100, nanoseconds(0)), 0), "+Inf");
}

}  // namespace
}  // namespace tessvane::pathrules
