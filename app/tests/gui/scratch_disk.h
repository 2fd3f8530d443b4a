// The real disk as the end-to-end test prepares and inspects it, through the system's own calls rather
// than the program's file-system layer, so that the test does not take the program's word for what is
// on disk. Paths are in the program's form ("Z:\tmp\x" on a POSIX host, "C:\Users\x" on Windows) and
// may be of any length: Windows calls go through the extended form.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessvane::testing::scratch {

// The system's folder for temporary files, without a trailing separator.
[[nodiscard]] Result<std::string> temporaryFolder();
[[nodiscard]] Status makeDirectory(const std::string& path);
[[nodiscard]] Status writeFile(const std::string& path, std::string_view contents);
[[nodiscard]] Result<std::string> readFile(const std::string& path);
// Does not follow a final link.
[[nodiscard]] bool exists(const std::string& path);
// Removes the entry and everything below it without following links; a missing entry is no error.
[[nodiscard]] Status removeTree(const std::string& path);

// Takes every permission from a directory, so that listing it fails for any user the system checks
// (not for root on POSIX, and not under Wine, which maps no ACLs); fails where that cannot be done.
[[nodiscard]] Status denyListing(const std::string& path);
[[nodiscard]] Status allowListing(const std::string& path);
[[nodiscard]] bool canList(const std::string& path);

// A file held open the way another program locks it on Windows: read and write access with no sharing,
// so that every other open fails with a sharing violation until the lock goes. POSIX has no share
// modes, so there the lock cannot be taken.
class Lock {
 public:
  virtual ~Lock() = default;
};
[[nodiscard]] Result<std::unique_ptr<Lock>> lockExclusively(const std::string& path);

}  // namespace tessvane::testing::scratch
