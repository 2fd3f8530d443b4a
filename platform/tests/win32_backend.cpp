/*
 * Builds and inspects a real directory tree for file system tests on Windows and Wine, through
 * system calls rather than through the file system being tested. The constructor makes a fresh
 * root in the temporary directory, the make, deny and hold methods shape what lies below it, and
 * the destructor undoes the obstacles before it removes the tree. Set-up methods that a system may
 * be unable to carry out return the reason as text, and nullopt on success. Whether Wine is
 * running is found once and then decides which limits, messages and abilities are reported.
 */
#include <windows.h>
#include <sddl.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/tests/backend.h"
#include "platform/text.h"
#include "platform/win32_file_system.h"

namespace tessvane::platform::testing {
namespace {

// Wine's ntdll exports wine_get_version and the one in Windows does not, so the presence of the
// export is enough; it is never called.
bool runningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's own message table words things differently from Windows; these are its texts.
std::string wineText(std::uint32_t code) {
  switch (code) {
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 5: return "Access denied.";
    case 32: return "Sharing violation.";
    case 123: return "Invalid name.";
    case 145: return "Directory is not empty.";
    case 267: return "Directory name invalid.";
    // An unlisted code yields a text no system message matches, so a comparison fails and shows
    // which code needs an entry.
    default: return "<no Wine text written for code " + std::to_string(code) + ">";
  }
}

// Sole owner of a kernel handle: moving leaves the source empty, so each handle is closed once.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  // After the swap the other object holds the old handle and closes it when it is destroyed;
  // assigning from a temporary therefore closes it at once.
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  // Both values count as empty because CreateFileW reports failure with INVALID_HANDLE_VALUE,
  // while other calls use null.
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Splits at backslashes and keeps empty elements: "a\b" gives "a" and "b", "a\" gives "a" and "",
// and "" gives one empty element. The result is thus never empty, which the callers rely on when
// they take back().
std::vector<std::string> elementsOf(std::string_view relative) {
  std::vector<std::string> elements;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    const std::size_t end = std::min(relative.find('\\', pos), relative.size());
    elements.emplace_back(relative.substr(pos, end - pos));
    pos = end + 1;
  }
  return elements;
}

// NtCreateFile relative to `root`, so that trees of any depth can be built without long paths.
NTSTATUS openAt(HANDLE root, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                ULONG attributes, Handle& out) {
  std::wstring wide = text::toWide(name);
  // The lengths are in bytes, two for each UTF-16 unit, without a terminator. The structure points
  // into `wide`, which must stay alive until the call returns.
  UNICODE_STRING objectName{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2), wide.data()};
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &objectName, 0, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access, and it lets WriteFile use the handle
  // without an OVERLAPPED structure. On failure `out` keeps what it held.
  const NTSTATUS status =
      ::NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (NT_SUCCESS(status)) out = Handle(handle);
  return status;
}

class Win32Backend final : public Backend {
 public:
  Win32Backend() : wine_(runningUnderWine()) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // Wine reuses small process ids from run to run, so the clock makes the name unique as well.
    static int counter = 0;
    LARGE_INTEGER ticks{};
    ::QueryPerformanceCounter(&ticks);
    root_ = text::fromWide(std::wstring_view(temp, length)) + "tessvane-fs-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(ticks.QuadPart) + "-" + std::to_string(++counter);
    if (!root_.empty() && root_.back() == '\\') root_.pop_back();
    // CreateDirectoryW fails if the name exists, so a clash stops the test instead of sharing
    // another run's tree.
    if (!::CreateDirectoryW(text::toWide(root_).c_str(), nullptr)) throw std::runtime_error("cannot create " + root_);
  }
  ~Win32Backend() override {
    // The order matters: a held handle that does not share deletion would block the removal, and a
    // directory that denies listing could not be emptied. Only then is the tree removed.
    held_.clear();
    // Gives Everyone full access again, inherited by files (OI) and by directories (CI).
    for (const auto& path : restricted_) (void)setDacl(path, "D:(A;OICI;FA;;;WD)");
    (void)fs_.removeTree(root_);
  }

  FileSystem& fs() override { return fs_; }
  [[nodiscard]] const std::string& root() const override { return root_; }
  [[nodiscard]] std::string currentDirectory() const override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return text::fromWide(std::wstring_view(buffer, length));
  }

  void makeDirectory(std::string_view relative) override { (void)directoryOf(elementsOf(relative), true); }
  // Missing parent directories are created, and a writable file of that name is overwritten. The
  // read-only attribute is set at creation, which still leaves this first handle able to write the
  // contents.
  void makeFile(std::string_view relative, std::string_view contents, bool readOnly) override {
    auto elements = elementsOf(relative);
    const std::string name = elements.back();
    // For a plain "f" no elements remain, and directoryOf then returns the root itself.
    elements.pop_back();
    const Handle parent = directoryOf(elements, true);
    Handle file;
    const NTSTATUS status = openAt(parent.get(), name, GENERIC_WRITE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE,
                                   readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, file);
    if (!NT_SUCCESS(status)) throw std::runtime_error("cannot create " + std::string(relative));
    DWORD written = 0;
    if (!contents.empty() && !::WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr)) {
      throw std::runtime_error("cannot write " + std::string(relative));
    }
  }
  // Looks at the entry itself, not at what a link leads to, so a link with a missing target
  // exists. A parent that cannot be reached makes directoryOf throw, which counts as absent.
  [[nodiscard]] bool exists(std::string_view relative) override {
    auto elements = elementsOf(relative);
    const std::string name = elements.back();
    elements.pop_back();
    try {
      const Handle parent = directoryOf(elements, false);
      Handle entry;
      return NT_SUCCESS(openAt(parent.get(), name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, 0, entry));
    } catch (const std::runtime_error&) {
      return false;
    }
  }
  // A file that cannot be opened gives an empty string, just as an empty file does; use exists()
  // to tell them apart.
  [[nodiscard]] std::string contents(std::string_view relative) override {
    const Handle file(::CreateFileW(text::toWide("\\\\?\\" + at(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    std::string out;
    char buffer[4096];
    DWORD read = 0;
    while (file.valid() && ::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
    return out;
  }
  std::optional<std::string> makeLink(std::string_view relative, std::string_view target, bool toDirectory) override {
    constexpr DWORD kAllowUnprivileged = 0x2;
    // Windows records in the link whether it leads to a directory, so the caller has to say which.
    const DWORD flags = (toDirectory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kAllowUnprivileged;
    if (!::CreateSymbolicLinkW(text::toWide("\\\\?\\" + at(relative)).c_str(), text::toWide(at(target)).c_str(), flags)) {
      return "CreateSymbolicLinkW failed with error " + std::to_string(::GetLastError()) +
             " (symbolic links need developer mode or the privilege to create them)";
    }
    // Wine's CreateSymbolicLinkW reports success and creates nothing.
    if (!exists(relative)) return "CreateSymbolicLinkW reported success but created no link (as under Wine)";
    return std::nullopt;
  }
  std::optional<std::string> makeJunction(std::string_view relative, std::string_view target) override {
    // The directory has to exist and be empty before it can be turned into a mount point.
    makeDirectory(relative);
    // Backup semantics are needed to open a directory at all, and the reparse flag opens this
    // directory itself rather than any target.
    const Handle directory(::CreateFileW(text::toWide("\\\\?\\" + at(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory.valid()) return "cannot open the junction's directory: error " + std::to_string(::GetLastError());
    // REPARSE_DATA_BUFFER for a mount point: substitute name "\??\<target>", then the print name.
    const std::wstring substitute = text::toWide("\\??\\" + at(target));
    const std::wstring print = text::toWide(at(target));
    const std::size_t pathBytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    // Eight bytes of header (tag, length, reserved), eight for the four name fields, then both
    // names with terminators. For the target "C:\t" the names have 8 and 4 characters, so
    // pathBytes is (8 + 1 + 4 + 1) * 2 = 28 and the buffer 44 bytes. The reserved field stays zero
    // from the vector's initialisation.
    std::vector<unsigned char> buffer(8 + 8 + pathBytes);
    // Writes the low byte first: 300 is stored as 0x2C, 0x01.
    const auto put16 = [&buffer](std::size_t offset, std::size_t value) {
      buffer[offset] = static_cast<unsigned char>(value & 0xFF);
      buffer[offset + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    // The eight header bytes are not counted: 36 in the example of 44.
    put16(4, 8 + pathBytes);                                 // ReparseDataLength
    put16(8, 0);                                             // SubstituteNameOffset
    put16(10, substitute.size() * 2);                        // SubstituteNameLength
    // Offsets count from the start of the names at byte 16, and lengths leave out the terminators.
    // In the example the print name starts at (8 + 1) * 2 = 18 and is 8 bytes long.
    put16(12, (substitute.size() + 1) * 2);                  // PrintNameOffset
    put16(14, print.size() * 2);                             // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
    DWORD returned = 0;
    if (!::DeviceIoControl(directory.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr, 0, &returned, nullptr)) {
      return "FSCTL_SET_REPARSE_POINT failed with error " + std::to_string(::GetLastError());
    }
    return std::nullopt;
  }
  // Fill the directory before calling this: directoryOf asks for listing access on each step, the
  // very right denied here.
  std::optional<std::string> denyListing(std::string_view relative) override {
    if (wine_) return "Wine does not enforce access control lists";
    // Everyone is denied listing the directory (deny entries are checked before allow entries).
    if (!setDacl(at(relative), "D:P(D;;0x1;;;WD)(A;;FA;;;WD)")) return "SetFileSecurityW failed";
    // Remembered so that the destructor can give access back.
    restricted_.push_back(at(relative));
    return std::nullopt;
  }
  std::optional<std::string> denyRemoval(std::string_view relative, std::uint32_t& code) override {
    // Another handle that does not share deletion: removal meets a sharing violation.
    code = 32;
    return hold(relative, FILE_SHARE_READ | FILE_SHARE_WRITE);
  }
  // With nothing shared, a later open for reading, writing or deletion fails, while one that asks
  // for attributes alone, as exists() does, still succeeds.
  std::optional<std::string> holdWithoutReadSharing(std::string_view relative) override { return hold(relative, 0); }
  [[nodiscard]] std::optional<std::string> nonUnicodeName(std::string& reason) const override {
    if (wine_) {
      reason = "Wine stores names as UTF-8 on the host and cannot hold an unpaired surrogate";
      return std::nullopt;
    }
    // The bytes ED A0 80 spell U+D800, a high surrogate, and the "s" after it is no low surrogate
    // to complete a pair.
    return "lone\xED\xA0\x80surrogate";
  }
  [[nodiscard]] bool rejectsLongPlainPaths() const override { return !wine_; }
  [[nodiscard]] int deepTreeLevels() const override { return wine_ ? 300 : 10000; }
  [[nodiscard]] std::size_t longestExtendedPath() const override { return wine_ ? 3500 : 32000; }
  [[nodiscard]] std::string message(std::uint32_t code) const override {
    return wine_ ? wineText(code) : usEnglishText(code);
  }

 private:
  // The directory reached by `elements` below the root, created on the way when asked.
  Handle directoryOf(const std::vector<std::string>& elements, bool create) const {
    Handle current(::CreateFileW(text::toWide("\\\\?\\" + root_).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    for (const auto& element : elements) {
      // Lets "" stand for the root and tolerates a trailing or doubled separator.
      if (element.empty()) continue;
      Handle next;
      const NTSTATUS status = openAt(current.get(), element, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                     create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE, 0, next);
      if (!NT_SUCCESS(status)) throw std::runtime_error("cannot reach directory " + element);
      // The parent's handle passes to `next` and closes at the end of the iteration, so however
      // deep the tree, few handles are open at once.
      current = std::move(next);
    }
    return current;
  }

  // Opens the entry, a file or a directory, with the given sharing and keeps it open until the
  // destructor.
  std::optional<std::string> hold(std::string_view relative, DWORD share) {
    Handle handle(::CreateFileW(text::toWide("\\\\?\\" + at(relative)).c_str(), GENERIC_READ, share, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return "cannot hold the file open: error " + std::to_string(::GetLastError());
    // The stored handle is what causes the sharing violations; were it dropped here, the entry
    // would be free again.
    held_.push_back(std::move(handle));
    return std::nullopt;
  }

  // Takes the path without the "\\?\" prefix, which is added below. Returns false if the SDDL text
  // cannot be parsed or the list cannot be set.
  static bool setDacl(const std::string& path, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text::toWide(sddl).c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
      return false;
    }
    // Replaces the access list alone; owner and group stay as they are.
    const bool done = ::SetFileSecurityW(text::toWide("\\\\?\\" + path).c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    ::LocalFree(descriptor);
    return done;
  }

  Win32FileSystem fs_;
  bool wine_;
  std::string root_;
  std::vector<Handle> held_;
  std::vector<std::string> restricted_;
};

}  // namespace

std::unique_ptr<Backend> makeWin32Backend() { return std::make_unique<Win32Backend>(); }

}  // namespace tessvane::platform::testing
