#include <windows.h>
// Must follow windows.h.
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/error_text.h"
#include "platform/record_key.h"
#include "platform/text.h"
#include "platform/win32_file_system.h"
#include "platform/win32_nt_layer.h"

namespace tessvane::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

Error keyError(const std::string& path, const std::string& why, DWORD code = ERROR_ACCESS_DENIED) {
  return Error{"The key that seals move records (" + path + ") " + why, code};
}

std::string lastErrorText() { return win32Message(::GetLastError()); }

// Administrators and SYSTEM, and nobody else: not inherited from %ProgramData%, which lets every user
// make files in the folders below it.
constexpr wchar_t kFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr wchar_t kKeySecurity[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

std::unique_ptr<void, LocalFreer> descriptorOf(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

// The account this process runs as, where it may own the key: only under Wine, which keeps no ACL of its
// own and shows every file as owned by the one account all its processes run as (the host's file mode,
// set by the host account that made the key, is what guards it there).
std::unique_ptr<char[]> wineAccount() {
  if (!runningUnderWine()) return nullptr;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  const bool read = size != 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  ::CloseHandle(token);
  return read ? std::move(buffer) : nullptr;
}

bool isAdministratorsOrSystem(PSID sid, PSID account) {
  return sid != nullptr && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid) ||
                            (account != nullptr && ::EqualSid(sid, account)));
}

// Whether only administrators and SYSTEM own the key and may change or read it.
bool onlyAdministrators(HANDLE file) {
  const std::unique_ptr<char[]> wine = wineAccount();
  PSID account = wine ? reinterpret_cast<TOKEN_USER*>(wine.get())->User.Sid : nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, LocalFreer> held(raw);
  if (!isAdministratorsOrSystem(owner, account) || dacl == nullptr) return false;  // no DACL: everyone has every right
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!isAdministratorsOrSystem(const_cast<DWORD*>(&allowed->SidStart), account)) return false;
  }
  return true;
}

Result<RecordKey> readKey(const std::string& path, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return keyError(path, "cannot be read: " + lastErrorText());
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return keyError(path, "is not a plain file, so it is not used.");
  }
  if (!onlyAdministrators(file)) {
    return keyError(path, "can be changed or read by others than administrators, so it is not used.");
  }
  RecordKey::Bytes bytes{};
  DWORD got = 0;
  char extra = 0;
  DWORD more = 0;
  if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    return keyError(path, "cannot be read: " + lastErrorText());
  }
  if (got != bytes.size() || !::ReadFile(file, &extra, 1, &more, nullptr) || more != 0) {
    return keyError(path, "is damaged (not 32 bytes long).", ERROR_FILE_CORRUPT);
  }
  return RecordKey(bytes);
}

// Makes a folder or a file with the descriptor; where the system refuses to make administrators the
// owner (an account that is not elevated), the creator owns it, and the check on reading refuses it.
SECURITY_ATTRIBUTES attributesWith(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  return attributes;
}

}  // namespace

namespace record_key_detail {
bool hmacSha256(const RecordKey::Bytes& key, std::string_view data, std::array<unsigned char, 32>& out) {
  // The provider is opened once: a restore checks every line of a record of up to millions, and
  // opening a provider costs far more than one line's hash. Its handle may be shared between threads.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                      BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  if (algorithm == nullptr) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                static_cast<ULONG>(key.size()), 0));
  for (std::size_t at = 0; done && at < data.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size() - at, 1u << 30));
    done = BCRYPT_SUCCESS(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + at)), chunk, 0));
    at += chunk;
  }
  if (done) done = BCRYPT_SUCCESS(::BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  return done;
}
}  // namespace record_key_detail

Result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error{"The system's random source failed.", 0};
  }
  return bytes;
}

std::string defaultRecordKeyPath() {
  PWSTR folder = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder))) return {};
  std::wstring path(folder);
  ::CoTaskMemFree(folder);
  if (path.empty()) return {};
  if (path.back() != L'\\') path.push_back(L'\\');
  return text::fromWide(path) + "Tessvane\\move-record.key";
}

Result<RecordKey> loadOrCreateRecordKey(const std::string& path) {
  const std::size_t cut = path.find_last_of('\\');
  if (path.empty() || cut == std::string::npos) return keyError(path, "has no place on this system.");
  const std::wstring wide = text::toWide(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      const Handle existing(::CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (existing.get() != INVALID_HANDLE_VALUE) return readKey(path, existing.get());
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return keyError(path, "cannot be opened: " + win32Message(code), code);
      }
    }
    const auto folderDescriptor = descriptorOf(kFolderSecurity);
    const auto keyDescriptor = descriptorOf(kKeySecurity);
    if (!folderDescriptor || !keyDescriptor) return keyError(path, "cannot be made: " + lastErrorText());
    SECURITY_ATTRIBUTES folderAttributes = attributesWith(folderDescriptor.get());
    const std::wstring folder = text::toWide(path.substr(0, cut));
    if (!::CreateDirectoryW(folder.c_str(), &folderAttributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return keyError(path, "cannot be made: " + lastErrorText());
    }
    SECURITY_ATTRIBUTES keyAttributes = attributesWith(keyDescriptor.get());
    const Handle created(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &keyAttributes, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (created.get() == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;  // made meanwhile: read that one
      return keyError(path, "cannot be made: " + win32Message(code), code);
    }
    Result<std::string> secret = randomBytes(RecordKey::kSize);
    if (!secret.ok()) return secret.error();
    DWORD written = 0;
    if (!::WriteFile(created.get(), secret->data(), static_cast<DWORD>(secret->size()), &written, nullptr) ||
        written != secret->size() || !::FlushFileBuffers(created.get())) {
      const std::string why = lastErrorText();
      ::DeleteFileW(wide.c_str());
      return keyError(path, "cannot be written: " + why);
    }
  }
  return keyError(path, "cannot be opened.");
}

}  // namespace tessvane::platform
