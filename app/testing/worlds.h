// The file systems a flow test can run over, behind one small interface, so that one table of cases
// checks the window over the in-memory file system everywhere and over the host's real one on POSIX.
// Each world has a folder of its own; at() writes a path below it the way the program sees it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_file_system.h"
#ifndef _WIN32
#include "app/testing/host_tree.h"
#include "platform/host_file_system.h"
#endif

namespace tessvane::testing {

class World {
 public:
  virtual ~World() = default;
  virtual platform::FileSystem& fs() = 0;
  [[nodiscard]] virtual std::string at(std::string_view relative) const = 0;
  virtual void makeFile(std::string_view relative, std::string_view contents = "data") = 0;
  // Puts a link to the folder `targetRelative` where the folder `relative` was, as somebody might
  // between a scan and a deletion.
  virtual void replaceWithLink(std::string_view relative, std::string_view targetRelative) = 0;
  // Puts another entry where the entry `relative` was: a folder holding the file `inner` with
  // `contents`, or (inner empty) a file with `contents`. The old entry moves away (host) or goes.
  virtual void replaceWithEntry(std::string_view relative, std::string_view inner, std::string_view contents) = 0;
  [[nodiscard]] virtual bool exists(std::string_view relative) = 0;  // a final link is not followed
  [[nodiscard]] virtual std::string contents(std::string_view relative) = 0;
};

class MemoryWorld final : public World {
 public:
  platform::FileSystem& fs() override { return fs_; }
  [[nodiscard]] std::string at(std::string_view relative) const override {
    return relative.empty() ? std::string("C:\\flow") : "C:\\flow\\" + std::string(relative);
  }
  void makeFile(std::string_view relative, std::string_view contents) override {
    fs_.addFileWithContents(at(relative), contents);
  }
  void replaceWithLink(std::string_view relative, std::string_view targetRelative) override {
    // No rename here: the folder goes, and the link takes its name.
    if (!fs_.removeTree(at(relative)).ok()) throw std::logic_error("cannot clear " + at(relative));
    fs_.addLink(at(relative), at(targetRelative));
  }
  void replaceWithEntry(std::string_view relative, std::string_view inner, std::string_view contents) override {
    // The extended form reaches an entry whatever the length of its path.
    if (!fs_.removeTree("\\\\?\\" + at(relative)).ok() || fs_.exists(at(relative))) {
      throw std::logic_error("cannot clear " + at(relative));
    }
    fs_.addFileWithContents(inner.empty() ? at(relative) : at(relative) + "\\" + std::string(inner), contents);
  }
  [[nodiscard]] bool exists(std::string_view relative) override { return fs_.exists(at(relative)); }
  [[nodiscard]] std::string contents(std::string_view relative) override {
    return fs_.fileContents(at(relative)).value_or("(none)");
  }

 private:
  platform::MemoryFileSystem fs_;
};

#ifndef _WIN32
class HostWorld final : public World {
 public:
  platform::FileSystem& fs() override { return fs_; }
  [[nodiscard]] std::string at(std::string_view relative) const override { return tree_.windows(relative); }
  void makeFile(std::string_view relative, std::string_view contents) override { tree_.makeFile(relative, contents); }
  void replaceWithLink(std::string_view relative, std::string_view targetRelative) override {
    // The folder moves away whole, the way an attacker would keep it, and a link takes its name.
    const std::string moved = "moved-away-" + std::to_string(++moves_);
    std::filesystem::rename(tree_.host(relative), tree_.host(moved));
    tree_.makeLink(relative, targetRelative);
  }
  void replaceWithEntry(std::string_view relative, std::string_view inner, std::string_view contents) override {
    const std::string moved = "moved-away-" + std::to_string(++moves_);
    std::filesystem::rename(tree_.host(relative), tree_.host(moved));
    tree_.makeFile(inner.empty() ? std::string(relative) : std::string(relative) + "/" + std::string(inner), contents);
  }
  [[nodiscard]] bool exists(std::string_view relative) override { return tree_.exists(relative); }
  [[nodiscard]] std::string contents(std::string_view relative) override { return tree_.contents(relative); }

 private:
  HostTree tree_;
  platform::HostFileSystem fs_;
  int moves_ = 0;
};
#endif

struct WorldKind {
  std::string name;
  std::function<std::unique_ptr<World>()> make;
};
inline void PrintTo(const WorldKind& kind, std::ostream* out) { *out << kind.name; }

// Memory everywhere; the host's file system on POSIX.
inline std::vector<WorldKind> worldKinds() {
  return {
      {"Memory", [] { return std::unique_ptr<World>(std::make_unique<MemoryWorld>()); }},
#ifndef _WIN32
      {"Host", [] { return std::unique_ptr<World>(std::make_unique<HostWorld>()); }},
#endif
  };
}

}  // namespace tessvane::testing
