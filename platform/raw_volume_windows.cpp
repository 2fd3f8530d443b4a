#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/raw_volume.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::platform {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Error lastError(std::string label) {
  const DWORD code = ::GetLastError();
  return Error{std::move(label) + ": " + usEnglishMessage(code), code};
}

// A volume handle reads whole sectors at sector offsets into aligned memory only: a read that is all
// of that goes straight into its buffer; any other read goes through an aligned buffer of the handle's,
// one at a time. Reads from several threads at once are safe: each names its offset.
class VolumeHandle final : public RawVolume {
 public:
  explicit VolumeHandle(HANDLE handle) : handle_(handle) {}
  Status read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (aligned(offset) && aligned(out.size()) && aligned(reinterpret_cast<std::uintptr_t>(out.data()))) {
      while (!out.empty()) {
        const std::size_t want = std::min(out.size(), kDirectChunk);
        if (Status s = readAt(offset, out.first(want), want); !s.ok()) return s;
        out = out.subspan(want);
        offset += want;
      }
      return success();
    }
    const std::lock_guard<std::mutex> lock(bufferLock_);
    if (buffer_.empty()) return Error{"read volume: no memory for its buffer", ERROR_NOT_ENOUGH_MEMORY};
    while (!out.empty()) {
      const std::uint64_t start = offset / kAlign * kAlign;
      const std::uint64_t skip = offset - start;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), kChunk - skip));
      const std::size_t whole = static_cast<std::size_t>((skip + want + kAlign - 1) / kAlign * kAlign);
      if (Status s = readAt(start, buffer_.first(whole), static_cast<std::size_t>(skip) + want); !s.ok()) return s;
      std::memcpy(out.data(), buffer_.data() + skip, want);
      out = out.subspan(want);
      offset += want;
    }
    return success();
  }

 private:
  static constexpr std::uint64_t kAlign = 4096;
  static constexpr std::size_t kDirectChunk = std::size_t{16} << 20;
  static bool aligned(std::uint64_t value) { return value % kAlign == 0; }

  // Fills `into` from `offset`, of which at least `needed` bytes must come.
  Status readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t needed) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), into.data(), static_cast<DWORD>(into.size()), &got, &at)) {
      return lastError("read volume at " + std::to_string(offset) + " (" + std::to_string(into.size()) + " bytes)");
    }
    if (got < needed) return Error{"read volume: end of volume", ERROR_HANDLE_EOF};
    return success();
  }

  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  Handle handle_;
  // VirtualAlloc'd memory is page-aligned, as unbuffered volume reads want.
  struct Free {
    void operator()(std::uint8_t* p) const { ::VirtualFree(p, 0, MEM_RELEASE); }
  };
  std::unique_ptr<std::uint8_t, Free> bufferOwner_{
      static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, kChunk + 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))};
  std::span<std::uint8_t> buffer_{bufferOwner_.get(), bufferOwner_ ? kChunk + 4096 : 0};
  std::mutex bufferLock_;
};

std::wstring extended(std::string_view folder) {
  if (folder.substr(0, 4) == "\\\\?\\") return text::toWide(normalizeWalkPath(folder));
  if (folder.substr(0, 2) == "\\\\") return text::toWide("\\\\?\\UNC\\" + normalizeWalkPath(folder).substr(2));
  return text::toWide("\\\\?\\" + normalizeWalkPath(folder));
}

// The volume at `root` ("C:\\", "\\\\?\\Volume{...}\\") opened by `device` for reading, if it is a local NTFS
// volume whose first sector says so.
Result<std::unique_ptr<RawVolume>> openNtfsVolume(const std::wstring& root, const std::wstring& device) {
  // Never a network share, whose "volume" is another machine's. (Wine tells no drive type for a drive
  // mapped to a host folder; what follows checks the rest: NTFS, the volume's bytes, the root's path.)
  const UINT driveType = ::GetDriveTypeW(root.c_str());
  if (driveType == DRIVE_REMOTE || driveType == DRIVE_NO_ROOT_DIR) {
    return Error{"volume: not a local disk (drive type " + std::to_string(driveType) + ")"};
  }
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
    return lastError("GetVolumeInformation");
  }
  if (std::wstring_view(fileSystem) != L"NTFS") return Error{"volume: not NTFS"};
  HANDLE raw = ::CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return lastError("open volume");
  auto volume = std::make_unique<VolumeHandle>(raw);
  std::uint8_t sector[512];
  if (Status read = volume->read(0, sector); !read.ok()) return read.takeError();
  if (std::memcmp(sector + 3, "NTFS    ", 8) != 0) return Error{"volume: its boot sector is not NTFS's"};
  return std::unique_ptr<RawVolume>(std::move(volume));
}

}  // namespace

Result<FolderOnVolume> openVolumeOf(std::string_view folder) {
  Handle directory(::CreateFileW(extended(folder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!directory.valid()) return lastError("open " + std::string(folder));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(directory.get(), &info)) return lastError("GetFileInformationByHandle");

  // "\\?\Volume{...}\names": the volume that really holds the folder, past subst drives and mount points.
  // Where the system's volume name does not open the volume's bytes (Wine maps a drive to a host folder
  // and its device to an image through separate links), "\\?\X:\names" and the drive's device "\\.\X:".
  Error failure{"volume: no volume name"};
  for (const DWORD kind : {DWORD{VOLUME_NAME_GUID}, DWORD{VOLUME_NAME_DOS}}) {
    std::wstring final(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(directory.get(), final.data(), static_cast<DWORD>(final.size()),
                                                     FILE_NAME_NORMALIZED | kind);
    if (length == 0 || length >= final.size()) {
      failure = lastError("GetFinalPathNameByHandle");
      continue;
    }
    final.resize(length);
    const bool byDrive = kind == VOLUME_NAME_DOS;
    const std::size_t volumeEnd = final.find(L'\\', 4);
    if (final.compare(0, 4, L"\\\\?\\") != 0 || volumeEnd == std::wstring::npos) continue;
    if (byDrive && !(volumeEnd == 6 && final[5] == L':')) {
      failure = Error{"volume: not on a drive"};
      continue;
    }
    Result<std::unique_ptr<RawVolume>> volume =
        openNtfsVolume(byDrive ? final.substr(4, 3) : final.substr(0, volumeEnd + 1),
                       byDrive ? L"\\\\.\\" + final.substr(4, 2) : final.substr(0, volumeEnd));
    if (!volume.ok()) {
      failure = volume.takeError();
      continue;
    }
    FolderOnVolume out;
    out.volume = std::move(*volume);
    out.fileId = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    // NTFS numbers a record's uses from 1: an identity without a sequence number is a record number
    // alone (Wine gives the host's inode number, which ntfs-3g makes the record number).
    out.fileIdHasSequence = (out.fileId >> 48) != 0;
    // Without one the volume is a host's mount that Wine shows (Windows always gives the sequence).
    out.hostMount = !out.fileIdHasSequence;
    out.hostLinksUnknown = !out.fileIdHasSequence;
    out.device = info.dwVolumeSerialNumber;
    std::size_t at = volumeEnd + 1;
    while (at < final.size()) {
      std::size_t end = final.find(L'\\', at);
      if (end == std::wstring::npos) end = final.size();
      if (end > at) out.namesFromRoot.push_back(text::fromWide(std::wstring_view(final).substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  return failure;
}

}  // namespace tessvane::platform
