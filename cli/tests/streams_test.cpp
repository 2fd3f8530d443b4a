#include "cli/streams.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "cli/tests/fakes.h"

namespace tessvane::cli {
namespace {

using testing::StringStream;

// Writes of many sizes, some larger than a piece: the bytes, in order, whatever the stream gathers.
std::string writeMany(platform::OutputStream& stream) {
  std::string expected;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string bytes(i % 7 == 0 ? 300 : i % 13, static_cast<char>('a' + i % 26));
    EXPECT_TRUE(stream.write(bytes).ok());
    expected += bytes;
  }
  return expected;
}

// What a terminal gets of a text with names in it: the program's line breaks, every other control
// character and bidirectional mark written out, whatever the pieces the text was written in, a
// character cut between two of them included.
TEST(TerminalStream, WritesOutControlsAndBidiMarksKeepsLineBreaksAndCharactersCutBetweenWrites) {
  const std::string text = "✓ Deleted: C:\\evil\x1b[2J\xe2\x80\xae" "txt.exe\n✗ Failed: \xd0\xbe\xd1\x82\xd1\x87\xc3\xabt\n";
  const std::string shown = "✓ Deleted: C:\\evil<U+001B>[2J<U+202E>txt.exe\n✗ Failed: \xd0\xbe\xd1\x82\xd1\x87\xc3\xabt\n";
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE(piece);
    StringStream terminal;
    TerminalStream stream(terminal);
    for (std::size_t at = 0; at < text.size(); at += piece) ASSERT_TRUE(stream.write(text.substr(at, piece)).ok());
    ASSERT_TRUE(stream.close().ok());
    EXPECT_EQ(terminal.text, shown);
    EXPECT_FALSE(terminal.closed);
  }
}

TEST(BufferedStream, PassesEveryByteInOrderInFewerWrites) {
  auto owned = std::make_unique<StringStream>();
  StringStream& file = *owned;
  std::size_t writes = 0;
  file.onWrite = [&writes](std::string_view) { ++writes; };
  BufferedStream stream(std::move(owned), 256);
  const std::string expected = writeMany(stream);
  EXPECT_TRUE(stream.close().ok());
  EXPECT_EQ(file.text, expected);
  EXPECT_TRUE(file.closed);
  EXPECT_LT(writes, 400u / 2);
}

TEST(BufferedStream, LeavesABorrowedStreamOpenAndHandsItEverything) {
  StringStream out;
  {
    BufferedStream stream(out, 64);
    ASSERT_TRUE(stream.write("first ").ok());
    ASSERT_TRUE(stream.close().ok());
  }
  EXPECT_EQ(out.text, "first ");
  EXPECT_FALSE(out.closed);
}

TEST(BufferedStream, AFailureStaysAndNothingIsWrittenAfterIt) {
  auto owned = std::make_unique<StringStream>();
  StringStream& file = *owned;
  file.failWrite = 0;
  BufferedStream stream(std::move(owned), 8);
  EXPECT_TRUE(stream.write("1234").ok());  // still buffered
  EXPECT_FALSE(stream.write("56789").ok());
  EXPECT_FALSE(stream.write("x").ok());
  const Status closed = stream.close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, 112u);
  EXPECT_EQ(file.text, "");
}

TEST(ThreadedStream, WritesEveryByteInOrderAndClosesTheFile) {
  auto owned = std::make_unique<StringStream>();
  StringStream& file = *owned;
  ThreadedStream stream(std::move(owned), /*piece=*/100, /*queued=*/2);
  const std::string expected = writeMany(stream);
  EXPECT_TRUE(stream.close().ok());
  EXPECT_EQ(file.text, expected);
  EXPECT_TRUE(file.closed);
  EXPECT_FALSE(stream.write("late").ok());
}

TEST(ThreadedStream, AFailedWriteOnItsThreadIsReportedByTheCloseAtTheLatest) {
  auto owned = std::make_unique<StringStream>();
  StringStream& file = *owned;
  file.failWrite = 1;  // the second piece
  ThreadedStream stream(std::move(owned), /*piece=*/10, /*queued=*/1);
  for (int i = 0; i < 50; ++i) static_cast<void>(stream.write("0123456789"));
  const Status closed = stream.close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, 112u);
  // The first piece went out; nothing after the failure did.
  EXPECT_EQ(file.text, "0123456789");
  EXPECT_FALSE(stream.write("more").ok());
}

}  // namespace
}  // namespace tessvane::cli
