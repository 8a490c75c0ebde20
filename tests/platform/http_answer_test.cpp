// Reading an HTTP answer from bytes in memory: the header block as the client gets it,
// the body by its framing, and the failures of each. Every answer is read twice, whole
// and split at every byte, and must come out the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/http/http.h"
#include "platform/net/http/http_answer.h"

namespace {

using plat::http::detail::AnswerReader;
using plat::http::detail::kBodyPiece;
using plat::http::detail::kMaxHeaderBlock;
using plat::http::detail::MemorySource;

// On a head failure only headError is set and the rest keeps its defaults. Otherwise pieces holds
// the size of each non-empty piece in order, so its sum is body.size().
struct Read {
  uint32_t headError = 0;
  int status = 0;
  std::string headers;
  uint32_t bodyError = 0;
  std::string body;
  std::vector<size_t> pieces;
};

// Reads one answer to its end, with step handed to MemorySource to set how the bytes are dealt
// out. The body is read only after a good head, since its framing depends on the header block.
Read ReadAnswer(const std::string& bytes, size_t step) {
  MemorySource source(bytes, step);
  AnswerReader reader(source);
  Read read;
  read.headError = reader.ReadHead(INT64_MAX);
  if (read.headError != 0) return read;
  read.status = reader.Status();
  read.headers = reader.Headers();
  std::string piece;
  // Two things end the loop: an error, or success with an empty piece, which marks the end of the
  // body. Whatever piece holds beside an error is not added to the body.
  while ((read.bodyError = reader.ReadPiece(&piece, INT64_MAX)) == 0 && !piece.empty()) {
    read.body += piece;
    read.pieces.push_back(piece.size());
  }
  return read;
}

// `count` header lines of `length` characters each.
std::string Fields(int count, size_t length) {
  // The length counts the value alone. With 8000, the first line is "X-0: " (5) plus 8000 plus
  // CRLF (2), or 8007 bytes, so nine such lines make 72063 bytes: past 64 KiB, though no single
  // line comes near it.
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(length, 'y') + "\r\n";
  return lines;
}

// An end inside the header block counts as kInvalid; kCut is for a body that stops before its
// length or its last chunk.
constexpr uint32_t kInvalid = plat::http::kErrorInvalidServerResponse;
constexpr uint32_t kCut = plat::http::kErrorConnectionError;
constexpr uint32_t kOverflow = plat::http::kErrorHeaderSizeOverflow;

// The rows fix the order in which framing is chosen: a 204 or 304 ends at its header block, then
// Transfer-Encoding outranks Content-Length, and without either the body runs to the close. Bytes
// after a framed body stay out of it. In the chunked row "3;ext=1" takes 3 bytes and "A" takes
// ten, which gives the 13 characters expected.
TEST(HttpAnswerTest, HeaderBlockAndBodyByFraming) {
  const struct {
    const char* name;
    std::string bytes;
    int status;
    std::string headers;  // empty: not checked
    std::string body;
  } cases[] = {
      {"bare LF line ends come out as CRLF", "HTTP/1.1 200 OK\nA: b\r\n\nbody to the close", 200,
       "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "body to the close"},
      {"interim answers are dropped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA",
       200, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
      {"a line without a colon names nothing", "HTTP/1.0 200 OK\r\nno colon\r\nContent-Length: 1\r\n\r\nzz", 200,
       "HTTP/1.0 200 OK\r\nno colon\r\nContent-Length: 1\r\n\r\n", "z"},
      {"chunks with extensions and trailers, Content-Length ignored",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\nafter",
       200, "", "abc0123456789"},
      {"another coding reads to the close",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nabcdef", 200, "", "abcdef"},
      {"304 has no body whatever its length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", 304, "", ""},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nstray", 204, "", ""},
      {"lengths that agree", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\ncontent-length:3\r\n\r\nabcd", 200, "", "abc"},
      {"a status line without a reason", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", 404,
       "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + (step == 1 ? ", byte by byte" : ", whole"));
      const Read read = ReadAnswer(c.bytes, step);
      // Must stop here on failure, as the fields compared below would only hold their defaults.
      ASSERT_EQ(read.headError, 0u);
      EXPECT_EQ(read.status, c.status);
      if (!c.headers.empty()) {
        EXPECT_EQ(read.headers, c.headers);
      }
      // The end of the bytes is a normal end for the bodies read to the close, so it must not be
      // reported as a cut connection.
      EXPECT_EQ(read.bodyError, 0u);
      EXPECT_EQ(read.body, c.body);
    }
  }
}

// Each row fails in the head or in the body, not in both. The chunk size beyond 64 bits is 16 to
// the 16th, one more than a uint64_t holds: a sum that wrapped would give 0 and pass for the last
// chunk. In the row with too much chunk data, the "d" stands where the CRLF after three bytes
// belongs.
TEST(HttpAnswerTest, FailuresOfHeadAndBody) {
  const struct {
    const char* name;
    std::string bytes;
    uint32_t headError;
    uint32_t bodyError;
  } cases[] = {
      {"nothing at all", "", kInvalid, 0},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", kInvalid, 0},
      {"a two-digit status", "HTTP/1.1 20 OK\r\n\r\n", kInvalid, 0},
      {"the connection ends inside the header block", "HTTP/1.1 200 OK\r\nA: b\r\n", kInvalid, 0},
      {"a header block of 64 KiB", "HTTP/1.1 200 OK\r\n" + Fields(9, 8000) + "\r\n", kOverflow, 0},
      {"one line of 64 KiB, never ended", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHeaderBlock, 'y'), kOverflow, 0},
      {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", kInvalid, 0},
      {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", kInvalid, 0},
      {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, kCut},
      {"chunks without the last one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 0, kCut},
      {"a chunk size that is not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0,
       kInvalid},
      {"a chunk size beyond 64 bits",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nabc\r\n0\r\n\r\n", 0, kInvalid},
      {"chunk data longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n",
       0, kInvalid},
  };
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + (step == 1 ? ", byte by byte" : ", whole"));
      const Read read = ReadAnswer(c.bytes, step);
      EXPECT_EQ(read.headError, c.headError);
      // After a failed head the body was not read, so bodyError is just its default and says
      // nothing.
      if (c.headError == 0) {
        EXPECT_EQ(read.bodyError, c.bodyError);
      }
    }
  }
}

// The body comes in whole pieces whatever sizes the bytes arrive in: the client keeps
// or drops a piece whole, so its pieces must not depend on the network's timing.
TEST(HttpAnswerTest, BodyPiecesDoNotDependOnHowBytesArrive) {
  const std::string body(40000, 'q');
  std::string chunks;
  // 64 is hexadecimal for 100, so the body becomes 400 chunks, each much smaller than a piece: the
  // reader has to join chunks to fill one.
  for (size_t at = 0; at < body.size(); at += 100) chunks += "64\r\n" + body.substr(at, 100) + "\r\n";
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n",
      "HTTP/1.0 200 OK\r\n\r\n" + body,
  };
  // Two full pieces and the rest. This holds only while kBodyPiece lies between 13334 and 19999:
  // below that the rest would exceed a piece, and at 20000 it would be empty and not recorded.
  const std::vector<size_t> expected = {kBodyPiece, kBodyPiece, 40000 - 2 * kBodyPiece};
  for (const std::string& answer : answers) {
    for (size_t step : {size_t{1}, size_t{1000}, SIZE_MAX}) {
      const Read read = ReadAnswer(answer, step);
      // A failed head would also leave bodyError at 0, but then the empty body fails the next
      // check.
      ASSERT_EQ(read.bodyError, 0u);
      EXPECT_EQ(read.body, body);
      EXPECT_EQ(read.pieces, expected) << "step " << step;
    }
  }
}

}  // namespace
