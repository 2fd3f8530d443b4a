#include "platform/record_key.h"

namespace tessvane::platform {

Result<std::string> RecordKey::seal(std::string_view data) const {
  std::array<unsigned char, 32> mac{};
  if (!record_key_detail::hmacSha256(bytes_, data, mac)) {
    return Error{"The move record could not be sealed: the system's HMAC-SHA256 failed.", 0};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(mac.size() * 2);
  for (const unsigned char byte : mac) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

Result<RecordKey> loadRecordKey() { return loadOrCreateRecordKey(defaultRecordKeyPath()); }

bool RecordKey::verify(std::string_view data, std::string_view seal) const {
  const Result<std::string> expected = this->seal(data);
  if (!expected.ok() || expected->size() != seal.size()) return false;
  // Every byte is compared whatever the first difference, so that the time taken tells nothing of
  // how much of a forged seal was right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < seal.size(); ++i) {
    difference |= static_cast<unsigned char>((*expected)[i] ^ seal[i]);
  }
  return difference == 0;
}

}  // namespace tessvane::platform
