// Daily log channels: file naming, entry layout and the one lock that every channel
// shares (see log_file.h).
#include "service/src/log_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/service/log_append.h"
#include "platform/service/service.h"
#include "platform/win/paths.h"
#include "service/src/service_config.h"

namespace {

// Every write of every channel goes through this lock. Two channels may name the
// same day's file; with the lock, neither loses its entry.
std::mutex g_LogWriteLock;
// A failed write has been reported and no write has succeeded since (under the lock).
bool g_WriteFailureReported = false;

constexpr char kSeparator[] = "//**************************************\r\n";
constexpr char kLineEnd[] = "\r\n";

const char* AfterLastSeparator(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

// Appends printf-style text to `out`; the text is measured first so that it is built
// in a block of exactly its length.
void AppendFormatted(std::string& out, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, args);
  out.resize(start + static_cast<size_t>(length));
}

void AppendPrintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendPrintf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(out, format, args);
  va_end(args);
}

}  // namespace

std::string LogSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      AppendPrintf(out, "\\x%02X", byte);
    }
  }
  return out;
}

CLogFile& GetSystemLog() {
  static CLogFile systemLog;
  return systemLog;
}

int CLogFile::Init(const char* prefix) {
  std::lock_guard lock(g_LogWriteLock);
  m_prefix[0] = '\0';
  if (prefix == nullptr || prefix[0] == '\0' || std::strlen(prefix) >= sizeof(m_prefix)) return 0;
  std::snprintf(m_prefix, sizeof(m_prefix), "%s", prefix);
  std::snprintf(m_extension, sizeof(m_extension), ".%s", "log");
  m_dated = 1;
  m_date = m_clock();
  return 1;
}

int CLogFile::InitChannel(const char* channelName) {
  char prefix[kLogPrefixSize * 2];
  std::snprintf(prefix, sizeof(prefix), "%s\\%s", GetServiceConfig().LogPath, channelName);
  return Init(prefix);
}

// The name grows with its parts: a prefix and an extension of the longest allowed
// lengths never cut the date or the extension off.
std::string CLogFile::RollDate(const plat::LocalTime& now) {
  if (now.year != m_date.year || now.month != m_date.month || now.day != m_date.day) m_date = now;
  char date[3 * 12];
  std::snprintf(date, sizeof(date), "%04d%02d%02d", m_date.year, m_date.month, m_date.day);
  return std::string(m_prefix) + date + m_extension;
}

void CLogFile::CurrentFileName(char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = '\0';
  std::lock_guard lock(g_LogWriteLock);
  if (!IsOpen()) return;
  std::snprintf(out, outSize, "%s", plat::MapWindowsPath(RollDate(m_clock())).c_str());
}

void CLogFile::Append(int timeStamp, const char* sourcePath, int line, std::string_view body, bool lineEnd) {
  std::lock_guard lock(g_LogWriteLock);
  if (!IsOpen()) return;
  const plat::LocalTime now = m_clock();
  const std::string name = RollDate(now);
  std::string entry;
  if (timeStamp == 1) {
    AppendPrintf(entry, "%04d/%02d/%02d %02d:%02d:%02d\r\n", now.year, now.month, now.day, now.hour, now.minute,
                 now.second);
  }
  if (sourcePath != nullptr) {
    AppendPrintf(entry, "file: %s    line: %d\r\n", AfterLastSeparator(sourcePath), line);
  }
  entry.append(body);
  if (lineEnd) entry += kLineEnd;
  const std::filesystem::path file = plat::MapWindowsPath(name);
  const int error = plat::service::AppendToFile(file, entry.data(), entry.size());
  if (error == 0) {
    g_WriteFailureReported = false;
  } else if (!g_WriteFailureReported) {
    g_WriteFailureReported = true;
    const std::string text = "log file cannot be written: " + file.string() + ": " + std::strerror(error) +
                             "; log entries are lost until it can";
    plat::service::ReportEvent(text.c_str());
  }
}

void CLogFile::WriteEntry(int timeStamp, const char* sourcePath, int line, const char* format, va_list args) {
  if (!IsOpen() || format == nullptr) return;
  std::string body;
  AppendFormatted(body, format, args);
  Append(timeStamp, sourcePath, line, body, true);
}

void CLogFile::Write(int timeStamp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteEntry(timeStamp, nullptr, 0, format, args);
  va_end(args);
}

void CLogFile::WriteWithSource(int timeStamp, const char* sourcePath, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteEntry(timeStamp, sourcePath != nullptr ? sourcePath : "", line, format, args);
  va_end(args);
}

void CLogFile::Dump(const void* data, size_t length) {
  if (data == nullptr || length == 0 || !IsOpen()) return;
  Append(0, nullptr, 0, std::string_view(static_cast<const char*>(data), length), true);
}

void CLogFile::WriteSeparator() {
  if (IsOpen()) Append(0, nullptr, 0, kSeparator, false);
}

void CLogFile::WriteBlankLine() {
  if (IsOpen()) Append(0, nullptr, 0, "", true);
}
