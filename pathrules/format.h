// Number and duration texts for the summaries, the status line and the export report. They follow the
// conventions of printf's %d and %.Nf and of Go's duration text, but round the same way on every
// platform: from the exact binary value, ties to the even digit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessvane::pathrules {

// Byte count as "%d B" below 1024, else "%.1f %cB" with K, M, G, T, P or E: "1.5 KB", "1024.0 KB",
// "8.0 EB". The unit is chosen by shifting right ten bits at a time, so the rounded figure can reach 1024.0.
[[nodiscard]] std::string formatSize(std::int64_t bytes);

// printf's "%.<decimals>f", correctly rounded with ties to even; infinities print "+Inf" and "-Inf",
// NaN prints "NaN". Negative `decimals` count as 0, and more than 1100 (past the last digit any double
// has) as 1100.
[[nodiscard]] std::string formatFixed(double value, int decimals);

// Elapsed time rounded to the nearest millisecond (an exact half away from zero): "0s", "15ms", "1.235s",
// "1m1.5s", "1h0m0s", "1h2m3.004s". Negative durations carry a leading "-".
[[nodiscard]] std::string formatElapsed(std::chrono::nanoseconds elapsed);

// Items per second over an elapsed time, fraction of a second included. A zero interval (the clock
// ticks coarsely) gives +inf for a positive count, -inf for a negative one and NaN for none.
[[nodiscard]] double ratePerSecond(std::int64_t count, std::chrono::nanoseconds elapsed);

}  // namespace tessvane::pathrules
