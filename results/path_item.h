// The record of one find, filled by the scan and read by the list, the summary and the export.
#pragma once

#include <cstdint>
#include <string>

namespace tessvane::results {

// Field names follow the report's vocabulary (Path, Length, ...) rather than our usual lower camel
// case, so that the record reads the same in code and in the texts built from it.
struct PathItem {
  std::string Path;          // as the walk produced it
  std::int64_t Length = 0;   // UTF-16 units of Path (not of the absolute form the long-path test measured)
  bool IsDir = false;        // by the walk's own attributes, links not followed
  std::int64_t Size = 0;     // bytes, whatever the file system reports for directories
  bool Locked = false;       // a file that could not be opened for reading
  std::string LockError;     // that open's error text; empty unless Locked

  friend bool operator==(const PathItem&, const PathItem&) = default;
};

}  // namespace tessvane::results
