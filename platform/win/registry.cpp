// The registry substitute: registry.ini under the data root, shared by the game and
// the service. Readers hold a shared flock on the lock file, writers an exclusive one
// for the whole read-modify-write, and the file is replaced by rename so a reader never
// sees half a file. Lines the parser does not understand are kept verbatim on rewrite,
// so a hand edit gone wrong loses nothing; they read as absent values.
#include "platform/win/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"
#include "platform/win/paths.h"

namespace fs = std::filesystem;

namespace plat::registry {
namespace {

// ---------------------------------------------------------------------------------
// Document model
// ---------------------------------------------------------------------------------

enum class Type { None, Dword, String };

struct Line {
  std::string raw;   // the line as written (rebuilt when the value changes)
  std::string name;  // value name; empty for comments and malformed lines
  Type type = Type::None;
  uint32_t dword = 0;
  std::string text;
};

struct Section {
  std::string key;  // as first written; compared without case
  std::vector<Line> lines;
};

struct Document {
  std::vector<Line> preamble;  // lines before the first section
  std::vector<Section> sections;
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "SOFTWARE\VELDOR\Quorelink", "\SOFTWARE\veldor\Quorelink\" and forward slashes are one key.
std::string NormalizeKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

bool ParseDword(std::string_view s, uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

// Parses "name=dword:0000000a" or "name=sz:text" into `line`; false when malformed.
bool ParseValueLine(const std::string& raw, Line& line) {
  const size_t eq = raw.find('=');
  if (eq == std::string::npos) return false;
  line.name = Trim(std::string_view(raw).substr(0, eq));
  if (line.name.empty()) return false;
  const std::string_view rest = std::string_view(raw).substr(eq + 1);
  if (rest.rfind("dword:", 0) == 0) {
    line.type = Type::Dword;
    return ParseDword(Trim(rest.substr(6)), line.dword);
  }
  if (rest.rfind("sz:", 0) == 0) {
    // Taken as it stands: Windows paths such as D:\news are the common value, so
    // backslashes are never escapes.
    line.type = Type::String;
    std::string_view text = rest.substr(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line.text = std::string(text);
    return true;
  }
  return false;
}

Document Parse(const std::string& content, const fs::path& path) {
  Document doc;
  std::vector<Line>* current = &doc.preamble;
  std::istringstream in(content);
  std::string raw;
  int lineNumber = 0;
  while (std::getline(in, raw)) {
    ++lineNumber;
    Line line;
    line.raw = raw;
    const std::string trimmed = Trim(raw);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
      current->push_back(std::move(line));
      continue;
    }
    if (trimmed.front() == '[' && trimmed.back() == ']' && trimmed.size() > 2) {
      doc.sections.push_back({NormalizeKey(trimmed.substr(1, trimmed.size() - 2)), {}});
      current = &doc.sections.back().lines;
      continue;
    }
    if (current == &doc.preamble || !ParseValueLine(raw, line)) {
      std::fprintf(stderr, "registry: %s:%d: ignored a line that is not a value\n", path.c_str(), lineNumber);
      line = Line{};
      line.raw = raw;
    }
    current->push_back(std::move(line));
  }
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out;
  for (const Line& l : doc.preamble) out += l.raw + "\n";
  for (const Section& s : doc.sections) {
    out += "[" + s.key + "]\n";
    for (const Line& l : s.lines) out += l.raw + "\n";
  }
  return out;
}

Section* FindSection(Document& doc, std::string_view key) {
  const std::string k = NormalizeKey(key);
  for (Section& s : doc.sections) {
    if (SameName(s.key, k)) return &s;
  }
  return nullptr;
}

Line* FindValue(Section* section, std::string_view name) {
  if (section == nullptr) return nullptr;
  // The last of duplicate lines wins, as an INI reader a person would expect.
  Line* found = nullptr;
  for (Line& l : section->lines) {
    if (!l.name.empty() && SameName(l.name, name)) found = &l;
  }
  return found;
}

// ---------------------------------------------------------------------------------
// File access under the lock
// ---------------------------------------------------------------------------------

class FileLock {
 public:
  FileLock(const fs::path& lockPath, int operation) {
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) == -1) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

fs::path LockPath() { return DataRoot() / "registry.ini.lock"; }

// registry.ini is a few kilobytes; anything near this is not ours to rewrite.
constexpr uint64_t kMaxFileBytes = 16u << 20;

// The file's content, or nothing (with a diagnostic) when it exists but cannot be read
// whole: permissions, an I/O error, a directory or FIFO in its place, a loop of links.
// An absent file is empty content.
std::optional<std::string> ReadContent(const fs::path& path) {
  std::vector<uint8_t> bytes;
  const FileRead read = ReadRegularFile(path, kMaxFileBytes, &bytes);
  if (read.status == ReadStatus::kMissing) return std::string();
  if (read.status != ReadStatus::kOk || read.fileSize > kMaxFileBytes) {
    std::fprintf(stderr, "registry: %s\n",
                 read.status == ReadStatus::kOk ? (path.string() + " is too large").c_str()
                                                : DescribeRead(path, read).c_str());
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

// Reads see an unreadable file as empty: every value takes its caller's default.
Document Load() {
  const fs::path path = FilePath();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  FileLock lock(LockPath(), LOCK_SH);
  const std::optional<std::string> content = ReadContent(path);
  return content ? Parse(*content, path) : Document{};
}

// Re-reads the file under the exclusive lock, applies `change` and writes it back. A
// file that exists but cannot be read is never replaced: the values it holds would be
// lost.
template <typename Change>
bool Modify(Change change) {
  const fs::path path = FilePath();
  if (!EnsureDirectory(path.parent_path())) return false;
  FileLock lock(LockPath(), LOCK_EX);
  if (!lock.Held()) return false;
  const std::optional<std::string> content = ReadContent(path);
  if (!content) {
    std::fprintf(stderr, "registry: %s left as it is; the value was not written\n", path.c_str());
    return false;
  }
  Document doc = Parse(*content, path);
  if (!change(doc)) return true;  // nothing to change
  // One temporary name: writers hold the exclusive lock, and a writer killed half-way
  // leaves a single file that the next write reuses.
  const std::string text = Serialize(doc);
  std::string error;
  if (!ReplaceFileDurably(path, path.string() + ".tmp",
                          std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error)) {
    std::fprintf(stderr, "registry: %s; the value was not written\n", error.c_str());
    return false;
  }
  return true;
}

bool SetValue(std::string_view key, std::string_view name, Line value) {
  if (NormalizeKey(key).empty() || name.empty() || name.find_first_of("=\n\r[") != std::string_view::npos) return false;
  return Modify([&](Document& doc) {
    Section* section = FindSection(doc, key);
    if (section == nullptr) {
      doc.sections.push_back({NormalizeKey(key), {}});
      section = &doc.sections.back();
    }
    Line* line = FindValue(section, name);
    if (line == nullptr) {
      section->lines.push_back({});
      line = &section->lines.back();
      line->name = std::string(name);
    }
    line->type = value.type;
    line->dword = value.dword;
    line->text = value.text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", value.dword);
    line->raw = line->name + "=" + (value.type == Type::Dword ? "dword:" + std::string(hex) : "sz:" + value.text);
    return true;
  });
}

}  // namespace

fs::path FilePath() { return DataRoot() / "registry.ini"; }

std::optional<uint32_t> QueryDword(std::string_view key, std::string_view name) {
  Document doc = Load();
  const Line* line = FindValue(FindSection(doc, key), name);
  if (line == nullptr || line->type != Type::Dword) return std::nullopt;
  return line->dword;
}

std::optional<std::string> QueryString(std::string_view key, std::string_view name) {
  Document doc = Load();
  const Line* line = FindValue(FindSection(doc, key), name);
  if (line == nullptr || line->type != Type::String) return std::nullopt;
  return line->text;
}

uint32_t ReadDword(std::string_view key, std::string_view name, uint32_t defaultValue) {
  return QueryDword(key, name).value_or(defaultValue);
}

std::string ReadString(std::string_view key, std::string_view name, std::string_view defaultValue) {
  return QueryString(key, name).value_or(std::string(defaultValue));
}

bool WriteDword(std::string_view key, std::string_view name, uint32_t value) {
  Line l;
  l.type = Type::Dword;
  l.dword = value;
  return SetValue(key, name, std::move(l));
}

bool WriteString(std::string_view key, std::string_view name, std::string_view value) {
  // One value per line: a line break would split the value (and could forge another).
  if (value.find_first_of("\n\r") != std::string_view::npos) return false;
  Line l;
  l.type = Type::String;
  l.text = std::string(value);
  return SetValue(key, name, std::move(l));
}

bool DeleteValue(std::string_view key, std::string_view name) {
  return Modify([&](Document& doc) {
    Section* section = FindSection(doc, key);
    if (section == nullptr) return false;
    const size_t before = section->lines.size();
    std::erase_if(section->lines, [&](const Line& l) { return !l.name.empty() && SameName(l.name, name); });
    return section->lines.size() != before;
  });
}

}  // namespace plat::registry
