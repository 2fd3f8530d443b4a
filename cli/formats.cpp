#include "cli/formats.h"

#include <utility>

#include "platform/text.h"
#include "results/export.h"
#include "results/json_text.h"

namespace tessvane::cli {
namespace {

std::string_view typeOf(const results::FindView& find) { return find.isDirectory ? "directory" : "file"; }

// The entries the scan could not read, whose contents it never saw: `"unread_count"` and `"unread"`,
// each with its path, kind and the system's message, and `"complete"`, false when anything was left
// unseen or the scan was stopped.
void appendUnread(const results::ScanGaps* gaps, bool stopped, std::string& out) {
  const std::size_t count = gaps != nullptr ? gaps->unread.size() : 0;
  out += count == 0 && !stopped ? ", \"complete\": true" : ", \"complete\": false";
  out += ", \"unread_count\": " + std::to_string(count) + ", \"unread\": [";
  for (std::size_t i = 0; i < count; ++i) {
    const results::UnreadEntry& entry = gaps->unread[i];
    out += i == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
    results::appendJsonString(entry.path, out);
    out += entry.isDirectory ? ", \"type\": \"directory\", \"error\": " : ", \"type\": \"file\", \"error\": ";
    results::appendJsonString(entry.error, out);
    out += "}";
  }
  out += count == 0 ? "]" : "\n]";
}

class TextWriter final : public ReportWriter {
 public:
  explicit TextWriter(platform::OutputStream& stream) : stream_(stream) {}

  Status begin(std::string_view /*root*/) override { return success(); }
  Status find(const results::FindView& /*find*/) override { return success(); }
  Status end(const results::FindStore& finds, const ScanOutcome& outcome,
             const platform::LocalDateTime& now) override {
    // The window's own writer, so that the two reports cannot drift apart.
    results::ScanGaps gaps = outcome.gaps != nullptr ? *outcome.gaps : results::ScanGaps{};
    gaps.stopped = outcome.stopped;
    if (auto failure = results::writeReport(stream_, finds, now, gaps)) return std::move(*failure);
    return success();
  }

 private:
  platform::OutputStream& stream_;
};

// Writers that stream: the first failure is kept, and nothing more is written after it.
class StreamingWriter : public ReportWriter {
 public:
  explicit StreamingWriter(platform::OutputStream& stream) : stream_(stream) {}

 protected:
  Status put(std::string_view bytes) {
    if (written_.ok()) written_ = stream_.write(bytes);
    return written_;
  }
  Status finish() {
    Status closed = stream_.close();
    if (written_.ok()) written_ = std::move(closed);
    return written_;
  }

 private:
  platform::OutputStream& stream_;
  Status written_;
};

class CsvWriter final : public StreamingWriter {
 public:
  using StreamingWriter::StreamingWriter;

  Status begin(std::string_view /*root*/) override { return put(kCsvHeader); }
  Status find(const results::FindView& find) override {
    // One line's buffer for the whole report: a million finds, not a million allocations.
    row_.clear();
    appendCsvRow(find, row_);
    return put(row_);
  }
  Status end(const results::FindStore& /*finds*/, const ScanOutcome& /*outcome*/,
             const platform::LocalDateTime& /*now*/) override {
    return finish();
  }

 private:
  std::string row_;
};

// The finds come before the counts: the scan is still going while they are written. Key order means
// nothing to a JSON reader.
class JsonWriter final : public StreamingWriter {
 public:
  using StreamingWriter::StreamingWriter;

  Status begin(std::string_view root) override { return put("{\"root\": " + jsonString(root) + ", \"finds\": ["); }
  Status find(const results::FindView& find) override {
    line_.assign(first_ ? "\n  " : ",\n  ");
    first_ = false;
    appendJsonFind(find, line_);
    return put(line_);
  }
  Status end(const results::FindStore& /*finds*/, const ScanOutcome& outcome,
             const platform::LocalDateTime& /*now*/) override {
    std::string tail = first_ ? "]" : "\n]";
    tail += ", \"source\": \"";
    tail += outcome.source;
    tail += "\", \"scanned\": " + std::to_string(outcome.scanned);
    tail += ", \"elapsed_ms\": " + std::to_string(outcome.elapsed.count());
    tail += outcome.stopped ? ", \"stopped\": true" : ", \"stopped\": false";
    appendUnread(outcome.gaps, outcome.stopped, tail);
    tail += "}\n";
    static_cast<void>(put(tail));  // finish() returns the first failure
    return finish();
  }

 private:
  bool first_ = true;
  std::string line_;  // one buffer for every find
};

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  if (name == "text") return Format::Text;
  if (name == "csv") return Format::Csv;
  if (name == "json") return Format::Json;
  return std::nullopt;
}

std::unique_ptr<ReportWriter> makeReportWriter(Format format, platform::OutputStream& stream) {
  switch (format) {
    case Format::Text: return std::make_unique<TextWriter>(stream);
    case Format::Csv: return std::make_unique<CsvWriter>(stream);
    case Format::Json: return std::make_unique<JsonWriter>(stream);
  }
  return nullptr;
}

void appendCsvField(std::string_view text, std::string& out) {
  // One pass over the bytes: find_first_of would search the four characters at every byte of a path
  // of hundreds.
  bool needsQuotes = false;
  for (const char c : text) needsQuotes = needsQuotes || c == ',' || c == '"' || c == '\r' || c == '\n';
  if (!needsQuotes) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string csvField(std::string_view text) {
  std::string field;
  appendCsvField(text, field);
  return field;
}

void appendCsvRow(const results::FindView& find, std::string& out) {
  appendCsvField(find.path, out);
  out += ',';
  out += std::to_string(find.length);
  out += ',';
  out += typeOf(find);
  out += ',';
  if (!find.isDirectory) out += std::to_string(find.size);
  out += find.locked ? ",true," : ",false,";
  appendCsvField(find.lockError, out);
  out += "\r\n";
}

std::string csvRow(const results::FindView& find) {
  std::string row;
  appendCsvRow(find, row);
  return row;
}

void appendJsonString(std::string_view wtf8, std::string& out) { results::appendJsonString(wtf8, out); }

std::string jsonString(std::string_view wtf8) {
  std::string out;
  appendJsonString(wtf8, out);
  return out;
}

void appendJsonFind(const results::FindView& find, std::string& out) {
  out += "{\"path\": ";
  appendJsonString(find.path, out);
  out += ", \"length\": ";
  out += std::to_string(find.length);
  out += ", \"type\": \"";
  out += typeOf(find);
  out += "\", \"size\": ";
  out += find.isDirectory ? "null" : std::to_string(find.size);
  out += find.locked ? ", \"locked\": true" : ", \"locked\": false";
  out += ", \"lock_error\": ";
  if (find.locked) {
    appendJsonString(find.lockError, out);
  } else {
    out += "null";
  }
  out += "}";
}

std::string jsonFind(const results::FindView& find) {
  std::string object;
  appendJsonFind(find, object);
  return object;
}

}  // namespace tessvane::cli
