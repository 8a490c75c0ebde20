// The developer settings file; see dev_settings.h.
#include "engine/dev_settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"

DevSettings g_DevSettings;
uint8_t& g_Windowed = g_DevSettings.windowed;
uint8_t& g_ComUsesAi = g_DevSettings.comUsesAi;
uint8_t& g_OneStageFlag = g_DevSettings.oneStageFlag;
float& g_JammerRate = g_DevSettings.jammerRate;
int32_t& g_JammerRateChangeFrames = g_DevSettings.jammerRateChangeFrames;
int32_t& g_JammerRateDecInterval = g_DevSettings.jammerRateDecInterval;
float& g_JammerRateDecRatio = g_DevSettings.jammerRateDecRatio;
int32_t& g_ObstacleDropRows = g_DevSettings.obstacleDropRows;
int32_t (&g_JammerThresholds)[6] = g_DevSettings.jammerThresholds;
float& g_SoundBooster = g_DevSettings.soundBooster;

namespace {

constexpr int kFramesPerSecond = 60;
// A developer file of a few lines; past this it is read only this far.
constexpr uint64_t kMaxFileBytes = 1u << 20;

// Values are scanned wide (an integer that does not fit 32 bits saturates instead of
// wrapping into range) and kept only when they are finite, above 0 and at most this:
// they feed products and 64-bit conversions later, so "inf", "nan" and values like
// 1e30 are out of range like negative ones.
constexpr double kMaxValue = 1.0e6;

bool InRange(double value) { return value > 0.0 && value <= kMaxValue; }  // NaN fails both

// Seconds in the file, frames in memory.
void StoreSecondsAsFrames(long long seconds, int32_t& frames) {
  if (InRange(static_cast<double>(seconds))) frames = static_cast<int32_t>(seconds * kFramesPerSecond);
}

void StoreFactor(float value, float& out) {
  if (InRange(value)) out = value;
}

}  // namespace

void ApplyDevSettingsLine(std::string_view text, DevSettings& s) {
  std::string line(text);
  if (const size_t comment = line.find("//"); comment != std::string::npos) line.resize(comment);
  const char* l = line.c_str();
  long long i = 0;
  float f = 0.0f;
  if (std::sscanf(l, "FULLSCREEN=%lld", &i) >= 1) {
    if (i != 0) s.windowed = 0;
    return;
  }
  if (std::sscanf(l, "COM_USES_AI=%lld", &i) >= 1) {
    if (i == 0) s.comUsesAi = 0;
    return;
  }
  if (std::sscanf(l, "1STAGE=%lld", &i) >= 1) {
    if (i != 0) s.oneStageFlag = 1;
    return;
  }
  if (std::sscanf(l, "VQM_JAMMER_RATE=%f", &f) >= 1) {
    StoreFactor(f, s.jammerRate);
    return;
  }
  if (std::sscanf(l, "VQM_TIME_THRS_JAMMER_RATE_CHANGE=%lld", &i) >= 1) {
    StoreSecondsAsFrames(i, s.jammerRateChangeFrames);
    return;
  }
  if (std::sscanf(l, "VQM_TIME_INTERVAL_JAMMER_RATE_DEC=%lld", &i) >= 1) {
    StoreSecondsAsFrames(i, s.jammerRateDecInterval);
    return;
  }
  if (std::sscanf(l, "VQM_DEC_RATIO_JAMMER_RATE=%f", &f) >= 1) {
    StoreFactor(f, s.jammerRateDecRatio);
    return;
  }
  if (std::sscanf(l, "VQM_OBSTACLE_DROP_ROWS_AT_ONCE=%lld", &i) >= 1) {
    if (InRange(static_cast<double>(i))) s.obstacleDropRows = static_cast<int32_t>(i);
    return;
  }
  // The thresholds go straight into the table: a short line sets the values it has,
  // and the line is not finished by it.
  int32_t* t = s.jammerThresholds;
  std::sscanf(l, "THRS_JAMMER=%d %d %d %d %d %d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
  if (std::sscanf(l, "SOUND_BOOSTER=%f", &f) >= 1) StoreFactor(f, s.soundBooster);
}

bool ReadDevSettings(const std::filesystem::path& file, DevSettings& settings) {
  // Only a regular file is read, so a FIFO of that name cannot hold up the boot.
  std::vector<uint8_t> bytes;
  const plat::FileRead read = plat::ReadRegularFile(file, kMaxFileBytes, &bytes);
  if (read.status != plat::ReadStatus::kOk) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    ApplyDevSettingsLine(text.substr(start, end - start), settings);
    start = end + 1;
  }
  return true;
}
