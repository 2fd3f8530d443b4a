// Where the command line's output goes: a stream that gathers small writes into large ones, over a file
// the program created or over standard output. A report of a million finds is written find by find;
// without the gathering each find would cost a system call of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::cli {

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

}  // namespace tessvane::cli
