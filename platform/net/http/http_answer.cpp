// Reading one HTTP/1.1 answer (see http_answer.h).
//
// Index:
//   Byte sources
//   Lines and header blocks
//   Body framing
//   Body pieces and chunks
#include "platform/net/http/http_answer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/net/http/http.h"

namespace plat::http::detail {

namespace {

// A chunk-size line holds a hexadecimal size and perhaps extensions; far less than this.
constexpr size_t kMaxChunkLine = 4096;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "HTTP/1.x NNN" with an optional reason: the status, or -1.
int ParseStatusLine(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(line[7])) ||
      line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
    return -1;
  }
  int status = 0;
  const auto [end, ec] = std::from_chars(line.data() + 9, line.data() + 12, status);
  if (ec != std::errc{} || end != line.data() + 12 || status < 100) return -1;
  return status;
}

// Calls `field(name, value)` for every header line of a block that has a colon.
template <typename Field>
void ForEachField(std::string_view block, Field field) {
  size_t start = block.find("\r\n");
  while (start != std::string_view::npos && start + 2 < block.size()) {
    start += 2;
    const size_t end = block.find("\r\n", start);
    const std::string_view line = block.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) field(line.substr(0, colon), Trim(line.substr(colon + 1)));
    start = end;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Byte sources
// ---------------------------------------------------------------------------------

uint32_t MemorySource::Read(char* buffer, size_t size, size_t* got, int64_t) {
  const size_t n = std::min({size, m_step, m_data.size()});
  std::memcpy(buffer, m_data.data(), n);
  m_data.remove_prefix(n);
  *got = n;
  return 0;
}

// ---------------------------------------------------------------------------------
// Lines and header blocks
// ---------------------------------------------------------------------------------

uint32_t AnswerReader::Fill(int64_t deadlineMs) {
  m_in.erase(0, m_at);
  m_at = 0;
  char buffer[kBodyPiece];
  size_t got = 0;
  if (const uint32_t error = m_source.Read(buffer, sizeof(buffer), &got, deadlineMs); error != 0) return error;
  if (got == 0) {
    m_closed = true;
  } else {
    m_in.append(buffer, got);
  }
  return 0;
}

// One line without its line end (LF, or CRLF). A line longer than `limit` is
// kErrorHeaderSizeOverflow; the connection closing first is `closedError`.
uint32_t AnswerReader::ReadLine(std::string* line, size_t limit, uint32_t closedError, int64_t deadlineMs) {
  size_t scanned = 0;  // bytes from m_at known to hold no line feed
  for (;;) {
    const size_t lf = m_in.find('\n', m_at + scanned);
    if (lf != std::string::npos) {
      size_t end = lf;
      if (end > m_at && m_in[end - 1] == '\r') --end;
      if (end - m_at > limit) return kErrorHeaderSizeOverflow;
      line->assign(m_in, m_at, end - m_at);
      m_at = lf + 1;
      return 0;
    }
    scanned = m_in.size() - m_at;
    if (scanned > limit + 1) return kErrorHeaderSizeOverflow;  // + 1: a CR may wait for its LF
    if (m_closed) return closedError;
    if (const uint32_t error = Fill(deadlineMs); error != 0) return error;
  }
}

// One header block, final or interim, into m_status and m_headers.
uint32_t AnswerReader::ReadBlock(int64_t deadlineMs) {
  std::string line;
  if (const uint32_t error = ReadLine(&line, kMaxHeaderBlock - 2, kErrorInvalidServerResponse, deadlineMs); error != 0) {
    return error;
  }
  const int status = ParseStatusLine(line);
  if (status < 0) return kErrorInvalidServerResponse;
  std::string block = line + "\r\n";
  do {
    if (block.size() + 2 > kMaxHeaderBlock) return kErrorHeaderSizeOverflow;
    const size_t limit = kMaxHeaderBlock - block.size() - 2;
    if (const uint32_t error = ReadLine(&line, limit, kErrorInvalidServerResponse, deadlineMs); error != 0) {
      return error;
    }
    block.append(line).append("\r\n");
  } while (!line.empty());
  m_status = status;
  m_headers = std::move(block);
  return 0;
}

uint32_t AnswerReader::ReadHead(int64_t deadlineMs) {
  do {
    if (const uint32_t error = ReadBlock(deadlineMs); error != 0) return error;
  } while (m_status < 200);  // an interim answer: the real one follows
  return ChooseFraming();
}

// ---------------------------------------------------------------------------------
// Body framing
// ---------------------------------------------------------------------------------

uint32_t AnswerReader::ChooseFraming() {
  m_framing = Framing::None;
  if (m_status == 204 || m_status == 304) return 0;

  bool coded = false;
  bool chunked = false;
  ForEachField(m_headers, [&](std::string_view name, std::string_view value) {
    if (!EqualsNoCase(name, "Transfer-Encoding")) return;
    coded = true;
    const size_t comma = value.rfind(',');
    chunked = EqualsNoCase(Trim(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
  });
  if (coded) {
    // The coding decides the length; a Content-Length beside it means nothing.
    m_framing = chunked ? Framing::Chunked : Framing::UntilClose;
    m_chunk = Chunk::Size;
    return 0;
  }

  bool hasLength = false;
  bool sound = true;
  uint64_t length = 0;
  ForEachField(m_headers, [&](std::string_view name, std::string_view value) {
    if (!EqualsNoCase(name, "Content-Length")) return;
    // A list ("5, 5") or repeated lines are fine while they all agree.
    for (size_t start = 0; start <= value.size();) {
      const size_t comma = std::min(value.find(',', start), value.size());
      const std::string_view item = Trim(value.substr(start, comma - start));
      uint64_t number = 0;
      const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), number);
      if (item.empty() || ec != std::errc{} || end != item.data() + item.size() || (hasLength && number != length)) {
        sound = false;
      }
      hasLength = true;
      length = number;
      start = comma + 1;
    }
  });
  if (!sound) return kErrorInvalidServerResponse;
  m_framing = hasLength ? Framing::Length : Framing::UntilClose;
  m_left = length;
  return 0;
}

// ---------------------------------------------------------------------------------
// Body pieces and chunks
// ---------------------------------------------------------------------------------

uint32_t AnswerReader::ReadPiece(std::string* piece, int64_t deadlineMs) {
  piece->clear();
  while (piece->size() < kBodyPiece && m_framing != Framing::None) {
    uint32_t error = 0;
    if (m_framing == Framing::Chunked && (m_chunk != Chunk::Data || m_left == 0)) {
      error = NextChunk(deadlineMs);
    } else if (m_framing == Framing::Length && m_left == 0) {
      m_framing = Framing::None;
    } else {
      error = TakeBytes(piece, deadlineMs);
    }
    if (error != 0) return error;
  }
  return 0;
}

// Moves body bytes that have arrived into the piece, or waits for more.
uint32_t AnswerReader::TakeBytes(std::string* piece, int64_t deadlineMs) {
  const size_t waiting = m_in.size() - m_at;
  if (waiting == 0) {
    if (!m_closed) return Fill(deadlineMs);
    if (m_framing != Framing::UntilClose) return kErrorConnectionError;  // cut short
    m_framing = Framing::None;
    return 0;
  }
  size_t take = std::min(waiting, kBodyPiece - piece->size());
  if (m_framing != Framing::UntilClose) {
    take = static_cast<size_t>(std::min<uint64_t>(take, m_left));
    m_left -= take;
  }
  piece->append(m_in, m_at, take);
  m_at += take;
  return 0;
}

// Steps over the framing between two chunks' data: the line end after the data, the
// next size line, and after the last chunk the trailer lines.
uint32_t AnswerReader::NextChunk(int64_t deadlineMs) {
  std::string line;
  const auto readLine = [&](size_t limit) {
    const uint32_t error = ReadLine(&line, limit, kErrorConnectionError, deadlineMs);
    return error == kErrorHeaderSizeOverflow ? kErrorInvalidServerResponse : error;
  };
  switch (m_chunk) {
    case Chunk::Data: m_chunk = Chunk::DataEnd; return 0;
    case Chunk::DataEnd:
      if (const uint32_t error = readLine(0); error != 0) return error;  // nothing but the line end
      m_chunk = Chunk::Size;
      return 0;
    case Chunk::Size: {
      if (const uint32_t error = readLine(kMaxChunkLine); error != 0) return error;
      const std::string_view size = Trim(std::string_view(line).substr(0, line.find(';')));
      const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), m_left, 16);
      if (size.empty() || ec != std::errc{} || end != size.data() + size.size()) return kErrorInvalidServerResponse;
      m_chunk = m_left == 0 ? Chunk::Trailers : Chunk::Data;
      m_left = m_left == 0 ? kMaxHeaderBlock : m_left;  // the trailers' allowance
      return 0;
    }
    case Chunk::Trailers:
      if (const uint32_t error = readLine(m_left); error != 0) return error;
      m_left -= std::min<uint64_t>(m_left, line.size() + 2);
      if (line.empty()) m_framing = Framing::None;
      return 0;
  }
  return kErrorInternal;
}

}  // namespace plat::http::detail
