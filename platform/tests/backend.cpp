/*
 * Lists the backends the conformance suite runs against on this platform and holds the error texts
 * it expects from them.
 */
#include "platform/tests/backend.h"

namespace tessvane::platform::testing {

// The factories are declared here, not in backend.h, so their definitions must keep these
// signatures or the link fails.
std::unique_ptr<Backend> makeMemoryBackend();
#ifdef _WIN32
std::unique_ptr<Backend> makeWin32Backend();
#else
std::unique_ptr<Backend> makeHostBackend();
#endif

std::vector<BackendKind> backendKinds() {
  return {
      {"Memory", makeMemoryBackend},
#ifdef _WIN32
      {"Win32", makeWin32Backend},
#else
      {"Host", makeHostBackend},
#endif
  };
}

std::string usEnglishText(std::uint32_t code) {
  switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 112: return "There is not enough space on the disk.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 145: return "The directory is not empty.";
    case 267: return "The directory name is invalid.";
    // An unlisted code gives a text that names it, such as "<no text written for code 80>", so a
    // failed comparison shows which entry to add.
    default: return "<no text written for code " + std::to_string(code) + ">";
  }
}

std::string Backend::message(std::uint32_t code) const { return usEnglishText(code); }

}  // namespace tessvane::platform::testing
