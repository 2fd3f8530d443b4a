// Where the command line's output goes: a stream that gathers small writes into large ones, over a file
// the program created or over standard output. A report of a million finds is written find by find;
// without the gathering each find would cost a system call of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::cli {

// What reaches a terminal: names are anybody's text, and a control character or a bidirectional mark in
// one would redraw the screen or reorder the line around it, so each is written out as text::escapeControls
// writes it; the line breaks of the program's own texts stay. A character cut between two writes waits
// for its rest. Closing hands over what waits and leaves the terminal's stream open.
class TerminalStream final : public platform::OutputStream {
 public:
  explicit TerminalStream(platform::OutputStream& target) : target_(target) {}
  [[nodiscard]] const std::string& path() const override { return target_.path(); }
  Status write(std::string_view bytes) override;
  Status close() override;

 private:
  platform::OutputStream& target_;
  std::string pending_;
};

class BufferedStream final : public platform::OutputStream {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{64} << 10;

  // A file of our own: closing this stream closes it.
  explicit BufferedStream(std::unique_ptr<platform::OutputStream> owned, std::size_t capacity = kDefaultCapacity);
  // Somebody else's stream (standard output): closing this stream hands everything over to it but
  // leaves it open, as more may follow it.
  explicit BufferedStream(platform::OutputStream& borrowed, std::size_t capacity = kDefaultCapacity);
  ~BufferedStream() override;
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  [[nodiscard]] const std::string& path() const override { return target_->path(); }
  // After a failure every further write fails with the same error: a report with a hole in it would
  // look complete.
  Status write(std::string_view bytes) override;
  // Hands over what is buffered; a second close does nothing.
  Status close() override;

 private:
  Status flush();

  std::unique_ptr<platform::OutputStream> owned_;
  platform::OutputStream* target_;
  std::size_t capacity_;
  std::string buffer_;
  Status failure_;
  bool closed_ = false;
};

// A file written on a thread of its own, in large pieces, while the scan goes on: writing megabytes
// into the system's cache costs the scan's thread as much as a fifth of its walk otherwise. At most
// `queued` pieces wait at a time; a writer that runs ahead of the disk waits for it.
class ThreadedStream final : public platform::OutputStream {
 public:
  static constexpr std::size_t kDefaultPiece = std::size_t{256} << 10;
  static constexpr std::size_t kDefaultQueued = 8;

  explicit ThreadedStream(std::unique_ptr<platform::OutputStream> file, std::size_t piece = kDefaultPiece,
                          std::size_t queued = kDefaultQueued);
  ~ThreadedStream() override;
  ThreadedStream(const ThreadedStream&) = delete;
  ThreadedStream& operator=(const ThreadedStream&) = delete;

  [[nodiscard]] const std::string& path() const override { return file_->path(); }
  // Fails once a write of the file has failed (it may have been an earlier one's bytes).
  Status write(std::string_view bytes) override;
  // Waits until everything is written, then closes the file; the first failure of all is returned.
  Status close() override;

 private:
  void run();
  void hand(std::string piece);

  std::unique_ptr<platform::OutputStream> file_;
  std::size_t piece_;
  std::size_t queued_;
  std::string filling_;  // the caller's
  bool closed_ = false;  // the caller's

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool ending_ = false;
  Status failure_;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace tessvane::cli
