// Random numbers and math tables: the game's MT19937 generator behind RandomInt, the
// engine's two spare generator records, and the 3600-step sine and cosine tables
// (index = tenths of a degree, 0..3599). Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kMtWords = 624;

struct MtState {
  uint32_t words[kMtWords];
  uint32_t index;  // 625 before any seeding: marks "never seeded"
};
extern MtState g_GameRng;

void SeedGameRng(uint32_t seed);
uint32_t NextGameRng();
uint32_t NextGameRng31();
// 0..n-1, or -1 without drawing when n < 1 or n > 65536.
int32_t RandomInt(int32_t n);

// The seed the boot takes from the local time: the low 32 bits of the local time's
// count of 100-nanosecond intervals.
uint32_t LocalTimeSeed();

constexpr int kTrigSteps = 3600;
extern float g_SinTable[kTrigSteps];
extern float g_CosTable[kTrigSteps];
void FillTrigTables();

// The engine's generator record (2508 bytes). No code of the game draws from it.
struct EngineRng {
  uint32_t words[kMtWords];
  uint32_t index;
  uint32_t seeded;
  uint32_t spare;

  void Construct();
  void Seed(uint32_t seed);
};
static_assert(sizeof(EngineRng) == 2508);

// The array of engine records the PC manager asks for (2), or null before that.
extern EngineRng* g_EngineRng;
// Frees the previous array, if any, and allocates `count` constructed records.
EngineRng* AllocateEngineRngs(uint32_t count);
void FreeEngineRngs();

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  Vec2() = default;
  Vec2(float x_, float y_) : x(x_), y(y_) {}
  float X() const { return x; }
  float Y() const { return y; }
};
