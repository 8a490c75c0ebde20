// Reads one HTTP/1.1 answer off a byte stream, for the HTTP layer (http.cpp) alone:
// the status line and header lines up to the final header block, then the body by
// the framing that block gives it.
//
// What a server may send and what becomes of it:
//   - interim answers (1xx) are read and dropped; they count against the same
//     deadline as the final header block, so a flood of them ends at the time-out;
//   - header lines may end in CRLF or a bare LF; the block handed on always has
//     CRLF line ends; a line without a colon stays in it and is simply not a field;
//   - a header block (or one line) beyond kMaxHeaderBlock is refused whatever its
//     shape, with kErrorHeaderSizeOverflow;
//   - the body's length follows the usual order: no body after 204 or 304, then
//     Transfer-Encoding (chunked, or up to the close for any other coding, with
//     Content-Length ignored), then Content-Length, else up to the close. A body cut
//     short of its framing is kErrorConnectionError; a framing that cannot be read
//     (a bad chunk size, Content-Length values that disagree) is
//     kErrorInvalidServerResponse.
//
// The body comes out in pieces of kBodyPiece bytes (the last one shorter), whatever
// sizes the bytes arrived in: a piece is the unit that each read deadline covers and
// that the client keeps or drops whole.
//
// Thread use: one reader per exchange, on the thread that runs the exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::http::detail {

inline constexpr size_t kMaxHeaderBlock = 64 * 1024;
inline constexpr size_t kBodyPiece = 16 * 1024;

// Where the answer's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes, waiting no later than `deadlineMs`. 0 with *got > 0:
  // bytes read; 0 with *got == 0: the peer closed; else a platform error number
  // (kErrorTimeout once the deadline has passed, even when bytes are waiting).
  virtual uint32_t Read(char* buffer, size_t size, size_t* got, int64_t deadlineMs) = 0;
};

// Bytes held in memory, handed out at most `step` at a time (tests read an answer
// split at every byte with a step of 1). Deadlines do not apply.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data, size_t step = SIZE_MAX) : m_data(data), m_step(step) {}
  uint32_t Read(char* buffer, size_t size, size_t* got, int64_t deadlineMs) override;

 private:
  std::string_view m_data;
  size_t m_step;
};

class AnswerReader {
 public:
  explicit AnswerReader(ByteSource& source) : m_source(source) {}
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Reads up to the end of the final header block, all of it by `deadlineMs`. 0 or a
  // platform error number.
  uint32_t ReadHead(int64_t deadlineMs);
  // The final header block: status line, header lines and the empty line, each
  // ending in CRLF.
  const std::string& Headers() const { return m_headers; }
  int Status() const { return m_status; }

  // The next piece of the body into `piece`: kBodyPiece bytes, or what remains of the
  // body; empty once the body has ended. The whole piece must arrive by `deadlineMs`.
  uint32_t ReadPiece(std::string* piece, int64_t deadlineMs);

 private:
  enum class Framing { None, Length, Chunked, UntilClose };
  enum class Chunk { Size, Data, DataEnd, Trailers };

  uint32_t Fill(int64_t deadlineMs);
  uint32_t ReadLine(std::string* line, size_t limit, uint32_t closedError, int64_t deadlineMs);
  uint32_t ReadBlock(int64_t deadlineMs);
  uint32_t ChooseFraming();
  uint32_t TakeBytes(std::string* piece, int64_t deadlineMs);
  uint32_t NextChunk(int64_t deadlineMs);

  ByteSource& m_source;
  std::string m_in;  // bytes received and not yet used, from m_at
  size_t m_at = 0;
  bool m_closed = false;  // the peer closed: m_in holds all there will be
  std::string m_headers;
  int m_status = 0;
  Framing m_framing = Framing::None;
  Chunk m_chunk = Chunk::Size;
  uint64_t m_left = 0;  // bytes left of the body (Length), of the chunk (Data) or of
                        // what the trailer lines may take (Trailers)
};

}  // namespace plat::http::detail
