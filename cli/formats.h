// The scan report in the three formats of `tessvane-cli scan`. Each writer takes the finds one by one as
// the scan makes them and finishes when the scan has ended; csv and json write every find at once, the
// text report (the window's "Export List", which opens with the total) writes everything at the end
// from the store. None of them holds more than one find's text at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/result.h"
#include "results/find_store.h"
#include "results/scan_gaps.h"

namespace tessvane::cli {

enum class Format { Text, Csv, Json };

[[nodiscard]] std::optional<Format> formatNamed(std::string_view name);

// What the scan came to, for the report's closing part.
struct ScanOutcome {
  std::int64_t scanned = 0;
  std::chrono::milliseconds elapsed{0};
  bool stopped = false;
  std::string_view source = "walk";  // "mft" when the entries came from the volume's file table
  // The entries the scan could not read (`stopped` above says whether it was stopped).
  const results::ScanGaps* gaps = nullptr;
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual Status begin(std::string_view root) = 0;
  // On the scan's thread, in walk order.
  virtual Status find(const results::FindView& find) = 0;
  // The rest of the report, then the stream is closed; `finds` holds every find of the scan and `now` is
  // the local time the text report is dated with.
  virtual Status end(const results::FindStore& finds, const ScanOutcome& outcome,
                     const platform::LocalDateTime& now) = 0;
};

[[nodiscard]] std::unique_ptr<ReportWriter> makeReportWriter(Format format, platform::OutputStream& stream);

// Pieces, for the tests and for anyone who writes the same fields elsewhere.
[[nodiscard]] std::string csvField(std::string_view text);
void appendCsvField(std::string_view text, std::string& out);
[[nodiscard]] std::string csvRow(const results::FindView& find);
void appendCsvRow(const results::FindView& find, std::string& out);
inline constexpr std::string_view kCsvHeader = "path,length,type,size,locked,lock_error\r\n";
// A JSON string literal, quotes included. Text is WTF-8: a lone surrogate is written as its \u escape,
// so that a name Windows allows but Unicode does not still comes back exactly; a byte that starts no
// character becomes \ufffd, as everywhere else in the program.
[[nodiscard]] std::string jsonString(std::string_view wtf8);
void appendJsonString(std::string_view wtf8, std::string& out);
[[nodiscard]] std::string jsonFind(const results::FindView& find);
void appendJsonFind(const results::FindView& find, std::string& out);

}  // namespace tessvane::cli
