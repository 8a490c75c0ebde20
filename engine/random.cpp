// The game's MT19937 generator, the engine's generator records and the trig tables.
#include "engine/random.h"

#include <cmath>
#include <ctime>
#include <memory>

MtState g_GameRng = {{}, kMtWords + 1};
float g_SinTable[kTrigSteps];
float g_CosTable[kTrigSteps];
EngineRng* g_EngineRng = nullptr;

namespace {

void InitWords(uint32_t* words, uint32_t seed) {
  words[0] = seed;
  for (uint32_t i = 1; i < kMtWords; ++i) words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
}

void Twist(uint32_t* words) {
  constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu, kShift = 397;
  for (uint32_t i = 0; i < kMtWords; ++i) {
    const uint32_t y = (words[i] & kUpper) | (words[(i + 1) % kMtWords] & kLower);
    words[i] = words[(i + kShift) % kMtWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
}

std::unique_ptr<EngineRng[]> g_engineRngOwner;

}  // namespace

void SeedGameRng(uint32_t seed) {
  InitWords(g_GameRng.words, seed);
  g_GameRng.index = kMtWords;
}

uint32_t NextGameRng() {
  if (g_GameRng.index >= kMtWords) {
    if (g_GameRng.index == kMtWords + 1) SeedGameRng(5489);  // never seeded
    Twist(g_GameRng.words);
    g_GameRng.index = 0;
  }
  uint32_t y = g_GameRng.words[g_GameRng.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

uint32_t NextGameRng31() { return NextGameRng() >> 1; }

int32_t RandomInt(int32_t n) {
  if (n < 1 || n > 65536) return -1;
  return static_cast<int32_t>(NextGameRng31() % static_cast<uint32_t>(n));
}

uint32_t LocalTimeSeed() {
  // The local time as a count of 100 ns intervals since 1601-01-01 (a Windows
  // FILETIME); only its low 32 bits matter.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  constexpr int64_t kEpochDelta = 11644473600;  // seconds from 1601 to 1970
  const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff + kEpochDelta;
  const uint64_t ticks = static_cast<uint64_t>(seconds) * 10'000'000u + static_cast<uint64_t>(ts.tv_nsec / 100);
  return static_cast<uint32_t>(ticks);
}

void FillTrigTables() {
  for (int i = 0; i < kTrigSteps; ++i) {
    // The factor is pi/180 rounded to single precision and widened, as the tables
    // were always built; cos(90°) is therefore a tiny value, not zero.
    const float a = static_cast<float>(i * 0.01745329238474369 / 10.0);
    g_SinTable[i] = static_cast<float>(std::sin(static_cast<double>(a)));
    g_CosTable[i] = static_cast<float>(std::cos(static_cast<double>(a)));
  }
}

void EngineRng::Construct() {
  for (uint32_t& w : words) w = 0;
  index = 1;
  seeded = 0;
  spare = 0;
}

void EngineRng::Seed(uint32_t seed) {
  InitWords(words, seed);
  index = 1;
  seeded = 1;
}

EngineRng* AllocateEngineRngs(uint32_t count) {
  g_engineRngOwner = std::make_unique<EngineRng[]>(count);
  for (uint32_t i = 0; i < count; ++i) g_engineRngOwner[i].Construct();
  g_EngineRng = g_engineRngOwner.get();
  return g_EngineRng;
}

void FreeEngineRngs() {
  g_engineRngOwner.reset();
  g_EngineRng = nullptr;
}
