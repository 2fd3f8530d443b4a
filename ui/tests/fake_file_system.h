// A small file tree for the picker tests: just what the pickers call, recording the paths they hand
// over so that tests can see which form (plain or extended) reached the system.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tessvane::ui::testing {

class FakeFileSystem final : public platform::FileSystem {
 public:
  // Paths in the system's form ("C:\Users\me"); parents are created as needed.
  void addFolder(const std::string& path);
  void addFile(const std::string& path, std::string content = {});
  void refuseOpen(const std::string& path) { refused_.insert(path); }

  std::string home = "C:\\Users\\me";
  std::vector<std::string> drives{"C:/", "D:/"};
  std::vector<std::string> calls;          // every path the pickers handed over, in order
  std::map<std::string, std::string> files;  // path -> content, written content included

  Result<std::string> makeAbsolute(std::string_view path) const override { return std::string(path); }
  Result<platform::Attributes> attributes(std::string_view path, platform::LinkPolicy policy) override;
  Status walk(std::string_view, const platform::WalkVisitor&) override { return success(); }
  Status probeRead(std::string_view) override { return success(); }
  Status removeEntry(std::string_view) override { return success(); }
  Status removeTree(std::string_view) override { return success(); }
  Result<std::vector<platform::DirectoryEntry>> list(std::string_view directory) override;
  std::vector<std::string> roots() override { return drives; }
  std::string homeFolder() override { return home; }
  Result<std::unique_ptr<platform::InputStream>> openForReading(std::string_view path) override;
  Result<std::unique_ptr<platform::OutputStream>> createForWriting(std::string_view path) override;

 private:
  std::set<std::string> folders_;
  std::set<std::string> refused_;
};

// The extended prefix off, so that a test can name a path one way whatever form reached the system.
std::string plain(std::string_view path);

}  // namespace tessvane::ui::testing
