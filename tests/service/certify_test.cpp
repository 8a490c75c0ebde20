// The answers of the certification and alive pages, the picture types, the MD5 of
// files, the names a remote answer may give a local file, and the machine figures the
// alive request reports.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"
#include "service/src/alive.h"
#include "service/src/certify.h"
#include "service/src/md5.h"
#include "service/src/service_util.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// InitCertResult must run before the parse, since a key missing from the body leaves its field at
// the value set there. The body must not be empty: ParseCertReply returns 0 for that, and the
// expectation here is 1. It is EXPECT because the ASSERT macros need a function that returns void.
CertAnswer ParseCert(const std::string& body) {
  CertAnswer answer;
  InitCertResult(&answer);
  EXPECT_EQ(ParseCertReply(body.data(), body.size(), &answer), 1);
  return answer;
}

TEST(CertReplyTest, KeyLines) {
  const CertAnswer basic = ParseCert("no=123\nname: Shop\nx-next-time=60\n");
  EXPECT_EQ(basic.store.storeNumber, 123);
  EXPECT_STREQ(basic.store.name, "Shop");
  EXPECT_EQ(basic.nextTime, 60u);

  // "error" stops the parse: nothing after it is read.
  const CertAnswer error = ParseCert("no=5\nerror=5\nname=After\n");
  // The reported code is 0x21000000 with the answer's number in the low 24 bits, so 5 becomes
  // 0x21000005. In the next check 16777217 is 0x1000001; its bit above the 24 is dropped and 1
  // remains, leaving the leading 0x21 intact.
  EXPECT_EQ(error.error, 0x21000005u);
  EXPECT_EQ(ParseCert("error=16777217").error, 0x21000001u) << "the number keeps to its 24 bits";
  EXPECT_EQ(error.store.storeNumber, 5);
  EXPECT_STREQ(error.store.name, "");

  // A line with neither "=" nor ":" ends the parse; the lines before it count.
  const CertAnswer stop = ParseCert("no=7\nnothing here\nname=Late\n");
  EXPECT_EQ(stop.store.storeNumber, 7);
  EXPECT_STREQ(stop.store.name, "");

  // The value starts behind every space, colon and equals sign that follows the mark,
  // runs to the line's end (a carriage return stays) and is cut to its field.
  const CertAnswer values = ParseCert("name:= x\r\n\n\npref=" + std::string(20, 'p') + "\naddr=" + std::string(40, 'a') +
                                      "\nticket=t\n"
                                      "host=h.example:80\r\nx-img=http://a/b.png\nx-ranking=https://r/\nno=12abc\n");
  // After the colon of "name:= x\r" the equals sign and the space are skipped too, which leaves
  // "x\r". Only leading marks go: the colon inside the picture URL below stays.
  EXPECT_STREQ(values.store.name, "x\r");
  EXPECT_EQ(std::string(values.store.prefecture), std::string(16, 'p'));
  EXPECT_EQ(std::string(values.store.address), std::string(32, 'a'));
  EXPECT_STREQ(values.store.ticket, "t");
  EXPECT_EQ(values.host, "h.example:80\r");
  EXPECT_STREQ(values.pictureUrl, "http://a/b.png");
  EXPECT_STREQ(values.rankingUrl, "https://r/");
  EXPECT_EQ(values.store.storeNumber, 12) << "leading digits only";
  // This body has no newline at its end, so a last line without one still counts.
  EXPECT_EQ(std::string(ParseCert("name=" + std::string(40, 'n')).store.name), std::string(30, 'n'));

  // A line is read up to 1024 characters; the rest of it is not a line of its own.
  const CertAnswer longLine = ParseCert("x-img=" + std::string(1100, 'u') + "name=Hidden\nno=9\n");
  // "x-img=" takes 6 of the 1024 characters, so 1018 of the 1100 letters are kept. What is left of
  // that line, "name=Hidden" included, is dropped up to the newline, and "no=9" is read as the
  // next line.
  EXPECT_EQ(std::strlen(longLine.pictureUrl), 1024u - 6);
  EXPECT_STREQ(longLine.store.name, "");
  EXPECT_EQ(longLine.store.storeNumber, 9);

  CertAnswer empty;
  InitCertResult(&empty);
  EXPECT_EQ(ParseCertReply("", 0, &empty), 0);
}

TEST(AliveReplyTest, Answers) {
  struct Row {
    std::string body;
    int result;
    int32_t kind;
    int32_t minutes;
  };
  // The first character decides the kind, with x and r taken in either case. A lone newline is the
  // one row with result 0, while an empty body is a normal answer. "\nmore" has no leading digits
  // and so gives 0 minutes; 99999999999 is beyond an int32 and stops at INT32_MAX.
  const Row rows[] = {
      {"", 1, kAliveNormal, 0},
      {"15", 1, kAliveMaintenance, 15},
      {"15 minutes\n", 1, kAliveMaintenance, 15},
      {"x", 1, kAliveStop, 0},
      {"X\n", 1, kAliveStop, 0},
      {"R", 1, kAliveReboot, 0},
      {"reboot now", 1, kAliveReboot, 0},
      {"\n", 0, kAliveNormal, 0},
      {"\nmore", 1, kAliveMaintenance, 0},
      {"99999999999", 1, kAliveMaintenance, INT32_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    AliveResult result;
    EXPECT_EQ(ParseAliveReply(row.body.size(), row.body.data(), &result), row.result);
    EXPECT_EQ(result.kind, row.kind);
    EXPECT_EQ(result.minutes, row.minutes);
  }
}

TEST(PictureTypeTest, FirstBytes) {
  testsupport::TempDir dir;
  struct Row {
    const char* what;
    std::string bytes;
    int32_t type;
  };
  // Rows with zero bytes inside pass their length, because a std::string built from the bare
  // literal would end at the first zero. "GIF87a\x01" carries a whole GIF mark and is still
  // unknown: 7 bytes are too few, whereas 8 are enough for PNG.
  const Row rows[] = {
      {"JPEG", "\xFF\xD8\xFF\xE0" + std::string(12, '\0'), kPictureJpeg},
      {"GIF87a", std::string("GIF87a\x01\x00\x01\x00", 10), kPictureGif},
      {"GIF89a", std::string("GIF89a\x01\x00\x01\x00", 10), kPictureGif},
      {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), kPicturePng},
      {"8 bytes of a PNG signature", std::string("\x89PNG\r\n\x1a\n", 8), kPicturePng},
      {"7 bytes", "GIF87a\x01", kPictureUnknown},
      {"text", "hello world!", kPictureUnknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path file = dir.path() / "picture";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before GetPictureType opens it. Each row overwrites the file of the row before.
    std::ofstream(file, std::ios::binary) << row.bytes;
    EXPECT_EQ(GetPictureType(file.c_str(), row.bytes.size()), row.type);
  }
  EXPECT_EQ(GetPictureType((dir.path() / "missing").c_str(), 100), kPictureUnknown);
}

// The expected value comes from hashing the whole buffer in one call, independently of how Md5File
// reads. Both sides share BytesToHex, so a mistake in the hex form would not show in this
// comparison.
std::string Md5Text(std::span<const uint8_t> data) {
  const std::optional<plat::Md5Digest> digest = plat::Md5(data);
  uint8_t bytes[kMd5Size];
  std::memcpy(bytes, digest->data(), kMd5Size);
  char text[kMd5TextSize];
  BytesToHex(bytes, text);
  return text;
}

TEST(Md5Test, FilesAroundTheBlockSize) {
  testsupport::TempDir dir;
  for (const size_t size : {size_t{0}, size_t{1} << 20, (size_t{1} << 20) + 1, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size);
    // With i * 7 alone the bytes would repeat every 256, and each MiB would equal the next. The i
    // / 251 term prevents that: byte 0 is 0, but byte 1048576 is 81, so a piece that is skipped or
    // read twice changes the digest.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::filesystem::path file = dir.path() / "data";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    uint8_t digest[kMd5Size];
    ASSERT_EQ(Md5File(file, digest), 1);
    char text[kMd5TextSize];
    BytesToHex(digest, text);
    EXPECT_EQ(text, Md5Text(bytes));
  }
  uint8_t digest[kMd5Size];
  EXPECT_EQ(Md5File(dir.path() / "missing", digest), 0);
  EXPECT_EQ(Md5File(dir.path(), digest), 0) << "a folder";
  char text[kMd5TextSize];
  ASSERT_EQ(MakeMd5Text("abc", 3, text), 1);
  // A fixed digest of "abc" pins the text form, lowercase hex with the terminator, without help
  // from Md5Text.
  EXPECT_STREQ(text, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(SafeNameTest, NamesThatStayInTheirFolder) {
  // Dots are refused only when they are the whole name, "." or ".."; inside a longer name they
  // pass, as do bytes above 0x7F.
  for (const char* name : {"news.png", "a b.gif", "..png", "x..y", "\xE3\x81\x82.jpg"}) {
    EXPECT_TRUE(IsSafeFileName(name)) << name;
  }
  // The name with 0x7F is written as two literals because "b" is a hex digit and would otherwise
  // be read as part of the escape.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb",
                           "a\x7f"
                           "b"}) {
    EXPECT_FALSE(IsSafeFileName(name)) << name;
  }
  // The explicit length keeps the zero byte in the view; from a plain literal the name would end
  // at "a".
  EXPECT_FALSE(IsSafeFileName(std::string_view("a\0b", 3)));
}

// The machine's figures from a /proc of the test's making.
TEST(MemoryStatusTest, FiguresSaturateAndMissingProcessesReadZero) {
  testsupport::TempDir proc;
  const auto write = [&](const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  write(proc.path() / "meminfo", "MemTotal:        8388608 kB\nMemFree:  12 kB\n");
  write(proc.path() / "1" / "status", "Name:\tinit\nVmRSS:\t  100 kB\nRssAnon:\t 40 kB\nVmSwap:\t 2 kB\n");
  write(proc.path() / "42" / "status", "Name:\tgame\nVmRSS:\t 8388608 kB\nRssAnon:\t 1000 kB\n");
  write(proc.path() / "self" / "status", "Name:\tnot a process number\n");
  MemoryFigures figures;
  ASSERT_EQ(GetMemoryStatus(&figures, 1, 42, proc.path().c_str()), 1);
  // Folders 1 and 42 count; "self" has a status file too but is not a number.
  EXPECT_EQ(figures.processCount, 2);
  EXPECT_EQ(figures.totalPhysicalKiB, 8388608u) << "8 GiB";
  EXPECT_EQ(figures.serviceWorkingSetBytes, 100u * 1024);
  // The pagefile figure is RssAnon plus VmSwap: 40 + 2 = 42 kB. The game's status has no VmSwap
  // line, which adds nothing to its 1000 kB.
  EXPECT_EQ(figures.servicePagefileBytes, 42u * 1024);
  // 8388608 kB is 2^33 bytes, which cut to 32 bits would read as 0.
  EXPECT_EQ(figures.gameWorkingSetBytes, UINT32_MAX) << "8 GiB of working set saturates";
  EXPECT_EQ(figures.gamePagefileBytes, 1000u * 1024);

  MemoryFigures noGame;
  // Process number 0 stands for no game: the call still succeeds and the game's figures are 0.
  // Only an unreadable proc folder, below, makes it fail.
  ASSERT_EQ(GetMemoryStatus(&noGame, 1, 0, proc.path().c_str()), 1);
  EXPECT_EQ(noGame.gameWorkingSetBytes, 0u);
  EXPECT_EQ(noGame.gamePagefileBytes, 0u);
  EXPECT_EQ(GetMemoryStatus(&noGame, 1, 0, (proc.path() / "missing").c_str()), 0);
}

TEST(TransactionIdTest, MacAndTickCount) {
  testsupport::ConfigScope scope;
  GetServiceConfig().LogLevel = 0;
  GetRemoteServerConfig().adapter = "lo";
  char trid[kMd5TextSize];
  ASSERT_EQ(MakeTrid(trid, 0x1234), 1);
  char expected[kMd5TextSize];
  // The hashed text is 12 hex digits of the MAC followed by the tick count in hex, so 0x1234
  // appears as "1234".
  MakeMd5Text("0000000000001234", 16, expected);  // the loopback's MAC is all zeros
  EXPECT_STREQ(trid, expected);
  GetRemoteServerConfig().adapter = "no-such-if0";
  EXPECT_EQ(MakeTrid(trid, 1), 0);
}

}  // namespace
