// The secret that lets a restore tell the move records this program wrote, unchanged, from anything
// else in a folder that other accounts may write. A record is input from whoever can write its folder,
// and a restore runs elevated and renames what a record names: only lines that carry this key's seal
// are acted on.
//
// The key lives where only the account that restores can read it: on Windows under
// %ProgramData%\Tessvane with a protected ACL that grants administrators and SYSTEM alone (a restore
// needs an elevated process); elsewhere under the effective user's own config folder, mode 0600.
// Sealing is HMAC-SHA256 from the platform's library (CNG on Windows, OpenSSL's libcrypto elsewhere).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessvane::platform {

class RecordKey {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<unsigned char, kSize>;

  explicit RecordKey(const Bytes& bytes) : bytes_(bytes) {}

  // HMAC-SHA256 of `data`, as 64 lower-case hex digits.
  [[nodiscard]] Result<std::string> seal(std::string_view data) const;
  // Whether `seal` is what seal(data) gives; compared in constant time.
  [[nodiscard]] bool verify(std::string_view data, std::string_view seal) const;

 private:
  Bytes bytes_;
};

// `count` bytes from the system's cryptographic random source.
[[nodiscard]] Result<std::string> randomBytes(std::size_t count);

// Where this account's key is kept, in the form the system opens (a host path off Windows).
[[nodiscard]] std::string defaultRecordKeyPath();

// Reads the key at `path`, making it (and its folder) first when there is none. A key that others than
// its owner (Windows: administrators and SYSTEM) could have written or read is refused, never used:
// whoever could write it could forge records.
[[nodiscard]] Result<RecordKey> loadOrCreateRecordKey(const std::string& path);
// The same at defaultRecordKeyPath(): what the program itself seals and checks records with.
[[nodiscard]] Result<RecordKey> loadRecordKey();

namespace record_key_detail {
// The HMAC itself, from the platform's library; false when the library fails.
bool hmacSha256(const RecordKey::Bytes& key, std::string_view data, std::array<unsigned char, 32>& out);
}  // namespace record_key_detail

}  // namespace tessvane::platform
