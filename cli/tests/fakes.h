// Stand-ins for the command line's services: a stream that keeps what is written and a clock the test
// moves, each with a hook through which a test can press Ctrl+C in the middle of a scan or a deletion.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::cli::testing {

class StringStream final : public platform::OutputStream {
 public:
  explicit StringStream(std::string name = "stream") : path_(std::move(name)) {}
  std::string text;
  bool closed = false;
  // The write (0-based) that fails with "disk full".
  std::optional<std::size_t> failWrite;
  // Sees every write before it is kept.
  std::function<void(std::string_view)> onWrite;

  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (failWrite && writes_++ == *failWrite) return Error{"write " + path_ + ": There is not enough space on the disk.", 112};
    if (onWrite) onWrite(bytes);
    text.append(bytes);
    return success();
  }
  Status close() override {
    closed = true;
    return success();
  }

 private:
  std::string path_;
  std::size_t writes_ = 0;
};

// Every monotonic reading advances the clock by `step`.
class SteppingClock final : public platform::Clock {
 public:
  platform::LocalDateTime local{2026, 3, 9, 7, 5, 3};
  std::chrono::nanoseconds step{0};
  // Runs at every monotonic reading. The scan reads the clock at every hundredth entry.
  std::function<void()> onReading;

  [[nodiscard]] std::chrono::nanoseconds monotonicNow() const override {
    if (onReading) onReading();
    now_ += step;
    return now_;
  }
  [[nodiscard]] platform::LocalDateTime localNow() const override { return local; }

 private:
  mutable std::chrono::nanoseconds now_{std::chrono::seconds(1)};
};

}  // namespace tessvane::cli::testing
