// Parsing and validation of the wave bank and sound bank texts (see bank_format.h).
#include "platform/audio/bank_format.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace plat::audio {

namespace {

// Turns the text of a bank file into a list of wave names or cue specs, or into one error message.
// Both parsers pass their header and a lambda to the same line walker, which enforces the file and
// line limits, skips blanks and comments, and puts the line number before the lambda's reason. The
// first failure ends the walk; the output vector then still holds the entries of earlier lines, so
// it is meaningful only after a true result. No state outlives a call.
constexpr std::string_view kWaveHeader = "QUILLON WAVE BANK 1";
constexpr std::string_view kSoundHeader = "QUILLON SOUND BANK 1";
constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxWaveName = 128;
constexpr size_t kMaxCueName = 63;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Setting bit 0x20 folds the case: 'W' (0x57) becomes 'w' (0x77), while '.' (0x2E) already has
  // the bit. Some non-letters fold too, such as 0x0E to '.', so IsValidWaveName still has to check
  // each character afterwards.
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

// A trailing carriage return goes too, so a file with CRLF line ends still matches the header and
// parses.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits on blanks and tabs.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Walks the lines of a bank text after checking its size, characters and header, and
// hands each directive line (split into words) to `handle`.
template <typename Handler>
bool ForEachDirective(std::string_view text, std::string_view header, std::string* error, Handler handle) {
  if (text.size() > kMaxBankFileBytes) {
    *error = "file larger than 1 MiB";
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    *error = "file holds a zero byte";
    return false;
  }
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes the rest, so the last line needs no line
    // end. A final newline leaves the text empty and adds no extra line.
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;
    const auto fail = [&](std::string_view reason) {
      *error = "line " + std::to_string(lineNumber) + ": " + std::string(reason);
      return false;
    };
    // Measured before trimming, so outer blanks and a carriage return count towards the limit.
    if (raw.size() > kMaxLine) return fail("line longer than 1024 characters");
    const std::string_view line = Trim(raw);
    // This comes before the skip of blanks and comments, so nothing may precede the header, not
    // even an empty line.
    if (lineNumber == 1) {
      if (line != header) return fail("expected \"" + std::string(header) + "\"");
      continue;
    }
    // Only a '#' that starts the trimmed line makes a comment; after a directive it is one more
    // word, which fails that directive's checks.
    if (line.empty() || line.front() == '#') continue;
    std::string reason;
    if (!handle(Words(line), &reason)) return fail(reason);
  }
  if (lineNumber == 0) {
    *error = "empty file";
    return false;
  }
  return true;
}

// Splits at the first '*': "bgm/bar00.wav*48" gives the name and 48. A word without a star is all
// name and plays once.
bool ParsePart(std::string_view word, CuePart* part, std::string* reason) {
  const size_t star = word.find('*');
  const std::string_view name = word.substr(0, star);
  if (!IsValidWaveName(name)) {
    *reason = "bad wave name \"" + std::string(name) + "\"";
    return false;
  }
  part->wave = std::string(name);
  part->repeats = 1;
  if (star != std::string_view::npos) {
    const std::string_view count = word.substr(star + 1);
    uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // from_chars takes no plus or minus sign and reports an empty or overflowing number through
    // ec. It stops quietly at the first non-digit, so the pointer test is what rejects "3*2" or
    // "48x".
    if (ec != std::errc{} || ptr != count.data() + count.size() || n < 1 || n > kMaxPartRepeats) {
      *reason = "bad repeat count \"" + std::string(count) + "\"";
      return false;
    }
    part->repeats = n;
  }
  return true;
}

}  // namespace

bool IsValidWaveName(std::string_view name) {
  if (name.empty() || name.size() > kMaxWaveName || name.front() == '/') return false;
  if (!EndsWithNoCase(name, ".wav") && !EndsWithNoCase(name, ".ogg")) return false;
  for (char c : name) {
    if (!IsAlnum(c) && c != '_' && c != '-' && c != '.' && c != '/') return false;
  }
  size_t start = 0;
  // For "se/click.wav" (12 characters) the components are [0, 2) and [3, 12); start then becomes
  // 13 and the loop ends. The min turns npos, for the last component, into the name's size.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool IsValidCueName(std::string_view name) {
  if (name.empty() || name.size() > kMaxCueName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsAlnum(c) || c == '_'; });
}

bool ParseWaveBank(std::string_view text, std::vector<std::string>* waves, std::string* error) {
  waves->clear();
  // Holds views into the bank text, which outlives this call, so no name is copied. The comparison
  // is exact: "se/a.wav" and "se/A.wav" count as two waves.
  std::unordered_set<std::string_view> seen;
  return ForEachDirective(text, kWaveHeader, error, [&](const auto& words, std::string* reason) {
    if (words.size() != 2 || words[0] != "wave") {
      *reason = "expected \"wave <file>\"";
      return false;
    }
    if (!IsValidWaveName(words[1])) {
      *reason = "bad wave name \"" + std::string(words[1]) + "\"";
      return false;
    }
    if (!seen.insert(words[1]).second) {
      *reason = "wave \"" + std::string(words[1]) + "\" listed twice";
      return false;
    }
    // Tested before adding: the 1,024th wave finds 1,023 in the list and is taken, the next is
    // refused.
    if (waves->size() == kMaxWaves) {
      *reason = "more than 1024 waves";
      return false;
    }
    waves->emplace_back(words[1]);
    return true;
  });
}

bool ParseSoundBank(std::string_view text, std::vector<CueSpec>* cues, std::string* error) {
  cues->clear();
  std::unordered_set<std::string_view> seen;
  return ForEachDirective(text, kSoundHeader, error, [&](const auto& words, std::string* reason) {
    if (words.size() < 3 || words[0] != "cue") {
      *reason = "expected \"cue <name> <wave>[*count] ...\"";
      return false;
    }
    if (!IsValidCueName(words[1])) {
      *reason = "bad cue name \"" + std::string(words[1]) + "\"";
      return false;
    }
    if (!seen.insert(words[1]).second) {
      *reason = "cue \"" + std::string(words[1]) + "\" listed twice";
      return false;
    }
    if (words.size() - 2 > kMaxCueParts) {
      *reason = "more than 8 parts";
      return false;
    }
    // The cap also keeps a cue's position within the uint16_t that SoundBank::GetCueIndex returns,
    // and below kInvalidCue.
    if (cues->size() == kMaxCues) {
      *reason = "more than 4096 cues";
      return false;
    }
    // Built aside and added only once its parts have all parsed, so the list never holds half a
    // cue. The order of the lines becomes the order of the cue indices.
    CueSpec cue;
    cue.name = std::string(words[1]);
    cue.parts.resize(words.size() - 2);
    for (size_t i = 2; i < words.size(); ++i) {
      if (!ParsePart(words[i], &cue.parts[i - 2], reason)) return false;
    }
    cues->push_back(std::move(cue));
    return true;
  });
}

}  // namespace plat::audio
