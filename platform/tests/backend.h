// The conformance suite's view of a backend: the file system under test plus the means to build a small
// tree for it in the backend's own way (real directories for host and Win32, set-up calls for memory),
// so that one set of tests checks all three.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tessvane::platform::testing {

class Backend {
 public:
  virtual ~Backend() = default;

  virtual FileSystem& fs() = 0;
  // Windows path of an empty directory the test may fill, without a trailing separator.
  [[nodiscard]] virtual const std::string& root() const = 0;
  [[nodiscard]] std::string at(std::string_view relative) const {
    return relative.empty() ? root() : root() + "\\" + std::string(relative);
  }
  // The directory relative paths are resolved against.
  [[nodiscard]] virtual std::string currentDirectory() const = 0;

  // Building, with paths relative to root(), backslash-separated, of any depth and length; missing
  // parents are created.
  virtual void makeDirectory(std::string_view relative) = 0;
  virtual void makeFile(std::string_view relative, std::string_view contents = {}, bool readOnly = false) = 0;
  [[nodiscard]] virtual bool exists(std::string_view relative) = 0;  // a final link is not followed
  [[nodiscard]] virtual std::string contents(std::string_view relative) = 0;

  // Each of these returns the reason when the backend (or the system under it) cannot do it.
  virtual std::optional<std::string> makeLink(std::string_view relative, std::string_view targetRelative,
                                              bool toDirectory) = 0;
  virtual std::optional<std::string> makeJunction(std::string_view /*relative*/,
                                                  std::string_view /*targetRelative*/) {
    return "junctions exist on Windows only";
  }
  virtual std::optional<std::string> denyListing(std::string_view relative) = 0;
  // Makes removing the entry fail; `code` is the Windows error the removal then meets.
  virtual std::optional<std::string> denyRemoval(std::string_view relative, std::uint32_t& code) = 0;
  virtual std::optional<std::string> holdWithoutReadSharing(std::string_view relative) = 0;

  // A name this backend holds that is not valid Unicode: a lone surrogate where names are UTF-16, an
  // escaped byte (see host_path.h) on the host. Sets `reason` and returns nothing where it cannot.
  [[nodiscard]] virtual std::optional<std::string> nonUnicodeName(std::string& reason) const = 0;
  // How deep the deep-tree test goes. Wine's server resolves every handle's full host path, which makes
  // each step into a deep tree cost its depth: there the test goes deep enough to be far beyond MAX_PATH
  // but not so deep that it takes an hour.
  [[nodiscard]] virtual int deepTreeLevels() const { return 10000; }
  // The longest extended path the system reaches, in bytes of this program's text. Windows takes
  // about 32767 units; Wine hands the whole path to the host as one name, which the host limits to
  // 4096 bytes with Wine's own prefix in front.
  [[nodiscard]] virtual std::size_t longestExtendedPath() const { return 32000; }
  // Wine accepts plain paths beyond MAX_PATH, unlike Windows.
  [[nodiscard]] virtual bool rejectsLongPlainPaths() const { return true; }
  // The system message the backend is expected to give for a code.
  [[nodiscard]] virtual std::string message(std::uint32_t code) const;
};

struct BackendKind {
  std::string name;
  std::function<std::unique_ptr<Backend>()> make;
};
inline void PrintTo(const BackendKind& kind, std::ostream* out) { *out << kind.name; }

// Memory everywhere; host on POSIX; Win32 on Windows.
[[nodiscard]] std::vector<BackendKind> backendKinds();

// The US-English texts the suite expects, written out here rather than taken from the code under test.
[[nodiscard]] std::string usEnglishText(std::uint32_t code);

}  // namespace tessvane::platform::testing
