/*
 * Prepares and inspects the disk on a POSIX host through std::filesystem, file streams and chmod.
 * Paths that come in are turned into host paths by onHost just before the system call, while
 * temporaryFolder converts the other way, so its result can be extended and passed back in. Errors
 * name the path as the caller gave it, with the system's own message.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/tests/gui/scratch_disk.h"
#include "platform/host_path.h"

namespace tessvane::testing::scratch {
namespace {

// The program sees the host's root as drive Z:; the test only ever names paths below its own folder.
std::filesystem::path onHost(const std::string& path) {
  // "Z:\tmp\x" loses its first two characters and becomes "/tmp/x" once the separators are turned.
  std::string host = path.rfind("Z:\\", 0) == 0 ? path.substr(2) : path;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

Status failure(std::string_view what, const std::string& path, const std::error_code& error) {
  return Error{std::string(what) + " " + path + ": " + error.message()};
}

}  // namespace

Result<std::string> temporaryFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return Error{"temporary folder: " + error.message()};
  std::string host = folder.string();
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return platform::host::pathFromHost(host);
}

Status makeDirectory(const std::string& path) {
  std::error_code error;
  // Creates one level only, so the parent must exist; a directory that is already there is no
  // error.
  std::filesystem::create_directory(onHost(path), error);
  if (error) return failure("mkdir", path, error);
  return success();
}

Status writeFile(const std::string& path, std::string_view contents) {
  std::ofstream out(onHost(path), std::ios::binary);
  out << contents;
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) return Error{"write " + path + ": " + std::strerror(errno)};
  return success();
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(onHost(path), std::ios::binary);
  if (!in) return Error{"read " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // A link whose target is gone still exists here, as the link itself is examined.
  return std::filesystem::symlink_status(onHost(path), ignored).type() != std::filesystem::file_type::not_found;
}

Status removeTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(onHost(path), error);
  if (error) return failure("remove", path, error);
  return success();
}

Status denyListing(const std::string& path) {
  if (::chmod(onHost(path).c_str(), 0) != 0) return Error{"chmod " + path + ": " + std::strerror(errno)};
  return success();
}

Status allowListing(const std::string& path) {
  // Needed before removeTree can empty a folder that denyListing closed, unless the user is root.
  if (::chmod(onHost(path).c_str(), 0700) != 0) return Error{"chmod " + path + ": " + std::strerror(errno)};
  return success();
}

bool canList(const std::string& path) {
  std::error_code error;
  std::filesystem::directory_iterator listing(onHost(path), error);
  return !error;
}

Result<std::unique_ptr<Lock>> lockExclusively(const std::string& path) {
  return Error{"lock " + path + ": POSIX has no share modes that deny other opens"};
}

}  // namespace tessvane::testing::scratch
