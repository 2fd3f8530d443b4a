// Windows error codes and the texts built from them. Every backend reports failures as Windows codes, so
// that callers (and users) see the same thing whichever backend runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessvane::platform {

namespace win32_error {
inline constexpr std::uint32_t kInvalidFunction = 1;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kNotSameDevice = 17;
inline constexpr std::uint32_t kWriteProtect = 19;
inline constexpr std::uint32_t kNotReady = 21;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kBadNetPath = 53;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kBadPathname = 161;
inline constexpr std::uint32_t kDirNotEmpty = 145;
inline constexpr std::uint32_t kBusy = 170;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kFileTooLarge = 223;
inline constexpr std::uint32_t kDirectory = 267;
inline constexpr std::uint32_t kDeletePending = 303;
inline constexpr std::uint32_t kNoSuchDevice = 433;
inline constexpr std::uint32_t kFileInvalid = 1006;
inline constexpr std::uint32_t kIoDevice = 1117;
inline constexpr std::uint32_t kCancelled = 1223;
inline constexpr std::uint32_t kFileCorrupt = 1392;
inline constexpr std::uint32_t kCantResolveFilename = 1921;
inline constexpr std::uint32_t kNotAReparsePoint = 4390;
inline constexpr std::uint32_t kReparsePointEncountered = 4395;
}  // namespace win32_error

// The US-English Windows message of `code` without its trailing line break ("Access is denied."), or
// "winapi error #<code>" for a code this table does not know.
[[nodiscard]] std::string usEnglishMessage(std::uint32_t code);
// The same, or null for a code this table does not know.
[[nodiscard]] const char* knownUsEnglishMessage(std::uint32_t code);

// What a removal from the scanned root says when the root's path now leads to another folder than the
// one scanned (ERROR_DIRECTORY).
inline constexpr std::string_view kLeadsElsewhere =
    "Not followed, since the scanned folder's path now leads to another folder.";

// What a removal of a find says when another entry than the one the scan listed stands under its name
// (ERROR_FILE_INVALID): a file put where a listed file was, or a folder where a file was.
inline constexpr std::string_view kNotTheListedEntry =
    "Not deleted, since another entry now stands where the listed one was.";
// What a removal says of an entry the system reported deleted and that is still there when looked at
// right after: its deletion waits for another program's handle (ERROR_DELETE_PENDING), or the file
// system kept it (an immutable file under Wine, whose unlink fails only once the handle is closed).
inline constexpr std::string_view kDeletionPending =
    "Not deleted yet: its deletion is pending, and it stays until the program that holds it open closes it.";
inline constexpr std::string_view kKeptByTheFileSystem =
    "Not deleted: the system reported it deleted, yet it is still there (the file system kept it, as it keeps an "
    "immutable file).";
// The same for a move, and for the way back: the entry at the destination is no longer the one moved there.
inline constexpr std::string_view kNotMovedNotTheListedEntry =
    "Not moved, since another entry now stands where the listed one was.";
inline constexpr std::string_view kNotTheMovedEntry =
    "Not moved back, since another entry now stands where the moved one was put.";

// "<label> <path>: <message>" carrying `code`.
[[nodiscard]] Error fileError(std::string_view label, std::string_view path, std::uint32_t code,
                              std::string_view message);

// The entry or a directory on its way does not exist.
[[nodiscard]] bool isNotFound(std::uint32_t code);

// The label an attribute read carries: "GetFileAttributesEx" when the entry or its path does not exist,
// "FindFirstFile" after a sharing violation, "CreateFile" otherwise. Backends that read attributes with
// one call report as if the Win32 fallbacks had run.
[[nodiscard]] const char* attributesLabel(std::uint32_t code);

}  // namespace tessvane::platform
