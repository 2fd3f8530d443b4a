// Tells whether anything opened or read given files and folders of the host (Linux, inotify): the
// tests that a scan or a removal never goes through a link or opens a FIFO watch the entries the
// program must leave alone, then ask what happened to them. Watching is per inode, so an open through
// a link to a watched file is seen as an open of that file.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessvane::testing {

class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Starts watching `hostPath` (a folder: itself and the entries in it) for opens and reads; the
  // reason when it cannot.
  std::optional<std::string> watch(const std::string& hostPath) {
    if (fd_ < 0) return "inotify is not available: " + std::string(std::strerror(errno));
    const int wd = ::inotify_add_watch(fd_, hostPath.c_str(), IN_OPEN | IN_ACCESS | IN_DONT_FOLLOW);
    if (wd < 0) return "cannot watch " + hostPath + ": " + std::strerror(errno);
    paths_[wd] = hostPath;
    return std::nullopt;
  }

  // What happened to the watched entries since the last call, one line each ("OPEN /tmp/x/canary",
  // "ACCESS /tmp/x/folder/inner"); empty when nothing touched them.
  std::vector<std::string> events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        std::string path = paths_.count(event.wd) != 0 ? paths_[event.wd] : "?";
        if (event.len > 0) path += "/" + std::string(buffer + at + sizeof event);
        if ((event.mask & IN_OPEN) != 0) seen.push_back("OPEN " + path);
        if ((event.mask & IN_ACCESS) != 0) seen.push_back("ACCESS " + path);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return seen;
  }

 private:
  int fd_;
  std::map<int, std::string> paths_;
};

}  // namespace tessvane::testing
