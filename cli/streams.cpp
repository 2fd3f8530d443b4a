#include "cli/streams.h"

#include <utility>

namespace tessvane::cli {

BufferedStream::BufferedStream(std::unique_ptr<platform::OutputStream> owned, std::size_t capacity)
    : owned_(std::move(owned)), target_(owned_.get()), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

BufferedStream::BufferedStream(platform::OutputStream& borrowed, std::size_t capacity)
    : target_(&borrowed), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

BufferedStream::~BufferedStream() {
  // Whoever wanted to know about a failure has closed the stream already.
  static_cast<void>(close());
}

Status BufferedStream::write(std::string_view bytes) {
  if (!failure_.ok()) return failure_;
  if (closed_) return Error{"write " + path() + ": the stream is closed"};
  if (buffer_.size() + bytes.size() > capacity_) {
    if (Status flushed = flush(); !flushed.ok()) return flushed;
  }
  if (bytes.size() >= capacity_) {
    failure_ = target_->write(bytes);
    return failure_;
  }
  buffer_.append(bytes);
  return success();
}

Status BufferedStream::flush() {
  if (buffer_.empty()) return success();
  failure_ = target_->write(buffer_);
  buffer_.clear();
  return failure_;
}

Status BufferedStream::close() {
  if (closed_) return failure_;
  closed_ = true;
  Status flushed = flush();
  if (owned_) {
    Status closedOwned = owned_->close();
    if (flushed.ok() && !closedOwned.ok()) failure_ = closedOwned;
  }
  return failure_;
}

}  // namespace tessvane::cli
