// tessvane-cli's entry point: the real console, Ctrl+C and the system's services around the commands.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/streams.h"
#include "platform/admin.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "scan/table_source.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/text.h"
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_file_system.h"
#endif

namespace {

using namespace tessvane;

// The flag the commands read; the handler only stores to it, which is safe in a signal handler as the
// atomic is lock-free.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl+C goes to the system's handler, which ends the process: a stop that takes too long
  // (one huge folder being removed) can still be cut short.
  return stopRequested.exchange(true) ? FALSE : TRUE;
}

// Standard output or error. A console is written in UTF-16, so that every name shows whatever its code
// page; a file or a pipe gets the UTF-8 bytes as they are.
class HandleStream final : public platform::OutputStream {
 public:
  HandleStream(DWORD which, std::string name) : handle_(GetStdHandle(which)), path_(std::move(name)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != FALSE;
  }

  [[nodiscard]] bool isConsole() const { return console_; }
  [[nodiscard]] const std::string& path() const override { return path_; }

  Status write(std::string_view bytes) override {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return success();
    if (!console_) return writeBytes(bytes);
    // A character cut in two by a buffer's end is completed by the next write.
    pending_.append(bytes);
    const std::size_t complete = completePrefix(pending_);
    std::wstring wide = text::toWide(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    std::size_t at = 0;
    while (at < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 16384));
      if (!WriteConsoleW(handle_, wide.data() + at, chunk, &written, nullptr) || written == 0) {
        const DWORD code = GetLastError();
        return Error{"write " + path_ + ": error " + std::to_string(code), code};
      }
      at += written;
    }
    return success();
  }

  Status close() override { return success(); }

 private:
  Status writeBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
        const DWORD code = GetLastError();
        return Error{"write " + path_ + ": error " + std::to_string(code), code};
      }
      bytes.remove_prefix(written);
    }
    return success();
  }

  // How many bytes from the start form whole characters: an unfinished sequence at the end (at most
  // three bytes) waits for the rest.
  static std::size_t completePrefix(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
      const auto byte = static_cast<unsigned char>(bytes[size - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return needed > back ? size - back : size;
    }
    return size;
  }

  HANDLE handle_;
  std::string path_;
  bool console_ = false;
  std::string pending_;
};

bool isConsoleInput() {
  DWORD mode = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != FALSE;
}

struct LocalFreeDeleter {
  void operator()(LPWSTR* arguments) const { LocalFree(arguments); }
};

// The arguments as the user typed them, any character included, in the program's WTF-8.
std::vector<std::string> commandLineArguments() {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> result;
  if (!arguments) return result;
  for (int i = 1; i < count; ++i) result.push_back(text::fromWide(arguments.get()[i]));
  return result;
}

#else

void onInterrupt(int /*signal*/) { stopRequested.store(true); }

class FdStream final : public platform::OutputStream {
 public:
  FdStream(int fd, std::string name) : fd_(fd), path_(std::move(name)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        return Error{"write " + path_ + ": " + std::to_string(error)};
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
  }
  Status close() override { return success(); }

 private:
  int fd_;
  std::string path_;
};

#endif

// A line from standard input; none at its end or when Ctrl+C interrupted the read.
std::optional<std::string> readLine() {
  std::string line;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') break;
  }
  if (line.empty()) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  static_cast<void>(argc);
  static_cast<void>(argv);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  const std::vector<std::string> arguments = commandLineArguments();
  HandleStream out(STD_OUTPUT_HANDLE, "standard output");
  HandleStream err(STD_ERROR_HANDLE, "standard error");
  const bool stdinIsTerminal = isConsoleInput();
  const bool stderrIsTerminal = err.isConsole();
  const bool stdoutIsTerminal = out.isConsole();
  const auto pathArgument = [](std::string_view path) -> Result<std::string> { return std::string(path); };
#else
  // No SA_RESTART: a prompt waiting for its answer returns at Ctrl+C. SA_RESETHAND: a second Ctrl+C
  // ends the process at once, should the stop take too long.
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  FdStream out(STDOUT_FILENO, "standard output");
  FdStream err(STDERR_FILENO, "standard error");
  const bool stdinIsTerminal = isatty(STDIN_FILENO) == 1;
  const bool stderrIsTerminal = isatty(STDERR_FILENO) == 1;
  const bool stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
  // The host file system takes Windows paths ("Z:\srv\x"); a host path names the same folder, resolved
  // as the host resolves it. Only what starts as an absolute Windows path does ("Z:\", "Z:/", "\") is
  // one and keeps Windows' rule; anything else is a host path, where a backslash or a colon is part of a
  // name: "a\b" is one host name, and "Z:x" a host folder of that name, not Z:'s current folder.
  const auto pathArgument = [](std::string_view path) -> Result<std::string> {
    const bool windowsForm =
        path.starts_with('\\') || (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                                    path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
    if (windowsForm) return std::string(path);
    return platform::windowsPathOfHostArgument(path);
  };
#endif

  const auto fileSystem = platform::makeSystemFileSystem();
  platform::SystemClock clock;
  // Standard error is for people; standard output too when it is a terminal, and byte for byte what the
  // command writes when it goes to a file or a pipe (a report, csv, json).
  cli::TerminalStream errShown(err);
  cli::TerminalStream outShown(out);
  platform::OutputStream& outTarget = stdoutIsTerminal ? static_cast<platform::OutputStream&>(outShown) : out;
  cli::Services services{*fileSystem, clock,           platform::isAdmin(), stopRequested, outTarget, errShown,
                         stdinIsTerminal, stderrIsTerminal, readLine,           pathArgument};
  const auto tableVolumes = scan::makeSystemTableVolumes();
  services.tableVolumes = tableVolumes.get();
  services.recordKey = platform::loadRecordKey;
  const int code = cli::runCommandLine(arguments, services);
  static_cast<void>(outShown.close());
  static_cast<void>(errShown.close());
  return code;
}
