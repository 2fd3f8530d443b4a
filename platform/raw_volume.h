// The bytes of the volume that holds a folder, for reading its file system's own structures (the NTFS
// file table) instead of listing folder after folder. Only where the volume can be read whole, as it
// is, by this process:
//  - Linux: the folder is on an ntfs-3g (FUSE) mount whose device or image file this process can read;
//  - Windows: the folder is on a local fixed volume whose file system is NTFS, and \\?\Volume{...}
//    opens for reading (an elevated process); mount points and subst drives are resolved to the volume
//    that really holds the folder.
// Anything else is an error value, and the caller lists folders instead.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessvane::platform {

class RawVolume {
 public:
  virtual ~RawVolume() = default;
  // Fills `out` completely with the bytes from `offset` on, or fails.
  virtual Status read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

struct FolderOnVolume {
  std::unique_ptr<RawVolume> volume;
  // The folder's file identity as the system gives it: on Windows the NTFS file reference (record and
  // sequence number), on an ntfs-3g mount the record number alone (the inode number).
  std::uint64_t fileId = 0;
  bool fileIdHasSequence = false;
  // The volume's part of an entry's identity as the file system service gives it (EntryIdentity::device:
  // the volume serial number, st_dev).
  std::uint64_t device = 0;
  // The names from the volume's root folder down to the folder, as the system spells them now.
  std::vector<std::string> namesFromRoot;
  // ntfs-3g shows names through its own conversion and links as symbolic links of its own making:
  // whoever reads the table must show them as the mount does.
  bool hostMount = false;
  // Under Wine over such a mount, links and Interix files reach the program as ntfs-3g and then Wine
  // show them, which the table cannot tell: a scan with any of them below its root walks instead.
  bool hostLinksUnknown = false;
};

// `folder`: an absolute path as the walk takes it (a final link followed, as the walk follows the root).
[[nodiscard]] Result<FolderOnVolume> openVolumeOf(std::string_view folder);

}  // namespace tessvane::platform
