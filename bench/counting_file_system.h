// Forwards to another file system and counts what its walks hand out, so that a benchmark can report
// the number of entries the scan visited without reaching into the worker.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tessvane::bench {

class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  // Entries handed to the visitor without an error that it accepted (the scan's visited count, as long
  // as no entry vanishes between its listing and the reading of its attributes).
  [[nodiscard]] std::size_t visitedWithoutError() const { return visited_; }

  Status walk(std::string_view root, const platform::WalkVisitor& visitor,
              const platform::WalkOptions& options = {}) override {
    return inner_.walk(
        root,
        [this, &visitor](const platform::WalkEntry& entry) {
          Status status = visitor(entry);
          if (status.ok() && entry.error() == nullptr) ++visited_;
          return status;
        },
        options);
  }

  [[nodiscard]] Result<std::string> makeAbsolute(std::string_view path) const override {
    return inner_.makeAbsolute(path);
  }
  [[nodiscard]] Result<platform::Attributes> attributes(std::string_view path, platform::LinkPolicy policy) override {
    return inner_.attributes(path, policy);
  }
  Status probeRead(std::string_view path) override { return inner_.probeRead(path); }
  Status removeEntry(std::string_view path) override { return inner_.removeEntry(path); }
  Status removeTree(std::string_view path) override { return inner_.removeTree(path); }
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
  platform::FileSystem& inner_;
  std::size_t visited_ = 0;  // written by the walking thread only, read after it ended
};

}  // namespace tessvane::bench
