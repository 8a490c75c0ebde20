// The developer settings file; see dev_settings.h.
#include "engine/dev_settings.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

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

// Seconds in the file, frames in memory. A count of seconds whose frames would not fit
// the word is out of range like a negative one.
void StoreSecondsAsFrames(int seconds, int32_t& frames) {
  if (seconds > 0 && seconds <= INT32_MAX / kFramesPerSecond) frames = seconds * kFramesPerSecond;
}

}  // namespace

void ApplyDevSettingsLine(std::string_view text, DevSettings& s) {
  std::string line(text);
  if (const size_t comment = line.find("//"); comment != std::string::npos) line.resize(comment);
  const char* l = line.c_str();
  int i = 0;
  float f = 0.0f;
  if (std::sscanf(l, "FULLSCREEN=%d", &i) >= 1) {
    if (i != 0) s.windowed = 0;
    return;
  }
  if (std::sscanf(l, "COM_USES_AI=%d", &i) >= 1) {
    if (i == 0) s.comUsesAi = 0;
    return;
  }
  if (std::sscanf(l, "1STAGE=%d", &i) >= 1) {
    if (i != 0) s.oneStageFlag = 1;
    return;
  }
  if (std::sscanf(l, "VQM_JAMMER_RATE=%f", &f) >= 1) {
    if (f > 0.0f) s.jammerRate = f;
    return;
  }
  if (std::sscanf(l, "VQM_TIME_THRS_JAMMER_RATE_CHANGE=%d", &i) >= 1) {
    StoreSecondsAsFrames(i, s.jammerRateChangeFrames);
    return;
  }
  if (std::sscanf(l, "VQM_TIME_INTERVAL_JAMMER_RATE_DEC=%d", &i) >= 1) {
    StoreSecondsAsFrames(i, s.jammerRateDecInterval);
    return;
  }
  if (std::sscanf(l, "VQM_DEC_RATIO_JAMMER_RATE=%f", &f) >= 1) {
    if (f > 0.0f) s.jammerRateDecRatio = f;
    return;
  }
  if (std::sscanf(l, "VQM_OBSTACLE_DROP_ROWS_AT_ONCE=%d", &i) >= 1) {
    if (i > 0) s.obstacleDropRows = i;
    return;
  }
  // The thresholds go straight into the table: a short line sets the values it has,
  // and the line is not finished by it.
  int32_t* t = s.jammerThresholds;
  std::sscanf(l, "THRS_JAMMER=%d %d %d %d %d %d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
  if (std::sscanf(l, "SOUND_BOOSTER=%f", &f) >= 1) {
    if (f > 0.0f) s.soundBooster = f;
  }
}

bool ReadDevSettings(const std::filesystem::path& file, DevSettings& settings) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) ApplyDevSettingsLine(line, settings);
  return true;
}
