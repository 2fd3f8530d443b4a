/*
 * Pins down the exact bytes of the CSV, JSON and text reports. The table tests call the field and
 * row helpers directly, while the Writers fixture drives a whole report through begin(), one
 * find() per item and end(), into a stream held in memory. Paths may carry a lone surrogate as
 * three WTF-8 bytes: CSV and text pass them through, JSON turns them into an escape. Since whole
 * strings are compared, a change of spacing, key order or line ending fails here.
 */
#include "cli/formats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tests/fakes.h"
#include "results/find_store.h"
#include "results/path_item.h"

namespace tessvane::cli {
namespace {

using testing::StringStream;

struct Case {
  std::string in;
  std::string out;
};

// Quoting wraps the field and doubles each inner quote, so say "hi" becomes "say ""hi""". An empty
// field stays empty rather than becoming a pair of quotes, and a line break inside quotes is kept
// as it is.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyHoldACommaAQuoteOrALineBreak) {
  const Case cases[] = {
      {"C:\\plain\\name.txt", "C:\\plain\\name.txt"},
      {"", ""},
      {"C:\\a,b", "\"C:\\a,b\""},
      {"C:\\say \"hi\"", "\"C:\\say \"\"hi\"\"\""},
      {"C:\\two\nlines", "\"C:\\two\nlines\""},
      {"C:\\carriage\rreturn", "\"C:\\carriage\rreturn\""},
      {"C:\\café\\日本\\😀", "C:\\café\\日本\\😀"},
      {"C:\\\xED\xA0\x80lone", "C:\\\xED\xA0\x80lone"},  // WTF-8 kept byte for byte, as the text report does
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

struct RowCase {
  results::FindView find;
  std::string row;
};

// The directory flag decides the size column, not the number: the directory's 4096 is dropped,
// while the locked file's 0 is still written as 0. An empty lock error leaves the row ending in a
// comma before the CRLF.
TEST(Csv, OneRowPerFindWithAnEmptySizeForADirectory) {
  const RowCase cases[] = {
      {{"C:\\d\\f.txt", 300, false, 2048, false, ""}, "C:\\d\\f.txt,300,file,2048,false,\r\n"},
      {{"C:\\d\\sub", 281, true, 4096, false, ""}, "C:\\d\\sub,281,directory,,false,\r\n"},
      {{"C:\\d\\open, busy.db", 290, false, 0, true, "open \\\\?\\C:\\d\\open, busy.db: The process cannot access the file."},
       "\"C:\\d\\open, busy.db\",290,file,0,true,\"open \\\\?\\C:\\d\\open, busy.db: The process cannot access the file.\"\r\n"},
  };
  for (const RowCase& c : cases) EXPECT_EQ(csvRow(c.find), c.row) << c.find.path;
}

TEST(Json, StringsEscapeQuotesControlsAndLoneSurrogatesAndKeepOtherCharacters) {
  const Case cases[] = {
      {"C:\\dir\\a.txt", R"("C:\\dir\\a.txt")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"tab\tnew\nret\rbs\bff\f", R"("tab\tnew\nret\rbs\bff\f")"},
      {std::string("nul\0x\x01\x1f\x7f", 8), "\"nul\\u0000x\\u0001\\u001f\x7f\""},
      {"café 日本 😀", "\"café 日本 😀\""},
      {"lone \xED\xA0\x80 high", R"("lone \ud800 high")"},
      {"lone \xED\xBF\xBF low", R"("lone \udfff low")"},
      {"byte \xFF here", R"("byte \ufffd here")"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

TEST(Json, AFindIsOneObjectWithNullsWhereThereIsNothing) {
  // An empty lock error becomes null, not an empty string, and a directory's size is null even
  // when the find carries one.
  EXPECT_EQ(jsonFind({"C:\\d\\sub", 281, true, 4096, false, ""}),
            R"({"path": "C:\\d\\sub", "length": 281, "type": "directory", "size": null, "locked": false, "lock_error": null})");
  EXPECT_EQ(jsonFind({"C:\\d\\f", 300, false, 7, true, "open C:\\d\\f: denied"}),
            R"({"path": "C:\\d\\f", "length": 300, "type": "file", "size": 7, "locked": true, "lock_error": "open C:\\d\\f: denied"})");
}

// Each test gets a fresh store and stream. A test may change items_ before it calls write(), which
// returns everything the stream has collected so far.
class Writers : public ::testing::Test {
 protected:
  // What the scan would do: each find into the store, then to the writer.
  std::string write(Format format, const ScanOutcome& outcome) {
    const auto writer = makeReportWriter(format, stream_);
    EXPECT_TRUE(writer->begin("C:\\r").ok());
    for (const results::PathItem& item : items_) {
      store_.append(item);
      EXPECT_TRUE(writer
                      ->find(results::FindView{item.Path, item.Length, item.IsDir, item.Size, item.Locked,
                                               item.LockError})
                      .ok());
    }
    // end() receives the store as well as the outcome, so the store must already hold every find
    // by now. The single-digit day, hour, minute and second show whether the text report pads them
    // with zeros.
    EXPECT_TRUE(writer->end(store_, outcome, {2026, 12, 5, 9, 4, 1}).ok());
    EXPECT_TRUE(stream_.closed);
    return stream_.text;
  }

  // Chosen to cover a path with a comma and quotes, a directory whose name ends in the lone
  // surrogate U+DC00, and a locked file. 1536 bytes is 1.5 times 1024, hence 1.5 KB in the text
  // report.
  std::vector<results::PathItem> items_ = {
      {"C:\\r\\a,\"b\"", 262, false, 1536, false, ""},
      {"C:\\r\\dir\xED\xB0\x80", 270, true, 0, false, ""},
      {"C:\\r\\held", 265, false, 10, true, "open C:\\r\\held: in use"},
  };
  results::FindStore store_;
  StringStream stream_;
};

TEST_F(Writers, TextIsTheExportListReport) {
  // The date and the total stand above the finds but are known only at end(), and the stream can
  // only append, so this header cannot go out earlier.
  EXPECT_EQ(write(Format::Text, {}),
            "Long Path Items Export - 2026-12-05 09:04:01\n"
            "Total items: 3\n\n"
            "Path: C:\\r\\a,\"b\"\n  Length: 262 characters\n  Type: File\n  Size: 1.5 KB\n\n"
            "Path: C:\\r\\dir\xED\xB0\x80\n  Length: 270 characters\n  Type: Directory\n\n"
            "Path: C:\\r\\held\n  Length: 265 characters\n  Type: File\n  Size: 10 B\n"
            "  Status: 🔒 Locked (open C:\\r\\held: in use)\n\n");
}

TEST_F(Writers, CsvHasTheHeaderAndARowPerFindInWalkOrder) {
  EXPECT_EQ(write(Format::Csv, {}),
            "path,length,type,size,locked,lock_error\r\n"
            "\"C:\\r\\a,\"\"b\"\"\",262,file,1536,false,\r\n"
            "C:\\r\\dir\xED\xB0\x80,270,directory,,false,\r\n"
            "C:\\r\\held,265,file,10,true,open C:\\r\\held: in use\r\n");
}

// The outcome arrives with end(), so its counts follow the finds array. Both a stop and an unread
// folder are set here, so this case does not show which of them makes "complete" false.
TEST_F(Writers, JsonIsOneDocumentWithTheCountsAfterTheFinds) {
  ScanOutcome outcome;
  outcome.scanned = 12;
  outcome.elapsed = std::chrono::milliseconds(345);
  outcome.stopped = true;
  // A folder it could not read, whose name is no valid Unicode: written back exactly, as a find's.
  const results::ScanGaps gaps{{{"C:\\r\\sh\xED\xB0\x80t", "open C:\\r\\sh\xED\xB0\x80t: Access is denied.", true}}, false};
  // The outcome keeps only a pointer, so gaps has to outlive the write() call below.
  outcome.gaps = &gaps;
  EXPECT_EQ(write(Format::Json, outcome),
            "{\"root\": \"C:\\\\r\", \"finds\": [\n"
            "  {\"path\": \"C:\\\\r\\\\a,\\\"b\\\"\", \"length\": 262, \"type\": \"file\", \"size\": 1536, "
            "\"locked\": false, \"lock_error\": null},\n"
            "  {\"path\": \"C:\\\\r\\\\dir\\udc00\", \"length\": 270, \"type\": \"directory\", \"size\": null, "
            "\"locked\": false, \"lock_error\": null},\n"
            "  {\"path\": \"C:\\\\r\\\\held\", \"length\": 265, \"type\": \"file\", \"size\": 10, "
            "\"locked\": true, \"lock_error\": \"open C:\\\\r\\\\held: in use\"}\n"
            "], \"source\": \"walk\", \"scanned\": 12, \"elapsed_ms\": 345, \"stopped\": true, \"complete\": false, "
            "\"unread_count\": 1, \"unread\": [\n"
            "  {\"path\": \"C:\\\\r\\\\sh\\udc00t\", \"type\": \"directory\", "
            "\"error\": \"open C:\\\\r\\\\sh\\udc00t: Access is denied.\"}\n"
            "]}\n");
}

TEST_F(Writers, EmptyReports) {
  items_.clear();
  EXPECT_EQ(write(Format::Json, {}),
            "{\"root\": \"C:\\\\r\", \"finds\": [], \"source\": \"walk\", \"scanned\": 0, \"elapsed_ms\": 0, "
            "\"stopped\": false, \"complete\": true, \"unread_count\": 0, \"unread\": []}\n");
  // A fresh stream is needed because write() appends: the CSV would otherwise follow the JSON, and
  // closed would already be true before the second writer ran. The store can be reused, as no
  // items were added to it.
  stream_ = StringStream();
  EXPECT_EQ(write(Format::Csv, {}), "path,length,type,size,locked,lock_error\r\n");
}

TEST_F(Writers, AFailedWriteIsReportedAndNothingIsWrittenAfterIt) {
  // Write 0 is the header. The fake fails only write 1 and would accept the next one, so the
  // second find's error must come from the writer remembering the first.
  stream_.failWrite = 1;  // the first find
  const auto writer = makeReportWriter(Format::Csv, stream_);
  ASSERT_TRUE(writer->begin("C:\\r").ok());
  EXPECT_FALSE(writer->find({"C:\\r\\1", 300, false, 1, false, ""}).ok());
  EXPECT_FALSE(writer->find({"C:\\r\\2", 300, false, 1, false, ""}).ok());
  const Status ended = writer->end(store_, {}, {});
  ASSERT_FALSE(ended.ok());
  // end() hands back the stream's own error code rather than a success or a new error, and still
  // closes the stream.
  EXPECT_EQ(ended.error().code, 112u);
  EXPECT_EQ(stream_.text, "path,length,type,size,locked,lock_error\r\n");
  EXPECT_TRUE(stream_.closed);
}

}  // namespace
}  // namespace tessvane::cli
