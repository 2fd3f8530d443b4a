// A scratch folder on the host's real file system for flow tests over the host backend (POSIX only):
// created empty under /tmp, removed with everything in it when the test ends (links are removed, never
// followed). Paths are relative, with "/" or "\" between names; windows() gives the path the program
// sees (drive Z: is "/").
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/host_path.h"

namespace tessvane::testing {

class HostTree {
 public:
  HostTree() {
    std::string pattern = "/tmp/tessvane-flow-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
  }
  ~HostTree() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  [[nodiscard]] std::string host(std::string_view relative) const {
    std::string path = base_;
    if (!relative.empty()) path += "/";
    for (const char c : relative) path.push_back(c == '\\' ? '/' : c);
    return path;
  }
  [[nodiscard]] std::string windows(std::string_view relative) const {
    std::string path = platform::host::pathFromHost(base_);
    if (!relative.empty()) path += "\\";
    for (const char c : relative) path.push_back(c == '/' ? '\\' : c);
    return path;
  }

  void makeDirectory(std::string_view relative) const { std::filesystem::create_directories(host(relative)); }
  void makeFile(std::string_view relative, std::string_view contents = "data") const {
    const std::filesystem::path path = host(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // A symbolic link at `relative` to the absolute host path of `targetRelative`.
  void makeLink(std::string_view relative, std::string_view targetRelative) const {
    std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
    if (::symlink(host(targetRelative).c_str(), host(relative).c_str()) != 0) throw std::runtime_error("symlink failed");
  }
  void remove(std::string_view relative) const { std::filesystem::remove_all(host(relative)); }
  [[nodiscard]] bool exists(std::string_view relative) const {
    std::error_code ignored;
    return std::filesystem::symlink_status(host(relative), ignored).type() != std::filesystem::file_type::not_found;
  }
  [[nodiscard]] std::string contents(std::string_view relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::string base_;
};

}  // namespace tessvane::testing
