// Daily log files of the service, one channel per `CLogFile` object.
//
// A channel's files are named <prefix>YYYYMMDD.log, the date being the local date of
// the write; the prefix is the configured `LogPath`, a backslash and the channel name
// ("system", "pipe", "access"), mapped to a local path when the file is opened. Each
// entry opens the file, appends and closes it again, so files can be moved or deleted
// while the service runs. Files are created with mode 0640.
//
// Thread use: any thread may write to any channel. One process-wide lock serialises
// every write of every channel: the time is read, the day rolled and the entry
// appended under it, so entries of threads sharing a channel land in the file of their
// own time stamp and in time order, and two channels writing the same day's file (two
// access channels of requests on different threads) both keep their entries.
//
// A write that fails (full disk, a log folder that cannot be written) loses that entry;
// the first such failure is reported in the event log with the path and the error, and
// the next one only after a write has succeeded again, so a lasting fault is neither
// silent nor a flood.
//
// Callers test `ServiceConfig::LogLevel` before writing; a channel itself never does.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/time.h"

inline constexpr int kLogPrefixSize = 261;

// Channel names.
inline constexpr const char* kSystemLogChannel = "system";
inline constexpr const char* kPipeLogChannel = "pipe";
inline constexpr const char* kAccessLogChannel = "access";

class CLogFile {
 public:
  // Where a channel reads the local time; tests replace it to cross midnight.
  using Clock = plat::LocalTime (*)();

  CLogFile() = default;
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Sets the prefix (at most 260 characters), the ".log" extension and today's date.
  // 0 when the prefix is missing, empty or too long; the channel then writes nothing.
  int Init(const char* prefix);
  // Init with the prefix "<LogPath>\<channelName>" of the service configuration.
  int InitChannel(const char* channelName);

  // One entry: an optional "YYYY/MM/DD hh:mm:ss" line (timeStamp 1), the formatted
  // text and a line end.
  [[gnu::format(printf, 3, 4)]] void Write(int timeStamp, const char* format, ...);
  // As Write, with a "file: <name>    line: <n>" line after the time stamp; the name
  // is the part of the source path after its last separator.
  [[gnu::format(printf, 5, 6)]] void WriteWithSource(int timeStamp, const char* sourcePath, int line,
                                                     const char* format, ...);
  // The bytes as they are, then a line end. Nothing when data is null or length 0.
  void Dump(const void* data, size_t length);
  void WriteSeparator();
  void WriteBlankLine();

  void SetClock(Clock clock) { m_clock = clock; }
  bool IsOpen() const { return m_prefix[0] != '\0'; }
  // The file name that a write made now would use (for tests and diagnostics);
  // empty when the channel is not open.
  void CurrentFileName(char* out, size_t outSize);

 private:
  // Moves the stored date to today when the day changed and builds the file name.
  std::string RollDate(const plat::LocalTime& now);
  // Appends one entry to the day's file under the process lock: the optional time stamp
  // and source lines, `body` as it is, and a line end when `lineEnd`.
  void Append(int timeStamp, const char* sourcePath, int line, std::string_view body, bool lineEnd);
  void WriteEntry(int timeStamp, const char* sourcePath, int line, const char* format, va_list args);

  char m_prefix[kLogPrefixSize] = {};
  char m_extension[kLogPrefixSize] = {};
  int32_t m_dated = 0;
  plat::LocalTime m_date{};
  Clock m_clock = &plat::GetLocalTime;
};

// Text that came from outside (a client's version, a path or URL it sent), as a log
// line may carry it: printable ASCII as it is, every other byte as \xNN, so that no
// line end or control byte of theirs forges or hides an entry.
std::string LogSafeText(std::string_view text);

// The process-wide "system" channel, opened by the core's start-up and used by every
// part of the service.
CLogFile& GetSystemLog();
