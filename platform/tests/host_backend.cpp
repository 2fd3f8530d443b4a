/*
 * Runs the file system tests against a real host tree: a scratch folder under /tmp is built and
 * inspected with POSIX calls, while the tests act on it through the HostFileSystem that fs() hands
 * out. Relative Windows paths are split into host names, and most helpers then walk them from the
 * scratch root through open descriptors. Failed setup throws, whereas a link or restriction this
 * host cannot provide comes back as a reason in text. Immutable flags set on the way are
 * remembered, because the destructor must clear them before it can delete the tree.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/host_file_system.h"
#include "platform/host_path.h"
#include "platform/tests/backend.h"

namespace tessvane::platform::testing {
namespace {

// Host names of a backslash-separated relative Windows path.
std::vector<std::string> hostElements(std::string_view relative) {
  // The loop runs once more when pos equals the size, so the result always has at least one
  // element and callers may use back() and size() - 1. "a\b" gives "a" (0 to 1), then "b" (2 to
  // 3), and stops at pos 4; an empty path gives one empty name to convert.
  std::vector<std::string> elements;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    const std::size_t end = std::min(relative.find('\\', pos), relative.size());
    std::string name;
    if (!host::nameToHost(relative.substr(pos, end - pos), name)) {
      throw std::invalid_argument("no host spelling: " + std::string(relative));
    }
    elements.push_back(std::move(name));
    pos = end + 1;
  }
  return elements;
}

// Sole owner of a descriptor, with -1 marking one that was moved from.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {
    if (fd_ < 0) throw std::runtime_error("open failed: errno " + std::to_string(errno));
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The old descriptor goes into the temporary and is closed with it, which is how parentOf lets
  // go of each level as it descends.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

class HostBackend final : public Backend {
 public:
  HostBackend() {
    // mkdtemp writes the final name over the X's, so it needs a modifiable string.
    std::string pattern = "/tmp/tessvane-fs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    hostRoot_ = pattern;
    root_ = host::pathFromHost(hostRoot_);
  }
  ~HostBackend() override {
    // An entry still immutable could not be unlinked, and remove_all's error is ignored, so the
    // tree would stay behind unnoticed.
    for (const auto& path : immutable_) setImmutable(path, false);
    std::error_code ignored;
    std::filesystem::remove_all(hostRoot_, ignored);
  }

  FileSystem& fs() override { return fs_; }
  [[nodiscard]] const std::string& root() const override { return root_; }
  [[nodiscard]] std::string currentDirectory() const override {
    return host::pathFromHost(std::filesystem::current_path().string());
  }

  void makeDirectory(std::string_view relative) override { (void)parentOf(relative, /*includingLast=*/true); }
  void makeFile(std::string_view relative, std::string_view contents, bool readOnly) override {
    const auto elements = hostElements(relative);
    const Fd parent = parentOf(relative, false);
    // The mode counts only when the file is created; even with 0444 this descriptor can still
    // write the contents.
    const Fd file(::openat(parent.get(), elements.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, readOnly ? 0444 : 0644));
    if (::write(file.get(), contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      throw std::runtime_error("write failed");
    }
  }
  [[nodiscard]] bool exists(std::string_view relative) override {
    // Outside the try on purpose of the types: a name without a host spelling throws
    // invalid_argument, which the handler below would not catch either.
    const auto elements = hostElements(relative);
    try {
      // Asking must not build the missing folders; one that cannot be opened throws in Fd and
      // counts as absent.
      const Fd parent = parentOf(relative, false, /*create=*/false);
      struct stat st {};
      // A link is looked at itself, so a dangling one exists.
      return ::fstatat(parent.get(), elements.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  [[nodiscard]] std::string contents(std::string_view relative) override {
    const auto elements = hostElements(relative);
    const Fd parent = parentOf(relative, false, false);
    const Fd file(::openat(parent.get(), elements.back().c_str(), O_RDONLY));
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  std::optional<std::string> makeLink(std::string_view relative, std::string_view target, bool) override {
    // The target is spelled as an absolute path and need not exist; the unnamed flag is unused,
    // since POSIX links are the same for files and folders.
    std::string hostTarget = hostRoot_;
    for (const auto& element : hostElements(target)) hostTarget.append("/").append(element);
    const Fd parent = parentOf(relative, false);
    if (::symlinkat(hostTarget.c_str(), parent.get(), hostElements(relative).back().c_str()) != 0) {
      return "symlinkat failed: errno " + std::to_string(errno);
    }
    return std::nullopt;
  }
  std::optional<std::string> denyListing(std::string_view relative) override {
    if (::geteuid() == 0) return "running as root, where permissions deny nothing";
    if (::chmod(hostPath(relative).c_str(), 0) != 0) return "chmod failed";
    return std::nullopt;
  }
  std::optional<std::string> denyRemoval(std::string_view relative, std::uint32_t& code) override {
    // The immutable flag stops even root from unlinking (EPERM); it needs CAP_LINUX_IMMUTABLE and a
    // file system that has the flag.
    code = 5;
    const std::string path = hostPath(relative);
    if (!setImmutable(path, true)) return "cannot set the immutable flag here (errno " + std::to_string(errno) + ")";
    // Recorded only once the flag is set, for the destructor to clear.
    immutable_.push_back(path);
    return std::nullopt;
  }
  std::optional<std::string> holdWithoutReadSharing(std::string_view) override {
    return "POSIX has no share modes: nothing can keep a file from being opened for reading";
  }
  [[nodiscard]] std::optional<std::string> nonUnicodeName(std::string&) const override {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xBF escape.
    return "bad\xED\xB3\xBF" "byte";  // the byte 0xFF
  }

 private:
  [[nodiscard]] std::string hostPath(std::string_view relative) const {
    std::string path = hostRoot_;
    for (const auto& element : hostElements(relative)) path.append("/").append(element);
    return path;
  }

  // The directory holding the last element (or the last element itself), walked one level at a time
  // so that any depth can be built.
  Fd parentOf(std::string_view relative, bool includingLast, bool create = true) const {
    const auto elements = hostElements(relative);
    Fd current(::open(hostRoot_.c_str(), O_RDONLY | O_DIRECTORY));
    // For "a\b\c" this walks 2 levels, or 3 with includingLast.
    const std::size_t count = elements.size() - (includingLast ? 0 : 1);
    for (std::size_t i = 0; i < count; ++i) {
      // A folder already there is fine; if the name is a file, the O_DIRECTORY open below throws.
      if (create && ::mkdirat(current.get(), elements[i].c_str(), 0755) != 0 && errno != EEXIST) {
        throw std::runtime_error("mkdirat failed: errno " + std::to_string(errno));
      }
      current = Fd(::openat(current.get(), elements[i].c_str(), O_RDONLY | O_DIRECTORY));
    }
    return current;
  }

  static bool setImmutable(const std::string& path, bool on) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that setting them back changes only the immutable bit.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  HostFileSystem fs_;
  std::string hostRoot_;
  std::string root_;
  std::vector<std::string> immutable_;
};

}  // namespace

std::unique_ptr<Backend> makeHostBackend() { return std::make_unique<HostBackend>(); }

}  // namespace tessvane::platform::testing
