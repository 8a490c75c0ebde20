// Obstacles and attacks: how an attack cancels what waits on either side, how a drop
// spawns, falls and lands (and waits while the field is busy), the meters' counters, and
// the whole path of an attack from a four-jewel erase on field 0 to an obstacle on
// field 1, frame by frame with the play drawing's character update after each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/buttons.h"
#include "engine/dev_settings.h"
#include "engine/random.h"
#include "game/character_anim.h"
#include "game/effects_pool.h"
#include "game/rules/obstacles.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "tests/support/rules_fixture.h"

namespace {

TEST(Attacks, AnAttackFirstCancelsTheObstaclesWaitingOnItsOwnField) {
  struct Case {
    int32_t incoming, pending, attack;
    int32_t incomingAfter, pendingAfter;
  };
  const Case cases[] = {
      {3, 0, 5, 0, 2},  // 5 against 3 waiting: 2 left to throw
      {5, 0, 3, 2, 0},  // 3 against 5: 2 still wait
      {4, 0, 4, 0, 0},
      {0, 2, 3, 0, 5},  // nothing waits: it adds to what is pending
  };
  for (const Case& c : cases) {
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    field.attack.incomingObstacles = c.incoming;
    field.attack.pendingAttack = c.pending;
    AddAttack(field, c.attack);
    EXPECT_EQ(field.attack.incomingObstacles, c.incomingAfter) << c.incoming << " v " << c.attack;
    EXPECT_EQ(field.attack.pendingAttack, c.pendingAfter) << c.incoming << " v " << c.attack;
  }
}

TEST(Attacks, AThrownAttackFirstCancelsTheDefendersOwnPendingAttack) {
  struct Case {
    int32_t defenderPending, amount;
    int32_t pendingAfter, arrives;
  };
  const Case cases[] = {
      {5, 3, 2, 0},  // into a larger pending attack: it only shrinks it
      {3, 5, 0, 5},  // otherwise that attack is gone and the whole amount arrives
      {0, 4, 0, 4},
  };
  for (const Case& c : cases) {
    rules::ResetRules(1);
    rules::RulesDriver drive(rules::BeatSource{120.0});
    PlayField& from = g_PlayFields[0];
    PlayField& to = g_PlayFields[1];
    from.attack.pendingAttack = c.amount;
    to.attack.pendingAttack = c.defenderPending;
    SendAttack(from, to, c.amount);
    EXPECT_EQ(from.attack.pendingAttack, 0);
    EXPECT_EQ(from.attack.attacking, 1);
    EXPECT_EQ(to.attack.pendingAttack, c.pendingAfter);
    EXPECT_EQ(to.attack.incomingObstacles, c.arrives);
    EXPECT_EQ(to.meterFlashOn, c.arrives > 0 ? 1 : 0);
    EXPECT_EQ(drive.FirstCue(49), c.arrives > 0 ? 0 : -1);
  }
}

TEST(Attacks, WaitingAndPendingAmountsCancelEachOtherEachFrame) {
  struct Case {
    int32_t incoming, pending, incomingAfter, pendingAfter;
  };
  for (const Case& c : {Case{5, 3, 2, 0}, Case{3, 5, 0, 2}, Case{4, 4, 0, 0}}) {
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    field.attack.incomingObstacles = c.incoming;
    field.attack.pendingAttack = c.pending;
    UpdateAttack(field);
    EXPECT_EQ(field.attack.incomingObstacles, c.incomingAfter);
    EXPECT_EQ(field.attack.pendingAttack, c.pendingAfter);
  }
}

TEST(Attacks, TheMetersCountTowardsTheAmountsOnOddFrames) {
  struct Case {
    int32_t shown, real, next;
  };
  // Six columns: incoming steps of 18, 6, 1 down and 1, 5, 10 up.
  const Case incoming[] = {{60, 0, 42}, {12, 0, 6}, {11, 0, 10}, {1, 0, 0}, {0, 10, 1}, {0, 50, 5}, {0, 51, 10}};
  // Pending: 100 more from 999 on, then 6, 1 down and 1, 10, 100 up.
  const Case pending[] = {{1000, 0, 894}, {998, 0, 992}, {5, 0, 4}, {0, 10, 1}, {0, 100, 10}, {0, 101, 100}};
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  for (const Case& c : incoming) {
    field.attack = AttackBlock{};
    field.attack.incomingShown = c.shown;
    field.attack.incomingObstacles = c.real;
    field.attack.pendingAttack = 0;
    g_PlayStateFrames = 1;
    field.drop.dropActive = 1;  // a drop in the air: the landing's drop start stays out
    field.drop.dropLiveCount = 1;
    UpdateAttack(field);
    EXPECT_EQ(field.attack.incomingShown, c.next) << c.shown << " towards " << c.real;
    EXPECT_EQ(field.attack.incomingBlink, 1);
  }
  for (const Case& c : pending) {
    field.attack = AttackBlock{};
    field.attack.pendingShown = c.shown;
    field.attack.pendingAttack = c.real;
    g_PlayStateFrames = 3;
    UpdateAttack(field);
    EXPECT_EQ(field.attack.pendingShown, c.next) << c.shown << " towards " << c.real;
  }
  field.attack = AttackBlock{};
  field.attack.incomingShown = 7;
  g_PlayStateFrames = 2;  // even frames leave the meters
  UpdateAttack(field);
  EXPECT_EQ(field.attack.incomingShown, 7);
}

// =================================================================================
// Drops
// =================================================================================

int ActiveObstacles(const PlayField& field) {
  return static_cast<int>(std::count_if(std::begin(field.drop.obstacles), std::end(field.drop.obstacles),
                                        [](const FallingObstacle& o) { return o.active != 0; }));
}

int BoardObstacles(const PlayField& field) {
  int n = 0;
  for (const auto& row : field.cells) {
    for (const FieldCell& c : row) n += c.occupied != 0 && c.isObstacle != 0 ? 1 : 0;
  }
  return n;
}

// Twenty waiting obstacles fall as two rows of six (waiting 15 and 18 frames) after a
// landing, and the other eight after the next one; meanwhile the next piece waits.
TEST(Drops, TwentyIncomingFallAsTwelveThenEightAfterTheNextLanding) {
  rules::ResetRules(3);
  PlayField& field = g_PlayFields[1];
  field.attack.incomingObstacles = 20;
  rules::SetNextPiece(field, 0, 1, 2);
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(1, kButton1, 40);
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropLiveCount > 0; }, 200));
  EXPECT_EQ(field.drop.dropAmount, 12);
  EXPECT_EQ(field.attack.incomingObstacles, 8);
  int firstRow = 0, secondRow = 0;
  for (const FallingObstacle& o : field.drop.obstacles) {
    if (o.active == 0) continue;
    // The frame of the spawn has counted one frame of the wait already.
    if (o.rowOffset == 0 && o.delay == -14) ++firstRow;
    if (o.rowOffset == 1 && o.delay == -17) ++secondRow;
  }
  EXPECT_EQ(firstRow, 6);
  EXPECT_EQ(secondRow, 6);
  EXPECT_EQ(field.triplet.tripletState, kTripletSettle) << "the piece's settle holds until the drop ends";
  const int32_t ring = field.ringPos;
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropActive == 0; }, 200));
  EXPECT_EQ(BoardObstacles(field), 12);
  EXPECT_EQ(field.ringPos, ring) << "no piece was taken while the drop ran";
  EXPECT_EQ(drive.FirstCue(18), drive.FirstCue(25) + 1) << "the first landing of a middle drop, then the bump";
  EXPECT_EQ(field.attack.incomingObstacles, 8);

  // The next piece lands: the other eight fall, one row of six and two in a second row.
  ASSERT_TRUE(drive.RunUntil([&] { return field.triplet.tripletState == kTripletControl; }, 200));
  drive.Tap(1, kButton1, drive.Frame() + 1);
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropLiveCount > 0; }, 200));
  EXPECT_EQ(field.drop.dropAmount, 8);
  EXPECT_EQ(field.attack.incomingObstacles, 0);
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropActive == 0; }, 200));
  EXPECT_EQ(BoardObstacles(field), 20);
}

TEST(Drops, AnObstacleForAFullColumnIsNotSpawnedButCountsAsDropped) {
  rules::ResetRules(3);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....",
                          "2.....", "1....."});  // column 0 full to the top
  field.attack.incomingObstacles = 6;
  field.drop.dropActive = 1;
  DropObstacles(field, 6);  // the scatter order starts at column 0
  EXPECT_EQ(field.drop.dropLiveCount, 5);
  EXPECT_EQ(ActiveObstacles(field), 5);
  EXPECT_EQ(field.attack.incomingObstacles, 0);
}

TEST(Drops, ObstaclesWaitWhileTheFieldIsBusyAndLandOnItsFirstFreeFrame) {
  for (int32_t busy : {kFieldKorvasel, kFieldFalling, kFieldAfterFall}) {
    rules::ResetRules(3);
    PlayField& field = g_PlayFields[0];
    field.drop.dropActive = 1;
    SpawnObstacle(field, 0, 0);
    ASSERT_EQ(field.drop.dropLiveCount, 1);
    SetFieldState(field, busy);
    const FallingObstacle& o = *std::find_if(std::begin(field.drop.obstacles), std::end(field.drop.obstacles),
                                             [](const FallingObstacle& e) { return e.active != 0; });
    for (int i = 0; i < 40; ++i) UpdateObstacleDrop(field);
    EXPECT_EQ(field.drop.dropLiveCount, 1) << "no landing in state " << busy;
    EXPECT_LT(o.posY, o.targetPosY) << "its fall time went on";
    EXPECT_FLOAT_EQ(o.drawY, o.targetY) << "but it is shown on its target, not in the jewels below";
    SetFieldState(field, kFieldControl);
    UpdateObstacleDrop(field);
    EXPECT_EQ(field.drop.dropLiveCount, 0);
    EXPECT_EQ(BoardObstacles(field), 1);
    EXPECT_EQ(field.drop.dropActive, 0) << "the drop is over";
  }
}

// A column that rose under a waiting obstacle until its place is above the board: the
// obstacle is lost, never written above the board's rows.
TEST(Drops, AnObstacleWhoseColumnRoseAboveTheBoardIsLost) {
  rules::ResetRules(3);
  PlayField& field = g_PlayFields[0];
  field.drop.dropActive = 1;
  SpawnObstacle(field, 3, 0);  // column 0, three rows above its top
  ASSERT_EQ(field.drop.dropLiveCount, 1);
  rules::SetBoard(field, {"1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1....."});
  for (int i = 0; i < 40 && field.drop.dropLiveCount > 0; ++i) UpdateObstacleDrop(field);
  EXPECT_EQ(field.drop.dropLiveCount, 0);
  EXPECT_EQ(BoardObstacles(field), 0);
  for (int32_t r = field.rows; r < kBoardRows; ++r) EXPECT_EQ(field.cells[r][0].occupied, 0) << r;
}

// Two rows of obstacles, one of each row over every column: when the lower one of a
// column lands, the one above it aims one row lower, so the column fills without a gap.
TEST(Drops, TheObstaclesAboveOneThatLandsCloseUp) {
  rules::ResetRules(3);
  PlayField& field = g_PlayFields[0];
  field.drop.dropActive = 1;
  DropObstacles(field, 12);
  ASSERT_EQ(field.drop.dropLiveCount, 12);
  int checked = 0;
  for (int frame = 0; frame < 200 && field.drop.dropLiveCount > 0; ++frame) {
    int32_t heightsBefore[kBoardColumns];
    std::copy(std::begin(field.columnHeights), std::end(field.columnHeights), heightsBefore);
    UpdateObstacleDrop(field);
    for (int32_t c = 0; c < field.columns; ++c) {
      if (field.columnHeights[c] != 1 || heightsBefore[c] != 0) continue;
      // Column c's first obstacle landed in this frame: its second now aims at row 1.
      for (const FallingObstacle& o : field.drop.obstacles) {
        if (o.active == 0 || o.column != c) continue;
        EXPECT_EQ(o.rowOffset, 0) << "column " << c;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 6);
  EXPECT_EQ(rules::BoardText(field).substr(8 * 7), "......\n######\n######\n");
}

// An erase waits (its fourth beat not come) when the piece's landing releases waiting
// obstacles: those that land beside the jewels marked for the erase break with them,
// also when they are the drop's last, which land in the frame that ends the drop.
TEST(Drops, ObstaclesLandingBesideAWaitingEraseBreakWithIt) {
  rules::ResetRules(8);
  PlayField& field = g_PlayFields[0];
  // The piece completes "000" in row 0; its 1 lands above it, its 0 on column 3. The
  // obstacles of columns 0 and 1, beside the erase, have the farthest to fall.
  rules::SetBoard(field, {"...312", "00.231"});
  rules::SetNextPiece(field, 0, 1, 0);
  field.attack.incomingObstacles = 6;
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(0, kButton1, 30 + 224 / 32 + 1);  // beat 1, tick 224: a hit
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropLiveCount > 0; }, 100));
  ASSERT_EQ(field.fieldState, kFieldErasePending);
  ASSERT_TRUE(drive.RunUntil([&] { return field.drop.dropActive == 0; }, 100));
  ASSERT_EQ(field.fieldState, kFieldErasePending) << "the drop ended before the fourth beat";
  ASSERT_EQ(rules::BoardText(field).substr(7 * 7), "...#..\n..#0##\n##1312\n000231\n");
  EXPECT_EQ(field.cells[1][0].obstacleHit, 1);
  EXPECT_EQ(field.cells[1][1].obstacleHit, 1);
  EXPECT_EQ(field.cells[2][2].obstacleHit, 0);
  ASSERT_TRUE(drive.RunUntil([&] { return field.fieldState == kFieldControl; }, 300));
  EXPECT_EQ(rules::BoardText(field).substr(7 * 7), "...#..\n...0##\n..#312\n..1231\n");
}

TEST(Drops, LevelsFollowTheThresholds) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  struct Case {
    int32_t amount, level;
  };
  for (const Case c : {Case{12, 0}, Case{11, 1}, Case{10, 1}, Case{2, 5}, Case{1, 5}, Case{0, 5}, Case{6, 3}}) {
    field.attack.incomingObstacles = c.amount;
    field.attack.pendingAttack = c.amount;
    EXPECT_EQ(IncomingLevel(field), c.level) << c.amount;
    EXPECT_EQ(PendingAttackLevel(field), c.level) << c.amount;
  }
}

// =================================================================================
// The whole path
// =================================================================================

// Four jewels erased on field 0 make an attack of 1. The charge lasts 12 drawn frames,
// the next update launches the straight projectile (F = 23 at 120 BPM, T = 34 frames),
// and it reaches the defender's character, within 40 px of it, on its 32nd update: the
// attack arrives there, not before, and waits for field 1's next landing.
TEST(AttackPath, FourJewelsOnFieldZeroPutOneObstacleOnFieldOneAfterItsNextLanding) {
  rules::ResetRules(9);
  PlayField& attacker = g_PlayFields[0];
  PlayField& defender = g_PlayFields[1];
  rules::SetBoard(attacker, {"00...."});
  rules::SetNextPiece(attacker, 0, 0, 3);
  rules::RulesDriver drive(rules::BeatSource{120.0});
  auto frame = [&] {
    drive.Step();
    // The play drawing that follows each update.
    UpdateFieldVisuals(attacker);
    UpdateFieldVisuals(defender);
  };
  drive.Tap(0, kButton1, 30 + 224 / 32 + 1);  // a hit on beat 1
  int cleared = -1;
  for (int i = 0; i < 400 && cleared < 0; ++i) {
    frame();
    if (attacker.attack.pendingAttack == 1) cleared = drive.Frame() - 1;
  }
  ASSERT_GE(cleared, 0) << "the Korvasel of four jewels";
  EXPECT_EQ(SceneOf(attacker).character.animState, kAnimCharging);
  EXPECT_EQ(ThrowBeatFrames(), 23);
  int throwing = -1;
  int launched = -1;
  int arrived = -1;
  for (int i = 0; i < 100 && arrived < 0; ++i) {
    frame();
    const int f = drive.Frame() - 1;
    if (throwing < 0 && SceneOf(attacker).character.animState == kAnimThrowing) throwing = f;
    if (launched < 0 && SceneOf(attacker).effects.count > 0) {
      launched = f;
      EXPECT_EQ(drive.FirstCue(9, f), f);
      EXPECT_EQ(drive.FirstCue(4, f), f);
    }
    if (defender.attack.incomingObstacles == 1) arrived = f;
  }
  EXPECT_EQ(throwing - cleared, 11) << "state 19 on the charge's 12th update";
  EXPECT_EQ(launched - throwing, 1);
  ASSERT_GE(arrived, 0);
  EXPECT_EQ(arrived - launched, 31) << "the launch frame's own update is the first";
  EXPECT_EQ(attacker.attack.pendingAttack, 0);
  EXPECT_EQ(SceneOf(defender).character.hurtOn, 1);
  EXPECT_EQ(BoardObstacles(defender), 0) << "nothing falls before the defender lands a piece";

  // The defender's piece lands: the obstacle drops, and the next piece waits for it.
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_EQ(BoardObstacles(defender), 0);
  ASSERT_EQ(defender.triplet.tripletState, kTripletControl);
  drive.Tap(1, kButton1, drive.Frame() + 1);
  bool dropSeen = false;
  int32_t ring = -1;
  for (int i = 0; i < 200 && (!dropSeen || defender.drop.dropActive != 0); ++i) {
    frame();
    if (defender.drop.dropActive != 0) {
      if (!dropSeen) ring = defender.ringPos;
      dropSeen = true;
      EXPECT_NE(defender.triplet.tripletState, kTripletControl) << "the next piece waits for the drop";
      EXPECT_EQ(defender.ringPos, ring);
    }
  }
  EXPECT_TRUE(dropSeen);
  EXPECT_EQ(BoardObstacles(defender), 1);
  EXPECT_EQ(defender.attack.incomingObstacles, 0);
}

// The numbers RandomInt(n) gave from the generator state `from` to the one it is in now
// (at most `limit` draws), the generator left as it was.
std::vector<int32_t> DrawsSince(const MtState& from, int32_t n, int limit) {
  const MtState now = g_GameRng;
  const auto same = [&] {
    return g_GameRng.index == now.index &&
           std::equal(std::begin(now.words), std::end(now.words), std::begin(g_GameRng.words));
  };
  std::vector<int32_t> draws;
  g_GameRng = from;
  while (!same() && static_cast<int>(draws.size()) < limit) draws.push_back(RandomInt(n));
  g_GameRng = now;
  return draws;
}

// Field 0 throws an attack of 1 while its next piece completes an erase that waits for
// its Korvasel: when the throw is over the character glows for that erase (state 8)
// with its three sparkles restarted at counters 0, 10 and 20 and angles drawn from the
// game's generator one after the other in sparkle order; the frame's drawing update
// has then moved each counter on by one.
TEST(AttackPath, AThrowEndingOverAWaitingEraseRestartsTheSparkles) {
  rules::ResetRules(9);
  PlayField& attacker = g_PlayFields[0];
  PlayField& defender = g_PlayFields[1];
  rules::SetBoard(attacker, {"00...."});
  rules::SetNextPiece(attacker, 0, 0, 3);  // four 0s: an attack of 1; the 3 stays in column 3
  rules::RulesDriver drive(rules::BeatSource{120.0});
  auto frame = [&] {
    drive.Step();
    UpdateFieldVisuals(attacker);
    UpdateFieldVisuals(defender);
  };
  drive.Tap(0, kButton1, 30 + 224 / 32 + 1);  // a hit on beat 1
  ASSERT_TRUE(drive.RunUntil([&] { return attacker.fieldState == kFieldErasePending; }, 100));
  // The next piece, dropped on beat 5 while the character charges its attack: its two
  // 3s and the 3 left in column 3 make an erase of three, which waits for its Korvasel.
  rules::SetNextPiece(attacker, 3, 3, 1);
  drive.Tap(0, kButton1, 30 * 5 + 224 / 32 + 1);
  for (int i = 0; i < 400 && attacker.attack.pendingAttack == 0; ++i) frame();
  ASSERT_EQ(attacker.attack.pendingAttack, 1);
  int ended = -1;
  for (int i = 0; i < 200 && ended < 0; ++i) {
    const bool throwing = SceneOf(attacker).character.animState == kAnimThrowing;
    const MtState before = g_GameRng;
    frame();
    if (!throwing || SceneOf(attacker).character.animState == kAnimThrowing) continue;
    ended = drive.Frame() - 1;
    EXPECT_EQ(attacker.fieldState, kFieldErasePending);
    EXPECT_EQ(SceneOf(attacker).character.animState, kAnimEraseWaiting);
    EXPECT_EQ(SceneOf(attacker).effects.count, 0);
    std::vector<int32_t> angles;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(SceneOf(attacker).sparkles[k].on, 1) << k;
      EXPECT_EQ(SceneOf(attacker).sparkles[k].counter, 10 * k + 1) << k;
      angles.push_back(SceneOf(attacker).sparkles[k].angle);
    }
    const std::vector<int32_t> draws = DrawsSince(before, kTrigSteps, 100000);
    EXPECT_NE(std::search(draws.begin(), draws.end(), angles.begin(), angles.end()), draws.end())
        << "three draws of this frame, one after the other";
  }
  ASSERT_GE(ended, 0) << "the throw ended";
  EXPECT_GT(ended, 30 * 5 + 224 / 32 + 1) << "after the second piece's erase began";
}

}  // namespace
