// The developer settings file "settings.ini": a handful of keys that tune the game for
// development (full screen, the CPU opponent, a one-stage run, obstacle tuning, the
// sound booster). Read once by the boot, before any window exists; main thread only.
//
// Each line is cut at its first "//"; then the keys are tried from the start of the
// line in a fixed order, and the first key that converts at least one value is
// handled. A key whose value is out of range changes nothing. Keys are case-sensitive
// and must start the line. A missing file leaves every default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

struct DevSettings {
  uint8_t windowed = 1;
  uint8_t comUsesAi = 1;
  uint8_t oneStageFlag = 0;
  float jammerRate = 10.0f;
  int32_t jammerRateChangeFrames = 9000;  // file value in seconds × 60
  int32_t jammerRateDecInterval = 900;    // file value in seconds × 60
  float jammerRateDecRatio = 0.6666667f;
  int32_t obstacleDropRows = 2;
  int32_t jammerThresholds[6] = {12, 10, 8, 6, 4, 2};
  float soundBooster = 3.0f;
};

extern DevSettings g_DevSettings;
// The settings under the names the rest of the game reads them by.
extern uint8_t& g_Windowed;
extern uint8_t& g_ComUsesAi;
extern uint8_t& g_OneStageFlag;
extern float& g_JammerRate;
extern int32_t& g_JammerRateChangeFrames;
extern int32_t& g_JammerRateDecInterval;
extern float& g_JammerRateDecRatio;
extern int32_t& g_ObstacleDropRows;
extern int32_t (&g_JammerThresholds)[6];
extern float& g_SoundBooster;

// Applies one line (without its line feed) to `settings`.
void ApplyDevSettingsLine(std::string_view line, DevSettings& settings);
// Reads the file line by line into `settings`; false (and nothing changed) when the
// file cannot be opened.
bool ReadDevSettings(const std::filesystem::path& file, DevSettings& settings);
