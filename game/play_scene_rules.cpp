// What the play scene and the lesson do when the rules report (rule_events.h): the
// character's reactions, the run's records, the round end. Each handler runs inside the
// rule's step that reported it, at the point of the step the report comes from, so that
// every change, sound and random draw keeps its place in the step's order.
// Main thread only.
#include <algorithm>

#include "engine/sound.h"
#include "engine/timers.h"
#include "game/character_anim.h"
#include "game/field_scene.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/round_end_show.h"
#include "game/rules/rule_events.h"
#include "game/tutorial.h"
#include "netclient/player_data_block.h"

namespace {

enum : int32_t {
  kSeAttackFirst = 9,  // once per attack
  kSeAttackThrow = 4,  // every throw
  kSeTopOut = 17,
};
constexpr int32_t kHurtFrames = 30;
constexpr int32_t kRoundEndFrames = 1380;
constexpr int kRoundEndStopwatch = 0;

bool IsSlot(int32_t side) { return side >= 0 && side < kPlayFieldSlots; }

// The character reacts to an erase: it glows for its Korvasel, or under threat.
void ReactToErase(PlayField& field) {
  CharacterBlock& c = SceneOf(field).character;
  if (field.attack.incomingObstacles < 1) {
    if (c.animState >= 2 && c.animState <= 5) {
      c.animState = kAnimEraseWaiting;
      ResetKorvaselSparkles(field);
    }
  } else {
    c.animState = kAnimThreatened;
    StartAttackLaunch(field);
  }
  c.animTime = 0.0f;
  c.animFrames = 0;
}

// The round's best erase of the side, in its run record.
void CountErase(const PlayField& field, int32_t erased) {
  if (!IsSlot(field.side) || g_VsRoundCounter < 0 || g_VsRoundCounter >= kRecordRounds) return;
  int32_t& best = g_SidePlayRecords[field.side].roundBestErase[g_VsRoundCounter];
  best = std::max(best, erased);
}

// The clear is over and its attack added: the character releases, or charges an attack.
void ReactToKorvaselEnd(PlayField& field) {
  const int32_t pending = field.attack.pendingAttack;
  if (pending < 1) {
    SetAnimState(field, kAnimRelease);
  } else {
    field.attackAnimLevel = pending > 10 ? 5 : (pending - 1) / 2;
    SetAnimState(field, kAnimCharging);
  }
}

// The character has thrown: the sounds and the flight; once the flight is over the
// character plays on (or glows again over a pending erase).
void RunThrow(PlayField& field) {
  FieldScene& scene = SceneOf(field);
  CharacterBlock& c = scene.character;
  if (field.attack.pendingAttack <= 0) c.attackSoundPlayed = 0;
  if (field.attackThrow != 0 && field.attackThrowDone == 0) {
    if (c.attackSoundPlayed == 0) {
      PlaySePan(kSeAttackFirst, field.pan);
      c.attackSoundPlayed = 1;
    }
    PlaySePan(kSeAttackThrow, field.pan);
    StartAttackLaunch(field);
    field.attackThrowDone = 1;
  }
  if (field.attackThrowDone != 0 && scene.effects.count == 0) {
    field.attackThrow = 0;
    field.attackThrowDone = 0;
    field.attackThrowCount = 1;
    if (field.fieldState == kFieldErasePending) {
      SetAnimState(field, kAnimEraseWaiting);
      ResetKorvaselSparkles(field);
    } else {
      SetAnimState(field, kAnimPlaying);
    }
  }
}

// Obstacles start to drop on the field: its character flinches, and throws back what
// it holds when the drop is a full one.
void ReactToDrop(PlayField& field, bool fullDrop) {
  CharacterBlock& c = SceneOf(field).character;
  c.hurtKind = 0;
  c.hurtLeft = kHurtFrames;
  c.hurtOn = 1;
  if (fullDrop) StartAttackLaunch(field);
}

// The field topped out: the run's records, the round-end show of both fields, and the
// play state moves on to the round end.
void EndRound(PlayField& field, int32_t column) {
  if (IsSlot(field.side)) {
    SidePlayRecord& record = g_SidePlayRecords[field.side];
    if (g_GameMode == kModeVersus) {
      ++record.roundLosses;
      if (PlayerDataBlock* data = SideDataBlock(field)) data->AddValue(kCounterRoundLosses, 1);
    }
    if (g_VsRoundCounter >= 0 && g_VsRoundCounter < kRecordRounds) record.roundResult[g_VsRoundCounter] = 2;
  }
  ResetRoundEndBlock(field);
  RoundEndBlock& end = SceneOf(field).roundEnd;
  end.lostRound = 1;
  end.roundEndKind = 1;
  end.roundEndFrames = 0;
  end.roundEndMs = 0.0f;
  end.collapseStage = 1;
  end.topOutColumn = column;
  PlaySe(kSeTopOut);
  const bool hasOpponent = IsSlot(field.opponentSide);
  if (hasOpponent) WinRound(g_PlayFields[field.opponentSide]);
  field.animTrigger = 4;
  SetAnimState(field, kAnimRoundLoser);
  if (hasOpponent) {
    PlayField& opponent = g_PlayFields[field.opponentSide];
    opponent.animTrigger = 0;
    SetAnimState(opponent, kAnimRoundWinner);
  }
  g_Stopwatches[kRoundEndStopwatch].Reset();
  g_Stopwatches[kRoundEndStopwatch].Start();
  g_PlayState = kPlayStateRoundEnd;
  g_RoundEndCountdown = kRoundEndFrames;
}

void Happened(RuleEvent event, PlayField& field, int32_t detail) {
  if (static_cast<int>(event) < kLessonActions) {
    TutorialNotifyAction(static_cast<int32_t>(event), field.side);
    return;
  }
  switch (event) {
    case RuleEvent::PieceInPlay: SetAnimState(field, kAnimPlaying); break;
    case RuleEvent::EraseFound: ReactToErase(field); break;
    case RuleEvent::EraseCounted: CountErase(field, detail); break;
    case RuleEvent::KorvaselDone: ReactToKorvaselEnd(field); break;
    case RuleEvent::AttackStep: RunThrow(field); break;
    case RuleEvent::ObstaclesLand: ReactToDrop(field, detail != 0); break;
    case RuleEvent::RoundLost: EndRound(field, detail); break;
    default: break;
  }
}

bool ControlLocked(RuleControl control, int32_t side) {
  switch (control) {
    case RuleControl::Move: return IsTutorialMoveLocked(side);
    case RuleControl::Rotate: return IsTutorialRotateLocked(side);
    case RuleControl::Drop: return IsTutorialDropLocked(side);
  }
  return false;
}

PointF CharacterPosition(const PlayField& field) {
  const CharacterBlock& c = SceneOf(field).character;
  return {c.charPosX, c.charPosY};
}

}  // namespace

// The lesson's actions and the rules' events share their first numbers.
static_assert(static_cast<int32_t>(RuleEvent::MoveLeft) == kTutorialMoveLeft);
static_assert(static_cast<int32_t>(RuleEvent::MoveRight) == kTutorialMoveRight);
static_assert(static_cast<int32_t>(RuleEvent::RotateLeft) == kTutorialRotateLeft);
static_assert(static_cast<int32_t>(RuleEvent::RotateRight) == kTutorialRotateRight);
static_assert(static_cast<int32_t>(RuleEvent::DropHit) == kTutorialDropJudged);
static_assert(static_cast<int32_t>(RuleEvent::JewelErased) == kTutorialJewelErased);
static_assert(static_cast<int32_t>(RuleEvent::BackToControl) == kTutorialBackToControl);
static_assert(kLessonActions == kTutorialActions);

void HookPlaySceneToRules() {
  RuleHooks hooks;
  hooks.happened = Happened;
  hooks.lessonGuiding = IsTutorialGuiding;
  hooks.controlLocked = ControlLocked;
  hooks.gatherTarget = CharacterPosition;
  SetRuleHooks(hooks);
}
