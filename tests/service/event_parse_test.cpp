// What the event-data download reads and makes of it, as tables: the event list, split
// URLs, local file names (hostile ones among them), piece patterns, file lists and the
// split answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/src/brimo_event.h"

namespace {

// A full-width md5 of 32 characters. LongFieldsAreCut counts these 32 in its arithmetic, so a
// change of length here must be carried over there.
const std::string kMd5(32, 'a');

// Joins six fields with five commas: a leading "x" that no test reads back, then URL, start 100,
// end 200, md5 and name. No line end is added, so callers append "\n" between entries. A comma
// inside the URL would shift the later fields.
std::string EntryLine(const std::string& url, const std::string& name, const std::string& md5 = kMd5) {
  return "x," + url + ",100,200," + md5 + "," + name;
}

TEST(EventListTest, ParsesCountPeriodAndEntries) {
  std::vector<EventEntry> entries;
  // Starts at a value other than the 30 in the text, so the check below shows that the parser
  // wrote it.
  int32_t period = 5;
  const std::string text = "count=2\nnexttime=30\n" + EntryLine("http://h/a/one.bin", "First") + "\n" +
                           EntryLine("http://h/a/two.bin", "Second", "0123456789abcdef0123456789abcdef") + "\n";
  ASSERT_EQ(ParseEventList(text, &entries, &period), 1);
  EXPECT_EQ(period, 30);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].url, "http://h/a/one.bin");
  EXPECT_EQ(entries[0].start, 100);
  EXPECT_EQ(entries[0].end, 200);
  EXPECT_EQ(entries[0].md5, kMd5);
  EXPECT_EQ(entries[0].name, "First");
  EXPECT_EQ(entries[0].kind, kEventWhole);
  EXPECT_EQ(entries[0].result, kEventToFetch);
  EXPECT_EQ(entries[1].md5, "0123456789abcdef0123456789abcdef");
}

TEST(EventListTest, KindsAndRefusals) {
  // The defaults describe a parsed list of whole-file entries whose period was left alone, so a
  // refused row needs no more than its text and a 0.
  struct Row {
    const char* what;
    std::string text;
    int parsed;
    size_t entries = 0;
    int32_t kind = kEventWhole;
    int32_t period = 7;  // kept unless the list names one
  };
  // The bound of 1,024 applies to the count the list declares, not to the lines found: count=1024
  // with a single entry line gives one entry, while count=1025 with the same line is refused. In
  // the "foo" row the second line is used up although it names no period, so the entry is still
  // read from line three.
  const Row rows[] = {
      {"a query: split", "count=1\nnexttime=1\n" + EntryLine("http://h/dl?name=a/b&count=5", "b"), 1, 1, kEventSplit, 1},
      {"filelist, whatever its URL", "count=1\nnexttime=1\n" + EntryLine("http://h/dl?x=1", "filelist"), 1, 1,
       kEventFileList, 1},
      {"no nexttime line: the period is kept", "count=1\nfoo\n" + EntryLine("http://h/a/b", "b"), 1, 1},
      {"count 0: an empty list, line 2 unread", "count=0\nnexttime=9\n", 1, 0},
      {"four commas: the whole list fails", "count=1\nnexttime=1\nx,http://h/a/b,1,2," + kMd5, 0},
      {"one bad entry fails the list", "count=2\nnexttime=1\n" + EntryLine("http://h/a/b", "b") + "\nx,y,z\n", 0},
      {"no count line", "nexttime=1\n" + EntryLine("http://h/a/b", "b"), 0},
      {"count without =", "count 1\nnexttime=1\n" + EntryLine("http://h/a/b", "b"), 0},
      {"a negative count", "count=-1\n", 0},
      {"no entry line at all", "count=1\nnexttime=1\n", 0},
      {"fewer lines than the count: the lines there are",
       "count=3\nnexttime=1\n" + EntryLine("http://h/a/b", "b") + "\n" + EntryLine("http://h/a/c", "c") + "\n", 1, 2,
       kEventWhole, 1},
      {"1,024 entries at most", "count=1024\nnexttime=1\n" + EntryLine("http://h/a/b", "b"), 1, 1, kEventWhole, 1},
      {"more than 1,024 entries", "count=1025\nnexttime=1\n" + EntryLine("http://h/a/b", "b"), 0},
      {"an empty text", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<EventEntry> entries;
    int32_t period = 7;
    EXPECT_EQ(ParseEventList(row.text, &entries, &period), row.parsed);
    // After a refusal neither the entries nor the period are checked; the table makes no promise
    // about what they then hold.
    if (row.parsed == 0) continue;
    ASSERT_EQ(entries.size(), row.entries);
    EXPECT_EQ(period, row.period);
    // The count=0 row succeeds with no entries, so there is no first element to look at.
    if (!entries.empty()) {
      EXPECT_EQ(entries[0].kind, row.kind);
    }
  }
}

TEST(EventListTest, LongFieldsAreCut) {
  std::vector<EventEntry> entries;
  int32_t period = 0;
  const std::string name(200, 'n');
  ASSERT_EQ(ParseEventList("count=1\nnexttime=1\n" + EntryLine("http://h/a/b", name), &entries, &period), 1);
  EXPECT_EQ(entries[0].name, std::string(128, 'n'));
  // A line is read to 1,023 characters: the name loses what lies beyond.
  const std::string url = "http://h/" + std::string(900, 'u');
  // The same vector is passed again, and entries[0] must now hold the new URL, so a parse has to
  // replace old entries rather than append to them.
  ASSERT_EQ(ParseEventList("count=1\nnexttime=1\n" + EntryLine(url, name), &entries, &period), 1);
  EXPECT_EQ(entries[0].url, url);
  // The sum is what stands before the name: "x," is 2, the URL 909, its comma 1, "100,200," 8, the
  // md5 32 and its comma 1, together 953. That leaves 1023 - 953 = 70 characters of the 200, well
  // under the cut at 128, so this case tests the line limit alone.
  EXPECT_EQ(entries[0].name.size(), 1023 - (2 + url.size() + 1 + 8 + 32 + 1));
}

TEST(SplitUrlTest, BaseNameAndPartSize) {
  // Base, name and part size are expected for refused rows too: the function fills its outputs
  // even when it returns 0. With "count=5" and no name, for example, the part size is still 5.
  struct Row {
    std::string url;
    int ok;
    std::string base;
    std::string name;
    int32_t partSize;
  };
  const Row rows[] = {
      {"http://h/dl.php?name=ev/big.bin&count=4096", 1, "http://h/dl.php", "ev/big.bin", 4096},
      {"http://h/dl.php?name=ev/big.bin", 1, "http://h/dl.php", "ev/big.bin", kDefaultPartSize},
      {"http://h/dl.php?count=0&name=a", 1, "http://h/dl.php", "a", kDefaultPartSize},
      {"http://h/dl.php?count=-5&name=a", 1, "http://h/dl.php", "a", kDefaultPartSize},
      {"http://h/dl.php?count=5", 0, "http://h/dl.php", "", 5},
      {"http://h/dl.php?name=", 0, "http://h/dl.php", "", kDefaultPartSize},
      {"?name=a", 0, "", "a", kDefaultPartSize},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    std::string name;
    std::string base;
    int32_t partSize = 0;
    EXPECT_EQ(SplitEventUrl(row.url, &name, &base, &partSize), row.ok);
    EXPECT_EQ(base, row.base);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(partSize, row.partSize);
  }
}

TEST(EventFilePathTest, ANameFromTheUrlByKindAndNothingThatLeavesTheFolder) {
  struct Row {
    int32_t kind;
    std::string url;
    std::string path;  // empty: refused
  };
  // For a split file the name runs from the last "/" of the whole URL to the "&" after it:
  // "dl.php?name=ev/big.bin&count=5" gives "big.bin". Without a slash in the name parameter, the
  // last "/" is the one before "get.php", so the "?" ends up in the name and the row is refused.
  // For an assembled file the bracket part is dropped, and "x.[1-2]" loses its trailing dot as
  // well.
  const Row rows[] = {
      {kEventWhole, "http://h/a/file.bin", "D:\\event\\file.bin"},
      {kEventFileList, "http://h/a/list.txt", "D:\\event\\list.txt"},
      {kEventPiece, "http://h/ev/data01.bin", "D:\\event\\data01.bin"},
      {kEventSplit, "http://h/dl.php?name=ev/big.bin&count=5", "D:\\event\\big.bin"},
      {kEventSplit, "http://h/dl.php?name=ev/big.bin", "D:\\event\\big.bin"},
      {kEventAssembled, "http://h/ev/data[01-03].bin", "D:\\event\\data.bin"},
      {kEventAssembled, "http://h/ev/x.[1-2]", "D:\\event\\x"},
      {kEventAssembled, "http://h/ev/plain.bin", "D:\\event\\plain.bin"},
      // Hostile or empty names.
      {kEventWhole, "http://h/a/..", ""},
      {kEventWhole, "http://h/a/.", ""},
      {kEventWhole, "http://h/a/", ""},
      {kEventWhole, "no-slash-at-all", ""},
      {kEventWhole, "http://h/a/..\\..\\x", ""},
      {kEventWhole, "http://h/a/c:x", ""},
      {kEventWhole, "http://h/a/x\ty", ""},
      {kEventSplit, "http://h/dl.php?name=big.bin&x=/y", ""},  // an "&" before the last "/"
      {kEventSplit, "http://h/dl.php?name=ev/..&count=5", ""},
      {kEventSplit, "http://h/get.php?name=big.bin&count=5", ""},  // "?" in the name
      {kEventAssembled, "http://h/ev/[1-2]", ""},
      {kEventAssembled, "http://h/ev/..[1-2]", ""},
      {kEventWhole, "http://h/a/" + std::string(250, 'n'), ""},  // no room for ".tmp"
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EventEntry entry;
    entry.kind = row.kind;
    entry.url = row.url;
    // A leftover path makes the refused rows meaningful: the function must clear it, not merely
    // return 0.
    entry.path = "stale";
    EXPECT_EQ(BuildEventFilePath(&entry, "D:\\event\\"), row.path.empty() ? 0 : 1);
    EXPECT_EQ(entry.path, row.path);
  }
}

TEST(PiecePatternTest, PiecesFirstToLastAsWideAsTheFirst) {
  struct Row {
    std::string pattern;
    std::vector<std::string> pieces;  // empty: refused
  };
  // Numbers are padded to the width of the first one, so "01" leads to "02", while 9 grows
  // naturally to 10. The range 0 to 2147483647 holds one piece more than an int32_t can count, so
  // the size check must not overflow on its way to refusing it.
  const Row rows[] = {
      {"http://h/ev/data[01-03].bin", {"http://h/ev/data01.bin", "http://h/ev/data02.bin", "http://h/ev/data03.bin"}},
      {"http://h/ev/x.[1-2]", {"http://h/ev/x.1", "http://h/ev/x.2"}},
      {"http://h/ev/d[9-10].bin", {"http://h/ev/d9.bin", "http://h/ev/d10.bin"}},
      {"http://h/ev/d[5-5]", {"http://h/ev/d5"}},
      {"http://h/ev/d[3-1].bin", {}},      // last below first
      {"http://h/ev/d[0-99999].bin", {}},  // more pieces than a file list may have
      {"http://h/ev/d[1-1025].bin", {}},
      {"http://h/ev/d[0-2147483647].bin", {}},
      {"http://h/ev/d[a-b].bin", {}},
      {"http://h/ev/d[1].bin", {}},
      {"http://h/ev/d1-2].bin", {}},
      {"http://h/ev/d]1-2[.bin", {}},
      {"http://h/ev/", {}},
      {"d[1-2].bin", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    PiecePattern pattern;
    // An assertion rather than an expectation, because the loop below runs on the pattern's
    // bounds, which mean nothing after a failed parse.
    ASSERT_EQ(ParsePiecePattern(row.pattern, &pattern), row.pieces.empty() ? 0 : 1);
    if (row.pieces.empty()) continue;
    std::vector<std::string> pieces;
    for (int32_t n = pattern.first; n <= pattern.last; ++n) pieces.push_back(pattern.PieceUrl(n));
    EXPECT_EQ(pieces, row.pieces);
  }
  PiecePattern most;
  // The largest range accepted: 1024 - 1 + 1 pieces, one fewer than the refused 1-1025 above.
  ASSERT_EQ(ParsePiecePattern("http://h/ev/d[1-1024].bin", &most), 1);
  EXPECT_EQ(most.last - most.first + 1, kMaxFileListPieces);
}

TEST(FileListTest, HeaderAndOneMd5PerPiece) {
  // The list text carries no dates of its own; start and end reach the assembled entry from this
  // one.
  EventEntry listed;
  listed.start = 10;
  listed.end = 20;
  const std::string a(32, 'a');
  const std::string b(32, 'b');
  FileListEntry list;
  // The pattern 01-03 asks for three pieces but only two md5 lines follow, so the third piece must
  // exist with an empty md5. Lines end in "\r\n", and the "\r" must not stay on the name or the
  // md5s.
  ASSERT_EQ(ParseFileListText("data.bin,http://h/ev/data[01-03].bin," + std::string(32, 'f') + ",Big data\r\n" + a +
                                  "\r\n" + b + "\r\n",
                              listed, &list),
            1);
  EXPECT_EQ(list.file, "data.bin");
  EXPECT_EQ(list.assembled.url, "http://h/ev/data[01-03].bin");
  EXPECT_EQ(list.assembled.md5, std::string(32, 'f'));
  EXPECT_EQ(list.assembled.name, "Big data");
  EXPECT_EQ(list.assembled.kind, kEventAssembled);
  EXPECT_EQ(list.assembled.start, 10);
  EXPECT_EQ(list.assembled.end, 20);
  ASSERT_EQ(list.pieces.size(), 3u);
  EXPECT_EQ(list.pieces[0].url, "http://h/ev/data01.bin");
  EXPECT_EQ(list.pieces[0].md5, a);
  EXPECT_EQ(list.pieces[1].md5, b);
  EXPECT_EQ(list.pieces[2].md5, "") << "the reading ends where the lines do";
  EXPECT_EQ(list.pieces[2].kind, kEventPiece);

  // Refused in turn: a header with three fields instead of four, a URL without a bracket range,
  // and an empty text.
  EXPECT_EQ(ParseFileListText("data.bin,http://h/ev/data[01-03].bin,md5\r\n", listed, &list), 0);
  EXPECT_EQ(ParseFileListText("data.bin,http://h/ev/data.bin,md5,name\r\n", listed, &list), 0);
  EXPECT_EQ(ParseFileListText("", listed, &list), 0);
}

TEST(SplitAnswerTest, TwoLittleEndianFlagsThenThePart) {
  SplitAnswer answer;  // views into the body
  // The explicit length of 12 is needed because the literal contains zero bytes; without it the
  // string would end after the first byte. The text after "\x00" must not begin with a hex digit,
  // or the escape would swallow it.
  const std::string body("\x01\x00\x00\x00\x00\x01\x00\x00part", 12);
  ASSERT_EQ(ParseSplitAnswer(body, &answer), 1);
  EXPECT_EQ(answer.certified, 1);
  // The bytes 00 01 00 00 give 256 with the low byte first; read the other way round they would
  // give 65536.
  EXPECT_EQ(answer.more, 256);
  EXPECT_EQ(answer.part, "part");
  // A named string, not a temporary, since the answer's part refers to it after the call.
  const std::string flagsOnly(8, '\0');
  ASSERT_EQ(ParseSplitAnswer(flagsOnly, &answer), 1);
  EXPECT_TRUE(answer.part.empty());
  EXPECT_EQ(ParseSplitAnswer(std::string(7, '\x01'), &answer), 0) << "both flags are needed";
}

}  // namespace
