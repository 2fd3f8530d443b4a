/*
 * Three output streams that stand between a command and its target, each holding bytes back until
 * they can go on in a better form. TerminalStream keeps an unfinished character and escapes the
 * rest, BufferedStream gathers small writes on the caller's thread, and ThreadedStream passes
 * large pieces to its own thread through a bounded queue. Bytes keep their order in all three, and
 * close() hands over whatever is still held. The last two remember a failure and return it from
 * later writes.
 */
#include "cli/streams.h"

#include <utility>

#include "platform/text.h"

namespace tessvane::cli {

Status TerminalStream::write(std::string_view bytes) {
  pending_.append(bytes);
  // Where the last character begins, and whether all its bytes are here.
  std::size_t cut = pending_.size();
  for (std::size_t back = 1; back <= 4 && back <= pending_.size(); ++back) {
    const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // With E2 80 at the end, back 1 is a continuation byte and back 2 finds E2, which needs 3
    // bytes: both stay in pending_.
    if (length > back) cut = pending_.size() - back;
    break;
  }
  const std::string shown = text::escapeControls(std::string_view(pending_).substr(0, cut), /*keepLineBreaks=*/true);
  pending_.erase(0, cut);
  return shown.empty() ? success() : target_.write(shown);
}

Status TerminalStream::close() {
  // No more bytes can complete a cut character now, so what there is of it goes out as it stands.
  const std::string shown = text::escapeControls(pending_, /*keepLineBreaks=*/true);
  pending_.clear();
  return shown.empty() ? success() : target_.write(shown);
}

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
  // At a capacity of 65536, 65000 bytes held and 600 coming make 65600, so the 65000 go first; 536
  // coming would still fit.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (Status flushed = flush(); !flushed.ok()) return flushed;
  }
  // The buffer is empty by now, so writing past it keeps the order.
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
  // Cleared after a failure too, so that close() does not send the same bytes again.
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

ThreadedStream::ThreadedStream(std::unique_ptr<platform::OutputStream> file, std::size_t piece, std::size_t queued)
    : file_(std::move(file)), piece_(piece), queued_(queued), thread_([this] { run(); }) {
  filling_.reserve(piece_);
}

ThreadedStream::~ThreadedStream() { static_cast<void>(close()); }

void ThreadedStream::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !pieces_.empty() || ending_; });
    if (pieces_.empty()) return;
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    // After a failure the queue is still emptied, only without writing, or a caller waiting in
    // hand() would never get room.
    const bool write = failure_.ok();
    lock.unlock();
    changed_.notify_all();
    Status written = write ? file_->write(piece) : success();
    lock.lock();
    if (failure_.ok() && !written.ok()) failure_ = std::move(written);
  }
}

void ThreadedStream::hand(std::string piece) {
  std::unique_lock lock(mutex_);
  // Needs queued_ to be at least 1: at 0 this wait could not end.
  changed_.wait(lock, [this] { return pieces_.size() < queued_; });
  pieces_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

Status ThreadedStream::write(std::string_view bytes) {
  if (closed_) return Error{"write " + path() + ": the stream is closed"};
  {
    const std::lock_guard lock(mutex_);
    if (!failure_.ok()) return failure_;
  }
  filling_.append(bytes);
  if (filling_.size() >= piece_) {
    std::string full;
    full.reserve(piece_);
    full.swap(filling_);
    hand(std::move(full));
  }
  return success();
}

Status ThreadedStream::close() {
  if (closed_) {
    const std::lock_guard lock(mutex_);
    return failure_;
  }
  closed_ = true;
  if (!filling_.empty()) hand(std::move(filling_));
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  // run() empties the queue before it returns, and it writes without the lock, so the file may be
  // closed only after the join.
  thread_.join();
  Status closedFile = file_->close();
  const std::lock_guard lock(mutex_);
  if (failure_.ok() && !closedFile.ok()) failure_ = std::move(closedFile);
  return failure_;
}

}  // namespace tessvane::cli
