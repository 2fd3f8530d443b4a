// Removal of one entry named by a path: a file, a link, or a directory with everything below it, through
// the extended-length form when the path is long, so that entries beyond MAX_PATH can go.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::pathrules {

// Fails with "empty path" for an empty path; a path that names nothing is success. Links are removed
// themselves, never followed. Errors of the file system come back unchanged.
[[nodiscard]] Status removePath(std::string_view path, platform::FileSystem& fs);

// Removes `path`, a find of the scan of `root` (the root as the scan was given it), with the results and
// texts of removePath, but reaching the entry from `root` through each directory on the way by handle
// (FileSystem::removeWithin): a directory on the way that became a link or junction since the scan is
// refused, never followed out of the scanned tree. The root itself, and a path that is not below it,
// go through removePath. With `rootIdentity` known (what the scan's walk saw of the folder it listed),
// nothing is removed once the root's path leads to another folder: a folder above the root may have
// been replaced by a link to a copy of the tree elsewhere. With `expected` checked (what the scan saw of
// the find), another entry found under the find's name is refused and left alone.
[[nodiscard]] Status removeFound(std::string_view root, std::string_view path, platform::FileSystem& fs,
                                 const platform::EntryIdentity& rootIdentity = {},
                                 const platform::ExpectedEntry& expected = {});

// removeFound for many finds of one scan, one after the other, with the same results and texts, for a
// batch deletion: the backend may keep the folders on the way to one find open for the next
// (FileSystem::removalsWithin), and a find below one already removed here is not gone after again,
// since it went with it. Holds folders open, pinned, until it is destroyed.
class FoundRemover {
 public:
  FoundRemover(std::string_view root, platform::FileSystem& fs, const platform::EntryIdentity& rootIdentity = {});
  FoundRemover(const FoundRemover&) = delete;
  FoundRemover& operator=(const FoundRemover&) = delete;
  ~FoundRemover();

  [[nodiscard]] Status remove(std::string_view path, const platform::ExpectedEntry& expected = {});

 private:
  struct Removed;
  std::string root_;
  platform::FileSystem& fs_;
  platform::EntryIdentity rootIdentity_;
  std::string prefix_;  // what the walk wrote in front of the names below the root
  std::string spelledRoot_;
  std::unique_ptr<platform::FileSystem::RemovalsWithin> within_;
  std::unique_ptr<Removed> removed_;
};

}  // namespace tessvane::pathrules
