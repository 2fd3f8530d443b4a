// Stand-ins for the command line's services: a stream that keeps what is written, a clock the test
// moves, and a file system that lets a test press Ctrl+C in the middle of a walk or a deletion.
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

  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (failWrite && writes_++ == *failWrite) return Error{"write " + path_ + ": There is not enough space on the disk.", 112};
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

  [[nodiscard]] std::chrono::nanoseconds monotonicNow() const override {
    now_ += step;
    return now_;
  }
  [[nodiscard]] platform::LocalDateTime localNow() const override { return local; }

 private:
  mutable std::chrono::nanoseconds now_{std::chrono::seconds(1)};
};

// Forwards to another file system; `onEntry` runs before the walk's visitor sees each entry, and
// `onRemoval` after each removal a deletion run makes, so that a test can stop either half-way.
class HookedFileSystem final : public platform::FileSystem {
 public:
  explicit HookedFileSystem(platform::FileSystem& inner) : inner_(inner) {}
  std::function<void(const platform::WalkEntry&)> onEntry;
  std::function<void()> onRemoval;

  [[nodiscard]] Result<std::string> makeAbsolute(std::string_view path) const override {
    return inner_.makeAbsolute(path);
  }
  [[nodiscard]] Result<platform::Attributes> attributes(std::string_view path, platform::LinkPolicy policy) override {
    return inner_.attributes(path, policy);
  }
  Status walk(std::string_view root, const platform::WalkVisitor& visitor) override {
    return inner_.walk(root, [&](const platform::WalkEntry& entry) {
      if (onEntry) onEntry(entry);
      return visitor(entry);
    });
  }
  Status probeRead(std::string_view path) override { return inner_.probeRead(path); }
  Status removeEntry(std::string_view path) override { return removed(inner_.removeEntry(path)); }
  Status removeTree(std::string_view path) override { return removed(inner_.removeTree(path)); }
  Status removeWithin(std::string_view root, std::string_view relative, std::string_view path) override {
    return removed(inner_.removeWithin(root, relative, path));
  }
  [[nodiscard]] Result<std::vector<platform::DirectoryEntry>> list(std::string_view directory) override {
    return inner_.list(directory);
  }
  [[nodiscard]] std::vector<std::string> roots() override { return inner_.roots(); }
  [[nodiscard]] std::string homeFolder() override { return inner_.homeFolder(); }
  [[nodiscard]] Result<std::unique_ptr<platform::InputStream>> openForReading(std::string_view path) override {
    return inner_.openForReading(path);
  }
  [[nodiscard]] Result<std::unique_ptr<platform::OutputStream>> createForWriting(std::string_view path) override {
    return inner_.createForWriting(path);
  }

 private:
  Status removed(Status status) {
    if (onRemoval) onRemoval();
    return status;
  }

  platform::FileSystem& inner_;
};

}  // namespace tessvane::cli::testing
