#include "platform/host_file_system.h"

#include <dirent.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/error_text.h"
#include "platform/host_path.h"
#include "platform/unique_fd.h"
#include "platform/walk_path.h"

namespace tessvane::platform {
namespace {

using namespace win32_error;


// Windows code for an errno, as the Windows call doing the same would fail. ENOENT is refined by the
// callers into "file" or "path" not found.
// A time as the stamp a look carries (Identity::stamp): the entry's birth time where the file system
// keeps one, else a file's status change time (a folder's changes as its entries go, a removal's own
// doing). A file made under a freed inode number has its own, which tells it from the one before.
std::uint64_t timeStamp(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<std::uint64_t>(seconds) * 1'000'000'000u + static_cast<std::uint64_t>(nanoseconds);
}

std::uint32_t codeOfErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kAccessDenied;
    case EROFS: return kWriteProtect;
    case EBUSY: return kBusy;
    case ETXTBSY:
    case EAGAIN: return kSharingViolation;
    case ENOTEMPTY: return kDirNotEmpty;
    case EEXIST: return kAlreadyExists;
    case ENAMETOOLONG: return kFilenameExcedRange;
    case ELOOP: return kCantResolveFilename;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOMEM: return kNotEnoughMemory;
    case EIO: return kIoDevice;
    case EINVAL: return kInvalidParameter;
    case EXDEV: return kNotSameDevice;
    case EBADF: return kInvalidHandle;
    case EFBIG: return kFileTooLarge;
    case ENXIO:
    case ENODEV: return kNotReady;
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOTSUP: return kNotSupported;
    default: return kGenFailure;
  }
}

Attributes attributesOf(mode_t mode, std::uint64_t size) {
  Attributes a;
  a.isDirectory = S_ISDIR(mode);
  a.isLink = S_ISLNK(mode);
  a.readOnly = !a.isLink && (mode & S_IWUSR) == 0;
  a.size = static_cast<std::int64_t>(size);
  return a;
}

Attributes attributesOf(const struct stat& st) {
  return attributesOf(st.st_mode, static_cast<std::uint64_t>(st.st_size));
}

#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
Attributes attributesOf(const struct statx& st) { return attributesOf(st.stx_mode, st.stx_size); }
#endif

std::string currentDirectory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "Z:\\";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return host::pathFromHost(buffer);
}

// A host path ready for the *at calls: the whole path when it fits one system call, otherwise the final
// element relative to its parent directory opened a few elements at a time, so that no length is out
// of reach.
struct AtPath {
  UniqueFd holder;
  int directory = AT_FDCWD;
  std::string name;
};

constexpr std::size_t kPathChunk = 2048;

// Whether a path resolves against the current directory ("x", "\x", "C:x"). Extended, device, UNC and
// drive-rooted paths do not, and sparing them the getcwd call matters to a scan, which probes every
// long file by its extended path.
bool dependsOnCurrentDirectory(std::string_view windowsPath) {
  if (windowsPath.substr(0, 4) == "\\\\?\\") return false;
  const std::size_t volume = volumeLength(windowsPath);
  if (volume == 0) return true;
  if (volume == 2 && windowsPath[1] == ':') return windowsPath.size() == 2 || !isPathSeparator(windowsPath[2]);
  return false;
}

std::uint32_t prepare(std::string_view windowsPath, AtPath& out) {
  std::string hostPath;
  const std::string current = dependsOnCurrentDirectory(windowsPath) ? currentDirectory() : std::string();
  if (const std::uint32_t code = host::pathToHost(windowsPath, current, hostPath); code != 0) return code;
  if (hostPath.size() < kPathChunk) {
    out.name = std::move(hostPath);
    return 0;
  }
  const std::size_t lastSlash = hostPath.rfind('/');
  const std::string_view parent = std::string_view(hostPath).substr(0, lastSlash);
  std::size_t pos = 0;
  while (pos < parent.size()) {
    std::size_t end = std::min(pos + kPathChunk, parent.size());
    if (end < parent.size()) {
      const std::size_t slash = parent.rfind('/', end);
      end = (slash != std::string_view::npos && slash > pos) ? slash : parent.find('/', pos + 1);
      if (end == std::string_view::npos) end = parent.size();
    }
    const std::string chunk(parent.substr(pos, end - pos));
#ifdef O_PATH
    constexpr int kSearchOnly = O_PATH;
#else
    constexpr int kSearchOnly = O_RDONLY;
#endif
    const int fd = ::openat(out.directory, chunk.c_str(), kSearchOnly | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? kPathNotFound : codeOfErrno(errno);
    out.holder.reset(fd);
    out.directory = fd;
    pos = end + 1;
  }
  out.name = hostPath.substr(lastSlash + 1);
  return 0;
}

// For ENOENT from a call on `at`: whether the entry or a directory on its way is missing.
std::uint32_t missingCode(const AtPath& at) {
  if (at.holder.valid()) return kFileNotFound;  // the parent was opened
  const std::size_t slash = at.name.rfind('/');
  const std::string parent = slash == 0 ? std::string("/") : at.name.substr(0, slash);
  struct stat st {};
  return (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kFileNotFound : kPathNotFound;
}

std::uint32_t codeAt(const AtPath& at, int error) { return error == ENOENT ? missingCode(at) : codeOfErrno(error); }

// Opens for reading with the sharing Windows would ask for; a FIFO must not block the caller.
std::uint32_t openForRead(std::string_view path, UniqueFd& out) {
  AtPath at;
  if (const std::uint32_t code = prepare(path, at); code != 0) return code;
  const int fd = ::openat(at.directory, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return codeAt(at, errno);
  out.reset(fd);
  return 0;
}

constexpr int kProbeFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

#ifdef O_PATH
// This process's directory of descriptors in /proc, opened once: reopening a descriptor through it looks
// up one name, where "/proc/self/fd/N" walks four and follows the "self" link, and a scan reopens every
// long file it probes.
// kUnopened until it is opened, kNoProc where there is no /proc. A child made by fork must never use
// its parent's: the same number may be another file there (a FIFO, a device), so the child forgets it.
constexpr int kUnopened = -1;
constexpr int kNoProc = -2;
std::atomic<int> procFdDirectory{kUnopened};

void forgetProcFdDirectory() {
  if (const int fd = procFdDirectory.exchange(kUnopened); fd >= 0) ::close(fd);
}

// Registered by a static initializer, before main and before any thread of the program can fork.
const bool procFdDirectoryForgottenOnFork = ::pthread_atfork(nullptr, nullptr, forgetProcFdDirectory) == 0;

// The directory, kNoProc, or kUnopened when it cannot be opened now (out of descriptors, say).
int procFds() {
  int fd = procFdDirectory.load(std::memory_order_acquire);
  if (fd != kUnopened || !procFdDirectoryForgottenOnFork) return fd;
  const int opened = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    if (errno != ENOENT) return kUnopened;
    procFdDirectory.store(kNoProc, std::memory_order_release);
    return kNoProc;
  }
  if (procFdDirectory.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
  ::close(opened);  // another thread was first
  return fd;
}

// Opens for reading the very inode the O_PATH descriptor `held` holds, whatever its name leads to by
// now. -1 and ENOENT where there is no /proc: the inode cannot be missing while a descriptor holds it.
int reopenForRead(int held) {
  char number[16];
  *std::to_chars(number, number + sizeof number - 1, held).ptr = '\0';
  const int fds = procFds();
  if (fds >= 0) return ::openat(fds, number, kProbeFlags);
  if (fds == kNoProc) {
    errno = ENOENT;
    return -1;
  }
  char path[32] = "/proc/self/fd/";
  std::strcat(path, number);
  return ::open(path, kProbeFlags);
}
#endif

// The probe of a scan opens an entry for reading and closes it at once, but only when it is a regular
// file and the entry itself. A link is never followed, since it may lead out of the tree the user chose
// (the system's own files, another disk); a FIFO, socket, device node or directory is never opened,
// since opening some of them does things of their own (a FIFO releases a writer waiting for a reader, a
// tape drive rewinds). Those are not probed at all: 0, as for a file that opened. `listed` is the inode
// the listing gave, 0 when it gave none; another inode under the name is not the entry the scan found,
// and is not probed either.
//
// The entry is first opened as a path only (O_PATH), which opens nothing, and looked at through that
// descriptor; the read open then goes through /proc, which reaches the very inode looked at, so that
// nothing swapped in under the name between the look and the open can be opened instead.
bool isProbedEntry(const struct stat& looked, std::uint64_t listed) {
  return S_ISREG(looked.st_mode) && (listed == 0 || static_cast<std::uint64_t>(looked.st_ino) == listed);
}

std::uint32_t probeFailure(int e, int& error) {
  error = e;
  return codeOfErrno(e);
}

// The read open of a probed entry that `held` (an O_PATH descriptor, -1 for none) was looked at through.
std::uint32_t openProbedEntry(int held, int directory, const char* name, int& error) {
#ifdef O_PATH
  if (const UniqueFd opened(reopenForRead(held)); opened.valid()) return 0;
  if (errno != ENOENT) return probeFailure(errno, error);
#else
  (void)held;
#endif
  // Without /proc the name is opened once more. Never following a link, never blocking and never
  // taking a terminal, it can at worst open something swapped in since the look, and only closes it.
  const UniqueFd opened(::openat(directory, name, kProbeFlags | O_NOFOLLOW));
  if (opened.valid()) return 0;
  if (errno == ELOOP) return 0;  // a link took the file's place since the look
  return probeFailure(errno, error);
}

// `otherEntryFails`: another inode than `listed` under the name, or a directory or a link (a record
// number, which ntfs-3g makes the inode number, freed and given to a folder or a link since), is
// ERROR_FILE_INVALID, not passed over.
std::uint32_t probeRegularFile(int directory, const char* name, std::uint64_t listed, bool otherEntryFails,
                               int& error) {
  struct stat looked {};
#ifdef O_PATH
  const UniqueFd held(::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held.valid()) return probeFailure(errno, error);
  if (::fstat(held.get(), &looked) != 0) return probeFailure(errno, error);
#else
  if (::fstatat(directory, name, &looked, AT_SYMLINK_NOFOLLOW) != 0) return probeFailure(errno, error);
#endif
  if (otherEntryFails && ((listed != 0 && static_cast<std::uint64_t>(looked.st_ino) != listed) ||
                          S_ISDIR(looked.st_mode) || S_ISLNK(looked.st_mode))) {
    return kFileInvalid;
  }
  if (!isProbedEntry(looked, listed)) return 0;
#ifdef O_PATH
  return openProbedEntry(held.get(), directory, name, error);
#else
  return openProbedEntry(-1, directory, name, error);
#endif
}

// Whether `name` in `directory` ("" with AT_EMPTY_PATH: the directory itself) is the root of a mount.
// A folder with something mounted on it is to this program what a junction is on Windows, where a
// volume mounted in a folder is one: what it shows lies elsewhere, however deep in the tree it is
// mounted, and a bind mount shows the very folders it was made of. Systems that cannot tell (no statx,
// or Linux before 5.8) have none as far as this is concerned.
bool isMountRoot(int directory, const char* name, int flags) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  struct statx st {};
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &st) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)directory;
  (void)name;
  (void)flags;
  return false;
#endif
}

class HostReader final : public InputStream {
 public:
  HostReader(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (!fd_.valid()) return fileError("read", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      const std::uint32_t code = codeOfErrno(errno);
      return fileError("read", path_, code, usEnglishMessage(code));
    }
  }
  Status close() override {
    if (!fd_.valid()) return fileError("close", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    fd_.reset();
    return success();
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

class HostWriter final : public OutputStream {
 public:
  // `durable`: every write is synced to the disk before it returns (a record that must survive a crash).
  HostWriter(UniqueFd fd, std::string path, bool durable = false)
      : fd_(std::move(fd)), path_(std::move(path)), durable_(durable) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (!fd_.valid()) return fileError("write", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        const std::uint32_t code = codeOfErrno(errno);
        return fileError("write", path_, code, usEnglishMessage(code));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (durable_ && ::fdatasync(fd_.get()) != 0) {
      const std::uint32_t code = codeOfErrno(errno);
      return fileError("write", path_, code, usEnglishMessage(code));
    }
    return success();
  }
  Status close() override {
    if (!fd_.valid()) return fileError("close", path_, kInvalidHandle, usEnglishMessage(kInvalidHandle));
    // close can report a write the system deferred; the descriptor is gone either way.
    if (::close(fd_.release()) != 0 && errno != EINTR) {
      const std::uint32_t code = codeOfErrno(errno);
      return fileError("close", path_, code, usEnglishMessage(code));
    }
    return success();
  }

 private:
  UniqueFd fd_;
  std::string path_;
  bool durable_ = false;
};

}  // namespace

class HostFileSystem::HostDirectory final : public Directory {
 public:
  explicit HostDirectory(UniqueFd fd) : fd_(std::move(fd)) {}
  [[nodiscard]] int fd() const { return fd_.get(); }
  // The device and inode of the open directory, read once: a descriptor stays on the same inode, and
  // a removal from the scanned root compares it with what a name shows before every find.
  [[nodiscard]] const struct stat* identity() {
    if (!identityRead_) {
      identityRead_ = true;
      if (::fstat(fd_.get(), &identity_) != 0) return nullptr;
      identityKnown_ = true;
    }
    return identityKnown_ ? &identity_ : nullptr;
  }

 private:
  UniqueFd fd_;
  struct stat identity_ {};
  bool identityRead_ = false;
  bool identityKnown_ = false;
};

namespace {

// Whether `name` in `directory` is right now the directory `kept` (device and inode), not a link and,
// unless `mountRootAllowed`, nothing mounted there: what openChildDirectory would accept, and the same
// folder. Only where statx can tell a mount root; elsewhere the caller opens the folder afresh.
bool sameDirectoryAt(int directory, const char* name, const struct stat& kept, bool mountRootAllowed) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO;
  struct statx sx {};
  if (::statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &sx) != 0) return false;
  if ((sx.stx_mask & kWanted) != kWanted || !S_ISDIR(sx.stx_mode)) return false;
  if (!mountRootAllowed) {
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      return false;
    }
  }
  return makedev(sx.stx_dev_major, sx.stx_dev_minor) == kept.st_dev && sx.stx_ino == kept.st_ino;
#else
  (void)directory;
  (void)name;
  (void)kept;
  (void)mountRootAllowed;
  return false;
#endif
}

}  // namespace

namespace {

// The host spelling of one name of a listing, in a buffer reused by the calling thread.
const char* hostName(std::string_view name, std::uint32_t& code) {
  thread_local std::string buffer;
  buffer.clear();
  if (!host::nameToHost(name, buffer)) {
    code = kInvalidName;
    return nullptr;
  }
  code = 0;
  return buffer.c_str();
}

}  // namespace

Result<std::string> HostFileSystem::makeAbsolute(std::string_view path) const {
  if (path.empty()) return Error{"GetFullPathName : " + usEnglishMessage(kInvalidName), kInvalidName};
  return absolutePath(path, currentDirectory());
}

Result<Attributes> HostFileSystem::attributes(std::string_view path, LinkPolicy policy) {
  AtPath at;
  std::uint32_t code = prepare(path, at);
  struct stat st {};
  if (code == 0) {
    const int flags = policy == LinkPolicy::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(at.directory, at.name.c_str(), &st, flags) != 0) code = codeAt(at, errno);
  }
  if (code != 0) return makeError(attributesLabel(code), path, code);
  Attributes attributes = attributesOf(st);
  attributes.identity = EntryIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return attributes;
}

Status HostFileSystem::probeRead(std::string_view path) {
  AtPath at;
  std::uint32_t code = prepare(path, at);
  if (code == 0) {
    int error = 0;
    code = probeRegularFile(at.directory, at.name.c_str(), 0, false, error);
    if (error == ENOENT) code = missingCode(at);
  }
  if (code != 0) return makeError("open", path, code);
  return success();
}

Result<std::unique_ptr<InputStream>> HostFileSystem::openForReading(std::string_view path) {
  UniqueFd fd;
  if (const std::uint32_t code = openForRead(path, fd); code != 0) return makeError("open", path, code);
  return std::unique_ptr<InputStream>(std::make_unique<HostReader>(std::move(fd), std::string(path)));
}

Result<std::unique_ptr<OutputStream>> HostFileSystem::createForWriting(std::string_view path) {
  AtPath at;
  std::uint32_t code = prepare(path, at);
  int fd = -1;
  if (code == 0) {
    fd = ::openat(at.directory, at.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) code = codeAt(at, errno);
  }
  if (code != 0) return makeError("open", path, code);
  return std::unique_ptr<OutputStream>(std::make_unique<HostWriter>(UniqueFd(fd), std::string(path)));
}

Status HostFileSystem::removeEntry(std::string_view path) {
  AtPath at;
  if (const std::uint32_t code = prepare(path, at); code != 0) return makeError("remove", path, code);
  if (::unlinkat(at.directory, at.name.c_str(), 0) == 0) return success();
  const int unlinkError = errno;
  if (::unlinkat(at.directory, at.name.c_str(), AT_REMOVEDIR) == 0) return success();
  // rmdir of a non-directory says ENOTDIR, which tells that the unlink error is the real one.
  int error = errno == ENOTDIR ? unlinkError : errno;
  if (error == EEXIST) error = ENOTEMPTY;
  return makeError("remove", path, codeAt(at, error));
}

Result<std::vector<DirectoryEntry>> HostFileSystem::list(std::string_view directory) {
  DirectoryPtr opened;
  if (const std::uint32_t code = openDirectory(directory, /*followFinalLink=*/true, opened); code != 0) {
    return makeError("open", directory, code);
  }
  Listing listing;
  if (const std::uint32_t code = readDirectory(*opened, listing); code != 0) {
    return makeError("readdir", directory, code);
  }
  const int fd = static_cast<HostDirectory&>(*opened).fd();
  std::vector<DirectoryEntry> entries;
  entries.reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string_view name = listing.name(listing[i]);
    bool isDirectory = listing[i].kind == Kind::Directory;
    if (listing[i].kind != Kind::Directory) {
      // Links (and names of unknown kind) are shown as what they lead to, as a picker should.
      std::uint32_t code = 0;
      struct stat st {};
      const char* host = hostName(name, code);
      isDirectory = host != nullptr && ::fstatat(fd, host, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), isDirectory});
  }
  return entries;
}

std::vector<std::string> HostFileSystem::roots() { return {"Z:/"}; }

std::string HostFileSystem::homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return host::pathFromHost(home);
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return host::pathFromHost(entry->pw_dir);
  }
  return "Z:\\";
}

std::uint32_t HostFileSystem::openDirectory(std::string_view path, bool followFinalLink, DirectoryPtr& out) {
  AtPath at;
  if (const std::uint32_t code = prepare(path, at); code != 0) return code;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followFinalLink ? 0 : O_NOFOLLOW);
  const int fd = ::openat(at.directory, at.name.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return kDirectory;
    return codeAt(at, errno);
  }
  out = std::make_unique<HostDirectory>(UniqueFd(fd));
  return 0;
}

std::uint32_t HostFileSystem::openChildDirectory(Directory& parent, std::string_view name,
                                                 const Identity& listed, Hold hold, DirectoryPtr& out) {
  DirectoryPtr opened;
  if (const std::uint32_t code = openChildDirectoryAs(parent, name, hold, opened); code != 0) return code;
  // Another directory may have taken the name since it was looked at: the descriptor is what a removal
  // empties, so it must be the listed one. Listings here carry no inode, so a walk pays nothing for this.
  if (listed.listed && listed.fileId != 0) {
    const struct stat* now = static_cast<HostDirectory&>(*opened).identity();
    if (now == nullptr || static_cast<std::uint64_t>(now->st_ino) != listed.fileId) return kDirectory;
  }
  out = std::move(opened);
  return 0;
}

std::uint32_t HostFileSystem::openChildDirectoryAs(Directory& parent, std::string_view name, Hold hold,
                                                   DirectoryPtr& out) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
#ifdef O_PATH
  // Only to open what is inside it: a path descriptor, which a FUSE mount answers from its caches
  // instead of with an open and a release of the folder.
  const int kFlags = (hold == Hold::Traverse ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
  (void)hold;
  const int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
  const int parentFd = static_cast<HostDirectory&>(parent).fd();
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_NO_XDEV)
  // One call opens the folder and refuses one with something mounted on it (EXDEV), where openat and a
  // statx of the opened folder take two; a walk opens every folder of the tree. Kernels before 5.6, and
  // sandboxes that do not know the call, say ENOSYS, and the two calls serve from then on.
  static std::atomic<bool> withoutOpenat2{false};
  if (!withoutOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, parentFd, host, &how, sizeof how);
    if (fd >= 0) {
      out = std::make_unique<HostDirectory>(UniqueFd(static_cast<int>(fd)));
      return 0;
    }
    if (errno == EXDEV) return kDirectory;
    // A link (O_NOFOLLOW refuses it with ELOOP) or a file now stands where a directory was listed.
    if (errno == ENOTDIR || errno == ELOOP) return kDirectory;
    if (errno == ENOSYS) {
      withoutOpenat2.store(true, std::memory_order_relaxed);
    } else if (errno != EPERM) {  // a sandbox may refuse the call itself so: the two calls tell
      return codeOfErrno(errno);
    }
  }
#endif
  const int fd = ::openat(parentFd, host, kFlags);
  if (fd < 0) {
    // A link (O_NOFOLLOW refuses it with ELOOP) or a file now stands where a directory was listed.
    if (errno == ENOTDIR || errno == ELOOP) return kDirectory;
    return codeOfErrno(errno);
  }
  UniqueFd opened(fd);
  if (isMountRoot(opened.get(), "", AT_EMPTY_PATH)) return kDirectory;
  out = std::make_unique<HostDirectory>(std::move(opened));
  return 0;
}

std::uint32_t HostFileSystem::readDirectory(Directory& directory, Listing& out) {
  out.clear();
  const int fd = static_cast<HostDirectory&>(directory).fd();
  thread_local std::string converted;
  const auto addEntry = [&out](std::string_view name, unsigned char type) {
    if (name == "." || name == "..") return;
    const Kind kind = type == DT_DIR ? Kind::Directory : type == DT_UNKNOWN ? Kind::Unknown : Kind::Other;
    // Most names are plain ASCII without a backslash and need no conversion.
    bool plain = true;
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      out.add(name, kind);
      return;
    }
    converted.clear();
    host::nameFromHost(name, converted);
    out.add(converted, kind);
  };
#if defined(__linux__)
  // getdents64 straight into one reused buffer: no per-directory allocation and no fstat, which
  // fdopendir would add.
  thread_local std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t read = ::getdents64(fd, buffer.data(), buffer.size());
    if (read < 0) {
      if (errno == EINTR) continue;
      return codeOfErrno(errno);
    }
    if (read == 0) break;
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(read);) {
      const char* record = buffer.data() + pos;
      unsigned short length = 0;
      unsigned char type = 0;
      std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
      std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
      addEntry(record + offsetof(struct dirent64, d_name), type);
      pos += length;
    }
  }
#else
  const int copy = ::dup(fd);
  if (copy < 0) return codeOfErrno(errno);
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return codeOfErrno(error);
  }
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) addEntry(entry->d_name, entry->d_type);
  const int error = errno;
  ::closedir(stream);
  if (error != 0) return codeOfErrno(error);
#endif
  return 0;
}

std::uint32_t HostFileSystem::childAttributes(Directory& parent, std::string_view name, Attributes& out,
                                              Identity& identity) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
  // One statx says what fstatat and the mount check below would say in two calls (mostly of folders:
  // the scan reads files' attributes through childAttributesHeld). Anything unexpected, a failure
  // included, is left to the two calls.
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;
  constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  struct statx sx {};
  const int looked =
      ::statx(static_cast<HostDirectory&>(parent).fd(), host, kFlags, kWanted | STATX_BTIME | STATX_CTIME, &sx);
  // Nothing under the name is an answer of its own, and the usual answer of a look after a removal.
  if (looked != 0 && errno == ENOENT) return codeOfErrno(ENOENT);
  if (looked == 0 && (sx.stx_mask & kWanted) == kWanted) {
    out = attributesOf(sx);
    bool link = out.isLink;
    if (out.isDirectory && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      out.isDirectory = false;
      out.isLink = link = true;
    }
    identity = Identity{static_cast<std::uint64_t>(sx.stx_ino), link, true};
    if ((sx.stx_mask & STATX_BTIME) != 0) {
      identity.stamp = timeStamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    } else if ((sx.stx_mask & STATX_CTIME) != 0 && !out.isDirectory) {
      identity.stamp = timeStamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    }
    return 0;
  }
#endif
  struct stat st {};
  if (::fstatat(static_cast<HostDirectory&>(parent).fd(), host, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return codeOfErrno(errno);
  }
  out = attributesOf(st);
  bool link = S_ISLNK(st.st_mode);
  if (out.isDirectory && isMountRoot(static_cast<HostDirectory&>(parent).fd(), host, 0)) {
    out.isDirectory = false;
    out.isLink = link = true;
  }
  identity = Identity{static_cast<std::uint64_t>(st.st_ino), link, true};
  if (!S_ISDIR(st.st_mode)) identity.stamp = timeStamp(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  return 0;
}

// A regular file between its attributes and its probe: the O_PATH descriptor both look at it through,
// and what the look saw.
class HostFileSystem::HeldFile final : public EntryHold {
 public:
  HeldFile(UniqueFd held, const struct stat& looked) : held_(std::move(held)), looked_(looked) {}
  [[nodiscard]] int fd() const { return held_.get(); }
  [[nodiscard]] const struct stat& looked() const { return looked_; }

 private:
  UniqueFd held_;
  struct stat looked_;
};

// The probe would look at the file through an O_PATH descriptor anyway: the attributes are read through
// the same one, which the probe then takes over, instead of the file being looked up twice.
std::uint32_t HostFileSystem::childAttributesHeld(Directory& parent, std::string_view name, Attributes& out,
                                                  Identity& identity, EntryHoldPtr& hold) {
#ifdef O_PATH
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  UniqueFd held(::openat(static_cast<HostDirectory&>(parent).fd(), host, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Anything but a regular file is read the usual way, and so is one that cannot be held (gone since
  // the listing, or no descriptor left), so that it fails as the usual way does.
  if (held.valid() && ::fstat(held.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    out = attributesOf(st);
    identity = Identity{static_cast<std::uint64_t>(st.st_ino), false, true};
    hold = std::make_unique<HeldFile>(std::move(held), st);
    return 0;
  }
#endif
  return childAttributes(parent, name, out, identity);
}

Status HostFileSystem::probeHeldChild(Directory& parent, std::string_view name, const Identity& listed,
                                      EntryHold& hold, const WalkEntry::SpelledPath& spelledPath) {
  // As probeChild: an entry listed as a link is not probed, nor another inode than the listed one.
  if (listed.listed && listed.reparsePoint) return success();
  const auto& held = static_cast<HeldFile&>(hold);
  if (!isProbedEntry(held.looked(), listed.listed ? listed.fileId : 0)) return success();
  std::uint32_t code = 0;
  if (const char* host = hostName(name, code); host != nullptr) {
    int error = 0;
    code = openProbedEntry(held.fd(), static_cast<HostDirectory&>(parent).fd(), host, error);
    if (code == 0) return success();
  }
  return makeError("open", spelledPath(), code);
}

Status HostFileSystem::probeChild(Directory& parent, std::string_view name, const Identity& listed,
                                  const WalkEntry::SpelledPath& spelledPath) {
  // Listed as a link: whatever it leads to is no entry of the tree.
  if (listed.listed && listed.reparsePoint) return success();
  std::uint32_t code = 0;
  if (const char* host = hostName(name, code); host != nullptr) {
    int error = 0;
    code = probeRegularFile(static_cast<HostDirectory&>(parent).fd(), host, listed.listed ? listed.fileId : 0, false,
                            error);
    if (code == 0) return success();
  }
  return makeError("open", spelledPath(), code);
}

Status HostFileSystem::probeNamedChild(Directory& parent, std::string_view name, const Identity& named,
                                       const WalkEntry::SpelledPath& spelledPath) {
  std::uint32_t code = 0;
  if (const char* host = hostName(name, code); host != nullptr) {
    const int directory = static_cast<HostDirectory&>(parent).fd();
    const std::uint64_t fileId = named.listed ? named.fileId : 0;
    if (named.listed && named.reparsePoint) {
      // Looked at, never opened: whatever a link leads to is no entry of the tree.
      struct stat looked {};
      if (::fstatat(directory, host, &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        code = codeOfErrno(errno);
      } else if ((fileId != 0 && static_cast<std::uint64_t>(looked.st_ino) != fileId) || !S_ISLNK(looked.st_mode)) {
        // Another inode, or the named one no longer a link: its record given to a file or a folder since.
        code = kFileInvalid;
      } else {
        return success();
      }
    } else {
      int error = 0;
      code = probeRegularFile(directory, host, fileId, true, error);
      if (code == 0) return success();
    }
  }
  return makeError("open", spelledPath(), code);
}

// unlinkat never follows a link, so whatever the name holds now is what goes. POSIX has no removal by
// descriptor: where the listing knew the inode, the name is looked at right before, so that only a swap
// within that instant, inside the same pinned directory, could put another entry in the listed one's place.
std::uint32_t HostFileSystem::removeChild(Directory& parent, std::string_view name, Kind expected,
                                          const Identity& listed) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  const int fd = static_cast<HostDirectory&>(parent).fd();
  // A look the caller has just made is the look this would make.
  if (listed.listed && listed.fileId != 0 && !listed.lookedJustNow) {
    struct stat now {};
    if (::fstatat(fd, host, &now, AT_SYMLINK_NOFOLLOW) != 0) return codeOfErrno(errno);
    if (static_cast<std::uint64_t>(now.st_ino) != listed.fileId) return kFileInvalid;
  }
  // unlink refuses a directory with EISDIR (or EPERM), rmdir anything else with ENOTDIR: whichever is
  // tried first, the other follows when the entry is of the other kind.
  const bool directoryFirst = expected == Kind::Directory;
  if (::unlinkat(fd, host, directoryFirst ? AT_REMOVEDIR : 0) == 0) return 0;
  const int firstError = errno;
  const bool otherKind = directoryFirst ? firstError == ENOTDIR : (firstError == EISDIR || firstError == EPERM);
  if (!otherKind) return codeOfErrno(firstError == EEXIST && directoryFirst ? ENOTEMPTY : firstError);
  if (::unlinkat(fd, host, directoryFirst ? 0 : AT_REMOVEDIR) == 0) return 0;
  const int secondError = errno;
  if (!directoryFirst && secondError == ENOTDIR) return codeOfErrno(firstError);  // EPERM on a file
  return codeOfErrno(secondError == EEXIST && !directoryFirst ? ENOTEMPTY : secondError);
}

// As removeChild: the name is looked at right before, where the listing knew the inode. renameat2 with
// RENAME_NOREPLACE never replaces what stands at the new name, and like every rename takes a link itself.
std::uint32_t HostFileSystem::renameChild(Directory& parent, std::string_view name, const Identity& listed,
                                          Directory& destination, std::string_view newName) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  const std::string from(host);
  const char* newHost = hostName(newName, code);
  if (newHost == nullptr) return code;
  const std::string to(newHost);
  const int fd = static_cast<HostDirectory&>(parent).fd();
  if (listed.listed && listed.fileId != 0) {
    struct stat now {};
    if (::fstatat(fd, from.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return codeOfErrno(errno);
    if (static_cast<std::uint64_t>(now.st_ino) != listed.fileId) return kFileInvalid;
  }
#if defined(__linux__) && defined(SYS_renameat2)
  const int destinationFd = static_cast<HostDirectory&>(destination).fd();
  if (::syscall(SYS_renameat2, fd, from.c_str(), destinationFd, to.c_str(), RENAME_NOREPLACE) != 0) {
    // A file system without RENAME_NOREPLACE says EINVAL: nothing else renames without the risk of replacing.
    return codeOfErrno(errno);
  }
  // The look and the rename are two lookups of the name: another entry may have taken it in between
  // (an exchange within the folder). What arrived is looked at, and an entry that is not the listed
  // one goes back under the name it was taken from, as it was.
  if (listed.listed && listed.fileId != 0) {
    struct stat arrived {};
    if (::fstatat(destinationFd, to.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(arrived.st_ino) != listed.fileId) {
      // It goes back where it came from, under its old name or, should whoever swapped it in have taken
      // that name again meanwhile, under a free one beside it: it must not stay where it arrived, which
      // may be a folder its owner could not write (a restore puts entries into the scanned tree).
      if (::syscall(SYS_renameat2, destinationFd, to.c_str(), fd, from.c_str(), RENAME_NOREPLACE) != 0) {
        const std::string suffix = ".returned-" + std::to_string(::getpid()) + "-";
        for (int n = 1; n <= 1000; ++n) {
          const std::string aside = from + suffix + std::to_string(n);
          if (::syscall(SYS_renameat2, destinationFd, to.c_str(), fd, aside.c_str(), RENAME_NOREPLACE) == 0) break;
          if (errno != EEXIST) break;
        }
      }
      return kFileInvalid;
    }
  }
  return 0;
#else
  (void)destination;
  return kNotSupported;
#endif
}

std::uint32_t HostFileSystem::createChildDirectory(Directory& parent, std::string_view name) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  if (::mkdirat(static_cast<HostDirectory&>(parent).fd(), host, 0777) != 0) return codeOfErrno(errno);
  return 0;
}

std::uint32_t HostFileSystem::createChildFile(Directory& parent, std::string_view name, std::string path,
                                              std::unique_ptr<OutputStream>& out) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  const int directory = static_cast<HostDirectory&>(parent).fd();
  const int fd = ::openat(directory, host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return codeOfErrno(errno);
  // The file's name must outlive a crash too, or the lines synced into it would be lost with it.
  if (::fsync(directory) != 0) {
    const int error = errno;
    ::close(fd);
    return codeOfErrno(error);
  }
  out = std::make_unique<HostWriter>(UniqueFd(fd), std::move(path), /*durable=*/true);
  return 0;
}

std::string HostFileSystem::systemMessage(std::uint32_t code) const { return usEnglishMessage(code); }

// Well below the usual limit of 1024 descriptors, leaving room for the rest of the program.
std::size_t HostFileSystem::directoryHandleBudget() const { return 128; }

std::uint32_t HostFileSystem::openParentDirectory(Directory& child, DirectoryPtr& out) {
  const int fd = ::openat(static_cast<HostDirectory&>(child).fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return codeOfErrno(errno);
  out = std::make_unique<HostDirectory>(UniqueFd(fd));
  return 0;
}

std::uint32_t HostFileSystem::resolvedPath(Directory& directory, std::string& out) {
  char number[16];
  *std::to_chars(number, number + sizeof number - 1, static_cast<HostDirectory&>(directory).fd()).ptr = '\0';
  const std::string link = std::string("/proc/self/fd/") + number;
  std::string target(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length < 0) return codeOfErrno(errno);
  if (static_cast<std::size_t>(length) >= target.size()) return win32_error::kFilenameExcedRange;
  target.resize(static_cast<std::size_t>(length));
  // A folder removed since it was opened has no path any more; /proc says so after its last one.
  if (target.empty() || target.front() != '/' || target.ends_with(" (deleted)")) return win32_error::kFileNotFound;
  out = host::pathFromHost(target);
  return 0;
}

// The host shows one volume, Z:, which is "/". On the way down a mount is crossed (a folder on another
// disk is still that folder) but a link never is.
std::uint32_t HostFileSystem::openFromVolume(std::string_view volume, const std::vector<std::string_view>& names,
                                             DirectoryPtr& out) {
  std::string hostVolume;
  if (const std::uint32_t code = host::pathToHost(volume, "", hostVolume); code != 0) return code;
  if (hostVolume != "/") return kPathNotFound;
  UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return codeOfErrno(errno);
  for (const std::string_view name : names) {
    std::uint32_t code = 0;
    const char* host = hostName(name, code);
    if (host == nullptr) return code;
    const int fd = ::openat(directory.get(), host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return (errno == ENOTDIR || errno == ELOOP) ? kDirectory : codeOfErrno(errno);
    directory.reset(fd);
  }
  out = std::make_unique<HostDirectory>(std::move(directory));
  return 0;
}

// Looked at through a path descriptor first, which opens nothing: a FIFO, a device or a link under the
// name is refused before anything could open it (a FIFO's writer waits for a reader; a tape rewinds).
std::uint32_t HostFileSystem::readChildFile(Directory& parent, std::string_view name, std::size_t largest,
                                            std::string& out) {
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (host == nullptr) return code;
  const int directory = static_cast<HostDirectory&>(parent).fd();
  struct stat looked {};
#ifdef O_PATH
  const UniqueFd held(::openat(directory, host, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held.valid()) return codeOfErrno(errno);
  if (::fstat(held.get(), &looked) != 0) return codeOfErrno(errno);
  if (!S_ISREG(looked.st_mode)) return kFileInvalid;
  if (static_cast<std::uint64_t>(looked.st_size) > largest) return kFileTooLarge;
  UniqueFd file(reopenForRead(held.get()));
#else
  if (::fstatat(directory, host, &looked, AT_SYMLINK_NOFOLLOW) != 0) return codeOfErrno(errno);
  if (!S_ISREG(looked.st_mode)) return kFileInvalid;
  if (static_cast<std::uint64_t>(looked.st_size) > largest) return kFileTooLarge;
  UniqueFd file(::openat(directory, host, kProbeFlags | O_NOFOLLOW));
#endif
  if (!file.valid()) return errno == ELOOP ? kFileInvalid : codeOfErrno(errno);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return codeOfErrno(errno);
  if (!S_ISREG(opened.st_mode) || opened.st_ino != looked.st_ino || opened.st_dev != looked.st_dev) return kFileInvalid;
  out.clear();
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return codeOfErrno(errno);
    if (got == 0) return 0;
    // It may still grow while it is read.
    if (out.size() + static_cast<std::size_t>(got) > largest) return kFileTooLarge;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::uint32_t HostFileSystem::checkRenamesInto(Directory& destination) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr long kFuseMagic = 0x65735546;
  const int fd = static_cast<HostDirectory&>(destination).fd();
  struct statfs volume {};
  if (::fstatfs(fd, &volume) != 0 || static_cast<long>(volume.f_type) != kFuseMagic) return 0;
  // Names of our own that nobody else uses; the scratch file is gone again before the check returns.
  const std::string scratch = ".tessvane-rename-check-" + std::to_string(::getpid());
  const std::string renamed = scratch + "-renamed";
  const int made = ::openat(fd, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) return codeOfErrno(errno);
  ::close(made);
  const long moved = ::syscall(SYS_renameat2, fd, scratch.c_str(), fd, renamed.c_str(), RENAME_NOREPLACE);
  const int error = errno;
  (void)::unlinkat(fd, moved == 0 ? renamed.c_str() : scratch.c_str(), 0);
  if (moved == 0) return 0;
  return error == EINVAL || error == ENOSYS ? kNotSupported : codeOfErrno(error);
#else
  (void)destination;
  return 0;
#endif
}

// The birth time alone: a folder's change time moves whenever an entry is added or removed in it.
std::uint64_t HostFileSystem::directoryStamp(Directory& directory) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  if (::statx(static_cast<HostDirectory&>(directory).fd(), "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 ||
      (sx.stx_mask & STATX_BTIME) == 0) {
    return 0;
  }
  return timeStamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
#else
  (void)directory;
  return 0;
#endif
}

TreeFileSystem::DirectoryId HostFileSystem::directoryId(Directory& directory) {
  const struct stat* st = static_cast<HostDirectory&>(directory).identity();
  if (st == nullptr) return {};
  return {static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)};
}

bool HostFileSystem::stillChild(Directory& parent, std::string_view name, Directory& child) {
  const struct stat* kept = static_cast<HostDirectory&>(child).identity();
  std::uint32_t code = 0;
  const char* host = hostName(name, code);
  if (kept == nullptr || host == nullptr) return false;
  return sameDirectoryAt(static_cast<HostDirectory&>(parent).fd(), host, *kept, /*mountRootAllowed=*/false);
}

// The root was opened by its path without following a final link, a mount on it accepted: the same
// folder at the same path, looked at the same way, is what opening it again would give.
bool HostFileSystem::stillAt(std::string_view path, Directory& directory) {
  const struct stat* kept = static_cast<HostDirectory&>(directory).identity();
  AtPath at;
  if (kept == nullptr || prepare(path, at) != 0) return false;
  return sameDirectoryAt(at.directory, at.name.c_str(), *kept, /*mountRootAllowed=*/true);
}

Result<std::string> windowsPathOfHostArgument(std::string_view hostPath) {
  std::string resolved;
  if (!hostPath.starts_with('/')) {
    std::string current(4096, '\0');
    while (::getcwd(current.data(), current.size()) == nullptr) {
      if (errno != ERANGE) return fileError("getcwd", hostPath, codeOfErrno(errno), usEnglishMessage(codeOfErrno(errno)));
      current.resize(current.size() * 2);
    }
    resolved = current.c_str();
  }
  // Element by element, as the kernel goes: ".." takes the folder reached so far back to its parent,
  // which is its parent on the host only when that folder was reached without a link.
  for (std::size_t pos = 0; pos <= hostPath.size();) {
    const std::size_t end = std::min(hostPath.find('/', pos), hostPath.size());
    const std::string_view element = hostPath.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") continue;
    if (element != "..") {
      resolved += '/';
      resolved += element;
      continue;
    }
    if (resolved.empty()) continue;  // ".." of "/" is "/"
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
      const std::uint32_t code = codeOfErrno(errno);
      return fileError("lstat", host::pathFromHost(resolved), code, usEnglishMessage(code));
    }
    if (S_ISLNK(st.st_mode)) {
      return fileError("resolve", std::string(hostPath), kBadPathname,
                       "\"..\" follows the symbolic link " + std::string(resolved) +
                           ", so this path names another folder on this system than on Windows; give it "
                           "without \"..\" after the link.");
    }
    if (!S_ISDIR(st.st_mode)) {
      return fileError("resolve", std::string(hostPath), kDirectory, usEnglishMessage(kDirectory));
    }
    resolved.resize(resolved.rfind('/'));
  }
  if (resolved.empty()) resolved = "/";
  return host::pathFromHost(resolved);
}

#ifndef _WIN32
std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<HostFileSystem>(); }
#endif

}  // namespace tessvane::platform
