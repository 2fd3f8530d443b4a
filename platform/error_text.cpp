/*
 * Turns Windows error codes into fixed English messages and builds Error values from them. The
 * texts come from a table instead of the system, so they read the same on any host and in any
 * display language. One lookup reports an unlisted code as null, and usEnglishMessage builds on it
 * to give a text for any code. The remaining functions classify codes and join label, path and
 * message.
 */
#include "platform/error_text.h"

#include <array>
#include <utility>

namespace tessvane::platform {
namespace {

// Texts as a US-English Windows prints them through FormatMessageW, trailing CR/LF cut.
constexpr std::array<std::pair<std::uint32_t, const char*>, 33> kMessages{{
    {win32_error::kInvalidFunction, "Incorrect function."},
    {win32_error::kFileNotFound, "The system cannot find the file specified."},
    {win32_error::kPathNotFound, "The system cannot find the path specified."},
    {win32_error::kTooManyOpenFiles, "The system cannot open the file."},
    {win32_error::kAccessDenied, "Access is denied."},
    {win32_error::kInvalidHandle, "The handle is invalid."},
    {win32_error::kNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {win32_error::kNotSameDevice, "The system cannot move the file to a different disk drive."},
    {win32_error::kWriteProtect, "The media is write protected."},
    {win32_error::kNotReady, "The device is not ready."},
    {win32_error::kGenFailure, "A device attached to the system is not functioning."},
    {win32_error::kSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {win32_error::kLockViolation,
     "The process cannot access the file because another process has locked a portion of the file."},
    {win32_error::kNotSupported, "The request is not supported."},
    {win32_error::kBadNetPath, "The network path was not found."},
    {win32_error::kFileExists, "The file exists."},
    {win32_error::kInvalidParameter, "The parameter is incorrect."},
    {win32_error::kDiskFull, "There is not enough space on the disk."},
    {win32_error::kInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {win32_error::kDirNotEmpty, "The directory is not empty."},
    {win32_error::kBusy, "The requested resource is in use."},
    {win32_error::kAlreadyExists, "Cannot create a file when that file already exists."},
    {win32_error::kFilenameExcedRange, "The filename or extension is too long."},
    {win32_error::kFileTooLarge, "The file size exceeds the limit allowed and cannot be saved."},
    {win32_error::kDirectory, "The directory name is invalid."},
    {win32_error::kNoSuchDevice, "A device which does not exist was specified."},
    {win32_error::kFileInvalid,
     "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {win32_error::kIoDevice, "The request could not be performed because of an I/O device error."},
    {win32_error::kCancelled, "The operation was canceled by the user."},
    {win32_error::kFileCorrupt, "The file or directory is corrupted and unreadable."},
    {win32_error::kCantResolveFilename, "The name of the file cannot be resolved by the system."},
    {win32_error::kNotAReparsePoint, "The file or directory is not a reparse point."},
    {win32_error::kReparsePointEncountered, "The object manager encountered a reparse point while retrieving an object."},
}};

}  // namespace

// Scans the table in order, which is cheap at 33 entries and needs no sorting. The returned
// pointer refers to a string literal, so it stays valid and must not be freed. Callers have to
// handle null.
const char* knownUsEnglishMessage(std::uint32_t code) {
  for (const auto& [known, text] : kMessages) {
    if (known == code) return text;
  }
  return nullptr;
}

std::string usEnglishMessage(std::uint32_t code) {
  if (const char* text = knownUsEnglishMessage(code)) return text;
  // An unlisted code keeps its number in the text: 9999 gives "winapi error #9999".
  return "winapi error #" + std::to_string(code);
}

// The message comes from the caller and isn't looked up from the code, so the two agree only if
// the caller makes them. The views are copied into the text and needn't outlive the call.
Error fileError(std::string_view label, std::string_view path, std::uint32_t code, std::string_view message) {
  std::string text;
  // The extra 3 covers the space after the label and the colon and space after the path.
  text.reserve(label.size() + path.size() + message.size() + 3);
  text.append(label).append(" ").append(path).append(": ").append(message);
  return Error{std::move(text), code};
}

// An unreachable network path counts as not found, just like a missing file or directory.
bool isNotFound(std::uint32_t code) {
  return code == win32_error::kFileNotFound || code == win32_error::kPathNotFound ||
         code == win32_error::kBadNetPath;
}

// Names the system call to show in an error message, judged from the code alone. Codes that are
// neither "not found" nor a sharing violation, access denied among them, fall through to
// CreateFile.
const char* attributesLabel(std::uint32_t code) {
  if (isNotFound(code)) return "GetFileAttributesEx";
  if (code == win32_error::kSharingViolation) return "FindFirstFile";
  return "CreateFile";
}

}  // namespace tessvane::platform
