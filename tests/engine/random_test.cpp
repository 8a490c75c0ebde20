/*
 * Checks the game's random generator, its ranged draws, the sine and cosine tables and the
 * separately allocated engine generators. The standard library's mt19937 serves as the reference,
 * so the game generator has to match it draw for draw. The game generator is one global state that
 * the tests share, so a test seeds it before relying on its values.
 */
#include "engine/random.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>

namespace {

TEST(GameRngTest, MatchesTheReferenceSequence) {
  // Never seeded: the first draw seeds with 5489, the reference seed.
  g_GameRng.index = kMtWords + 1;
  EXPECT_EQ(NextGameRng(), 3499211612u);
  SeedGameRng(5489);
  // The 31-bit draw is the 32-bit one shifted right by one: 3499211612 / 2 = 1749605806.
  EXPECT_EQ(NextGameRng31(), 1749605806u);

  for (uint32_t seed : {5489u, 0u, 19650218u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    SeedGameRng(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextGameRng(), reference()) << "draw " << i;
  }
}

TEST(GameRngTest, RandomIntRangeAndRefusals) {
  SeedGameRng(1234);
  const MtState before = g_GameRng;
  EXPECT_EQ(RandomInt(0), -1);
  EXPECT_EQ(RandomInt(-5), -1);
  // 65536 is the largest range accepted, as the loop further down shows, so 65537 is the first one
  // refused.
  EXPECT_EQ(RandomInt(65537), -1);
  // Refusals draw nothing.
  EXPECT_EQ(g_GameRng.index, before.index);
  EXPECT_EQ(0, std::memcmp(g_GameRng.words, before.words, sizeof before.words));

  EXPECT_EQ(RandomInt(1), 0);
  EXPECT_NE(g_GameRng.index, before.index);  // a valid call draws, even for one value

  std::mt19937 reference(1234);
  // Skips one value, because RandomInt(1) above has already used the first draw.
  reference();
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = RandomInt(65536);
    ASSERT_EQ(v, static_cast<int32_t>((reference() >> 1) % 65536));
  }
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = RandomInt(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
}

TEST(TrigTablesTest, KnownAngles) {
  FillTrigTables();
  EXPECT_EQ(g_SinTable[0], 0.0f);
  EXPECT_EQ(g_CosTable[0], 1.0f);
  // The tables step by a tenth of a degree, so index 900 is 90 degrees and 3599 is 359.9.
  EXPECT_EQ(g_SinTable[900], 1.0f);
  EXPECT_NE(g_CosTable[900], 0.0f);  // cos of single-precision 90°: tiny, not zero
  EXPECT_LT(std::abs(g_CosTable[900]), 1e-6f);
  EXPECT_NEAR(g_SinTable[3599], -0.00174533f, 1e-6f);
  EXPECT_NEAR(g_CosTable[3599], 0.99999848f, 1e-7f);
  EXPECT_NEAR(g_SinTable[1800], 0.0f, 1e-6f);
  EXPECT_EQ(g_CosTable[1800], -1.0f);
}

TEST(EngineRngTest, ConstructSeedAndAllocate) {
  EngineRng* rngs = AllocateEngineRngs(2);
  ASSERT_EQ(rngs, g_EngineRng);
  EXPECT_EQ(rngs[1].index, 1u);
  EXPECT_EQ(rngs[1].seeded, 0u);
  rngs[0].Seed(5489);
  EXPECT_EQ(rngs[0].seeded, 1u);
  EXPECT_EQ(rngs[0].index, 1u);
  SeedGameRng(5489);
  // Seeding alone must give the same words in both generators, so they are compared before either
  // has drawn.
  EXPECT_EQ(0, std::memcmp(rngs[0].words, g_GameRng.words, sizeof rngs[0].words));
  FreeEngineRngs();
  EXPECT_EQ(g_EngineRng, nullptr);
}

}  // namespace
