/*
 * Runs the Backend interface on a MemoryFileSystem, so that tests holding only a Backend work on a
 * tree in memory. Relative names pass through at() before they reach fs_, and refusals and locks
 * are faults planted on a path. The class is local to its namespace; makeMemoryBackend() hands it
 * out.
 */
#include "platform/memory_file_system.h"
#include "platform/tests/backend.h"

namespace tessvane::platform::testing {
namespace {

class MemoryBackend final : public Backend {
 public:
  // The root is added in the body because root_ is declared after fs_ and is not yet built while
  // fs_ is.
  MemoryBackend() : fs_("C:\\Users\\me") { fs_.addDirectory(root_); }

  FileSystem& fs() override { return fs_; }
  [[nodiscard]] const std::string& root() const override { return root_; }
  // Repeats the constructor's literal; change both together.
  [[nodiscard]] std::string currentDirectory() const override { return "C:\\Users\\me"; }

  void makeDirectory(std::string_view relative) override { fs_.addDirectory(at(relative)); }
  void makeFile(std::string_view relative, std::string_view contents, bool readOnly) override {
    fs_.addFileWithContents(at(relative), contents, readOnly);
  }
  [[nodiscard]] bool exists(std::string_view relative) override { return fs_.exists(at(relative)); }
  [[nodiscard]] std::string contents(std::string_view relative) override {
    return fs_.fileContents(at(relative)).value_or("<none>");
  }
  std::optional<std::string> makeLink(std::string_view relative, std::string_view target, bool) override {
    fs_.addLink(at(relative), at(target));
    return std::nullopt;
  }
  std::optional<std::string> makeJunction(std::string_view relative, std::string_view target) override {
    fs_.addJunction(at(relative), at(target));
    return std::nullopt;
  }
  std::optional<std::string> denyListing(std::string_view relative) override {
    fs_.addFault(at(relative), Fault::ListDenied);
    return std::nullopt;
  }
  std::optional<std::string> denyRemoval(std::string_view relative, std::uint32_t& code) override {
    // Nothing here lifts a fault again; it is planted for the backend's lifetime.
    fs_.addFault(at(relative), Fault::RemoveDenied);
    code = 5;
    return std::nullopt;
  }
  std::optional<std::string> holdWithoutReadSharing(std::string_view relative) override {
    fs_.addFault(at(relative), Fault::OpenLocked);
    return std::nullopt;
  }
  [[nodiscard]] std::optional<std::string> nonUnicodeName(std::string&) const override {
    // ED A0 80 is the three-byte pattern for U+D800, a surrogate half that valid UTF-8 forbids.
    // The unnamed parameter stays untouched, as a name is always returned.
    return "lone\xED\xA0\x80surrogate";
  }

 private:
  MemoryFileSystem fs_;
  std::string root_ = "C:\\scratch";
};

}  // namespace

std::unique_ptr<Backend> makeMemoryBackend() { return std::make_unique<MemoryBackend>(); }

}  // namespace tessvane::platform::testing
