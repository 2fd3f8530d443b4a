/*
 * Keeps the record key in one file and supplies the HMAC and random bytes it needs, through POSIX
 * calls and OpenSSL. Loading opens the file and hands the descriptor to the checks. When there is
 * no file, it makes the folders, writes 32 random bytes and goes round again, so that a new key
 * passes the same checks as an old one. A key that exists but is refused is left in place, not
 * replaced.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error_text.h"
#include "platform/record_key.h"
#include "platform/unique_fd.h"

namespace tessvane::platform {
namespace {


// Each refusal built here carries the access-denied code, even for a damaged key, so only the text
// tells the causes apart.
Error keyError(const std::string& path, const std::string& why) {
  return Error{"The key that seals move records (" + path + ") " + why, win32_error::kAccessDenied};
}

std::string errnoText(int error) { return std::strerror(error); }

// The folder of `path`, made (0700) where missing, each step as this account.
bool makeFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash, and the part after the last slash is not made:
  // /a/b/key makes /a, then /a/b.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

Result<RecordKey> readKey(const std::string& path, int fd) {
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the file read even if
  // the name is moved meanwhile.
  if (::fstat(fd, &st) != 0) return keyError(path, "cannot be read: " + errnoText(errno));
  if (!S_ISREG(st.st_mode)) return keyError(path, "is not a regular file.");
  // Anyone else who could write the key could seal records of their own; anyone who could read it, too.
  if (st.st_uid != ::geteuid()) return keyError(path, "belongs to another account, so it is not used.");
  // The mask covers the group and other bits: 0600 passes, while 0640 leaves 040 and is refused.
  if ((st.st_mode & 077) != 0) return keyError(path, "can be read or written by other accounts, so it is not used.");
  RecordKey::Bytes bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return keyError(path, "cannot be read: " + errnoText(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  char extra = 0;
  // One more read must find the end of the file, so 33 bytes are refused just as 31 are.
  if (got != bytes.size() || ::read(fd, &extra, 1) != 0) return keyError(path, "is damaged (not 32 bytes long).");
  return RecordKey(bytes);
}

}  // namespace

namespace record_key_detail {
bool hmacSha256(const RecordKey::Bytes& key, std::string_view data, std::array<unsigned char, 32>& out) {
  unsigned int length = 0;
  const unsigned char* done =
      ::HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
  return done != nullptr && length == out.size();
}
}  // namespace record_key_detail

Result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (::RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return Error{"The system's random source failed.", 0};
  }
  return bytes;
}

// The effective user's own home, from the user database rather than $HOME: run through sudo, the
// environment may still name the invoking user's folder, which that user could change.
std::string defaultRecordKeyPath() {
  const struct passwd* user = ::getpwuid(::geteuid());
  const std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
  // The empty path stands for "no usable home"; loadOrCreateRecordKey refuses it before touching
  // the disk.
  if (home.empty() || home.front() != '/') return {};
  return home + (home.back() == '/' ? "" : "/") + ".config/tessvane/move-record.key";
}

Result<RecordKey> loadOrCreateRecordKey(const std::string& path) {
  if (path.empty() || path.front() != '/') return keyError(path, "has no place: this account has no home folder.");
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      // O_NONBLOCK keeps the open from waiting on a FIFO at this path, which readKey then refuses;
      // O_NOFOLLOW makes a final link fail with ELOOP.
      const UniqueFd existing(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      if (existing.get() >= 0) return readKey(path, existing.get());
      if (errno == ELOOP) return keyError(path, "is a link, so it is not used.");
      if (errno != ENOENT) return keyError(path, "cannot be opened: " + errnoText(errno));
    }
    if (!makeFolders(path)) return keyError(path, "cannot be made: " + errnoText(errno));
    const UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.get() < 0) {
      if (errno == EEXIST) continue;  // another run made it meanwhile: read that one
      return keyError(path, "cannot be made: " + errnoText(errno));
    }
    Result<std::string> secret = randomBytes(RecordKey::kSize);
    if (!secret.ok()) return secret.error();
    if (::write(created.get(), secret->data(), secret->size()) != static_cast<ssize_t>(secret->size()) ||
        ::fsync(created.get()) != 0) {
      // errno is kept first because unlink may change it. The partial file is removed, or the next
      // run would refuse it as damaged.
      const int error = errno;
      ::unlink(path.c_str());
      return keyError(path, "cannot be written: " + errnoText(error));
    }
  }
  return keyError(path, "cannot be opened.");
}

}  // namespace tessvane::platform
