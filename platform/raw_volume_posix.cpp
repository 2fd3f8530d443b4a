/*
 * Finds the NTFS volume behind a folder on a Linux FUSE mount and opens its device or image file
 * for raw reads. The folder is opened first, and its device number picks the mount from the
 * kernel's mount table. That mount must then pass checks on its type, its root's inode and its
 * source before anything is returned. The folder's names from the volume's root are pieced
 * together from the mounted subfolder and the path below the mount point. A check that does not
 * hold ends the search with an error value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/error_text.h"
#include "platform/host_path.h"
#include "platform/raw_volume.h"
#include "platform/unique_fd.h"

namespace tessvane::platform {
namespace {

// The root folder of an NTFS volume is record 5, and ntfs-3g gives each file its record number as the
// inode number: a mount whose root is not inode 5 is not an ntfs-3g mount.
constexpr ino_t kNtfsRootRecord = 5;


// Reads by explicit offset with pread, so there is no shared file position for calls to disturb.
// Takes over the descriptor it is given.
class FileVolume final : public RawVolume {
 public:
  explicit FileVolume(int fd) : fd_(fd) {}
  Status read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const ssize_t got = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
      // A signal may interrupt the call before any byte arrives; offset and span are unchanged, so
      // the same read is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Error{"read volume: " + (got == 0 ? std::string("end of volume") : std::string(std::strerror(errno)))};
      // pread may return fewer bytes than asked: 4096 wanted and 1000 got leaves 3096 to read from
      // offset + 1000. On a later failure the start of the buffer is already overwritten.
      out = out.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    return success();
  }

 private:
  UniqueFd fd_;
};

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits(field.substr(i + 1, 3));
      char* end = nullptr;
      const long value = std::strtol(digits.c_str(), &end, 8);
      // Only three octal digits count as an escape: "My\040Disk" gives 32, a space, while "\04x"
      // stops strtol early and is copied as it stands.
      if (end == digits.c_str() + 3) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

struct Mount {
  std::string fsRoot;      // the folder of the file system that is mounted (not "/" for a bind mount)
  std::string mountPoint;
  std::string type;
  std::string source;
};

// Matches on "major:minor", and the first line with that number wins.
Result<Mount> mountOf(dev_t device) {
  std::ifstream info("/proc/self/mountinfo");
  if (!info) return Error{"mountinfo: cannot be read"};
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, fsRoot, mountPoint;
    fields >> id >> parent >> numbers >> fsRoot >> mountPoint;
    if (numbers != wanted) continue;
    std::string field;
    // A varying number of optional fields precedes the lone "-"; type and source follow it.
    while (fields >> field && field != "-") {
    }
    Mount m;
    fields >> m.type >> m.source;
    m.fsRoot = unescapeMountField(fsRoot);
    m.mountPoint = unescapeMountField(mountPoint);
    m.source = unescapeMountField(m.source);
    return m;
  }
  return Error{"mountinfo: the folder's mount is not listed"};
}

// "fuse" and "fuseblk" are also used by other FUSE file systems, so a match is only a first
// filter; the root's inode is checked later.
bool isNtfs3gType(std::string_view type) {
  return type == "fuseblk" || type == "fuse" || type == "fuseblk.ntfs-3g" || type == "fuse.ntfs-3g";
}

// Empty parts are dropped, so "/" gives no names and "/a//b/" gives "a" and "b".
std::vector<std::string> splitHostPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

}  // namespace

Result<FolderOnVolume> openVolumeOf(std::string_view folder) {
  std::string hostPath;
  if (const std::uint32_t code = host::pathToHost(folder, "Z:\\", hostPath); code != 0) {
    return Error{"volume of " + std::string(folder) + ": no host path", code};
  }
  UniqueFd directory(::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return Error{"volume of " + std::string(folder) + ": " + std::strerror(errno)};
  struct stat folderStat {};
  if (::fstat(directory.get(), &folderStat) != 0) return Error{"volume: fstat failed"};
  Result<Mount> mount = mountOf(folderStat.st_dev);
  if (!mount.ok()) return mount.takeError();
  if (!isNtfs3gType(mount->type)) return Error{"volume: not an ntfs-3g mount"};

  struct stat rootStat {};
  // The device comparison catches a mount point now covered by another mount. The inode is tested
  // only when the whole file system is mounted, since a bind mount's root is a subfolder with its
  // own record number.
  if (::stat(mount->mountPoint.c_str(), &rootStat) != 0 || rootStat.st_dev != folderStat.st_dev ||
      (mount->fsRoot == "/" && rootStat.st_ino != kNtfsRootRecord)) {
    return Error{"volume: the mount's root is not an NTFS root folder"};
  }
  // Where the folder really is: a link on the way has been followed by the open above.
  char resolved[PATH_MAX];
  if (::realpath(hostPath.c_str(), resolved) == nullptr) return Error{"volume: the folder's path cannot be resolved"};
  const std::string_view real(resolved);
  const std::string_view point(mount->mountPoint);
  // The prefix must end at a separator: with mount point "/mnt/d", "/mnt/data" is refused. "/" is
  // exempt because it already ends in one.
  if (real.substr(0, point.size()) != point || (real.size() > point.size() && point != "/" && real[point.size()] != '/')) {
    return Error{"volume: the folder is not below its mount point"};
  }
  // With "/data" mounted at "/mnt/d", the folder "/mnt/d/a/b" yields "data", "a", "b".
  std::vector<std::string> names = splitHostPath(mount->fsRoot);
  for (std::string& name : splitHostPath(real.substr(point.size()))) names.push_back(std::move(name));

  UniqueFd source(::open(mount->source.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return Error{"volume: " + mount->source + ": " + std::strerror(errno)};
  struct stat sourceStat {};
  // A FUSE source can be arbitrary text, and a directory also opens read-only, so the kind is
  // checked on the opened descriptor.
  if (::fstat(source.get(), &sourceStat) != 0 || !(S_ISREG(sourceStat.st_mode) || S_ISBLK(sourceStat.st_mode))) {
    return Error{"volume: the mount's source is neither an image file nor a block device"};
  }
  FolderOnVolume out;
  out.volume = std::make_unique<FileVolume>(source.release());
  out.fileId = static_cast<std::uint64_t>(folderStat.st_ino);
  out.fileIdHasSequence = false;
  out.device = static_cast<std::uint64_t>(folderStat.st_dev);
  out.namesFromRoot = std::move(names);
  out.hostMount = true;
  return out;
}

}  // namespace tessvane::platform
