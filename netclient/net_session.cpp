// The card entry, the card login, their prompts and the ranking cache; see
// net_session.h. The result uploads are in result_upload.cpp.
//
// Index: helpers - entry - login - prompts - ranking cache.
#include "netclient/net_session.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/card_task.h"
#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_overlay.h"
#include "netclient/player_data_block.h"
#include "platform/text.h"

// Takes each side from waiting for a card to an entry marked done, with a card or without. Two
// variables run together: `step` picks the prompt and tells whether the timer may end the entry,
// while `state` drives the login. A request state pushes a live command and moves to its wait
// state, which goes on when the live queue is empty and judges the result from the side's manager.
// BeginIncome must come first; RunEntry then advances the side frame by frame, calling RunLogin
// once a card was read. The ranking cache stands apart, copying lists out of side 0's manager.
NetSession g_NetSession;

namespace {

// =================================================================================
// Helpers
// =================================================================================

enum LoginState : uint32_t {
  // The numbers matter: RunLogin handles the choosers, errors and end states by name and splits
  // the rest by value, up to kLoginReissueWait to StepCardChecks and above it to StepCardLoad.
  kLoginStart = 0,
  kLoginCardGet = 1,
  kLoginCardGetWait = 2,
  kLoginReissueTest = 3,
  kLoginReissueTestWait = 4,
  kLoginReissue = 5,
  kLoginReissueWait = 6,
  kLoginReissueChooser = 7,
  kLoginRegisterChooser = 8,
  kLoginUseChooser = 9,
  kLoginErrorInUse = 10,
  kLoginErrorBarred = 11,
  kLoginErrorFetch = 12,
  kLoginRegister = 13,
  kLoginRegisterWait = 14,
  kLoginName = 15,
  kLoginNameWait = 16,
  kLoginSession = 17,
  kLoginSessionWait = 18,
  kLoginCardData = 19,
  kLoginCardDataWait = 20,
  kLoginDetails = 23,
  kLoginDetailsWait = 24,
  kLoginDeclined = 25,
  kLoginAccepted = 26,
};

// What the player is shown, as against the login's own progress: several login states pass under
// one step, such as the session, data and details requests.
enum EntryStep : uint32_t {
  kStepNone = 0,
  kStepWaitCard = 1,
  kStepFetching = 2,
  kStepRegisterAsk = 3,
  kStepRegistering = 4,
  kStepReissueAsk = 5,
  kStepReissuing = 6,
  kStepUseAsk = 7,
  kStepBarred = 8,
  kStepInUse = 10,
  kStepFetchError = 11,
  kStepOver = 12,
};

// Two-option choosers use 1 and 3 as well, so drawing and deciding need no second numbering. The 0
// that ResetEntry sets marks no option.
enum : uint32_t { kCursorYes = 1, kCursorYesRename = 2, kCursorNo = 3 };

constexpr int32_t kModeVersus = 12;
constexpr char kNewCardName[] = "NO NAME ";
constexpr int kPromptFont = 19;

GAMEBRIMO_CLiveTask* Live() { return GetNetLinks().liveTask; }
GAMEKtoIO_CCardTask* CardTask(int side) { return GetNetLinks().cardTasks[side]; }
PlayerSlot& Slot(int side) { return GetGameData().players[side]; }

// Null without a live task. The login's step functions use the result unchecked, because RunLogin
// turns a missing live task into the fetch error before it would call them.
GAMEBRIMO_CZOPManager* Manager(int side) {
  GAMEBRIMO_CLiveTask* live = Live();
  return live != nullptr ? live->GetZOPManager(side) : nullptr;
}

// An absent byte reads as not done, and SetEntryDone then has nothing to set.
bool IsEntryDone(int side) {
  const uint8_t* done = GetNetLinks().entryDone[side];
  return done != nullptr && *done != 0;
}

void SetEntryDone(int side) {
  if (uint8_t* done = GetNetLinks().entryDone[side]) *done = 1;
}

bool IsEventMode() { return g_OperatorSettings.words[kSetCoinSetting] == kCoinEventMode; }

// Covers the whole live queue, not one side's commands, so a side's wait also lasts through
// whatever the other side has pushed.
bool QueueEmpty() { return IsLiveQueueEmpty(); }

// The reader's 16 bytes are a card number by their count, whatever they hold: never
// read as a zero-terminated text.
struct CardNumber {
  // The seventeenth byte stays zero, which lets the copied number be passed on where a terminated
  // text is expected.
  char text[17] = {};
};
CardNumber ReaderCardNumber(int side) {
  CardNumber number;
  if (const GAMEKtoIO_CCardTask* task = CardTask(side)) {
    std::memcpy(number.text, task->cardData, sizeof task->cardData);
  }
  return number;
}

// The side's per-player buttons: decide (a play button or START, freshly pressed),
// left and right (pressed or repeating), START alone.
const ButtonState& Button(int side, int entry) { return g_PlayerButtons[side].entries[entry]; }
bool Pressed(int side, int entry) { return Button(side, entry).pressed != 0; }
bool PressedOrRepeat(int side, int entry) { return Pressed(side, entry) || Button(side, entry).repeat != 0; }
bool DecidePressed(int side) {
  return Pressed(side, kButton1) || Pressed(side, kButton2) || Pressed(side, kButton3) || Pressed(side, kButtonStart);
}
constexpr int kSecondLeft = 16;
constexpr int kSecondRight = 17;
bool LeftPressed(int side) { return PressedOrRepeat(side, kButtonLeft) || PressedOrRepeat(side, kSecondLeft); }
bool RightPressed(int side) { return PressedOrRepeat(side, kButtonRight) || PressedOrRepeat(side, kSecondRight); }

// Side 1 of a versus on a one-unit cabinet waits until side 0's entry is done.
bool WaitsForSide0(int side) {
  return side == 1 && NetGameMode() == kModeVersus && GetCabinetIo().GetBoardCount() < 2 && !IsEntryDone(0);
}

}  // namespace

// Two limits apply: `size` bounds the bytes read, so a name filling its field needs no terminator,
// and eight bounds the UTF-16 units kept after conversion. Cutting after the conversion matters
// because one character may take two bytes in the code page. The ninth unit stays zero, and a null
// name gives an empty text.
void CardNameToWide(const char* name, size_t size, char16_t (&out)[9]) {
  std::fill(std::begin(out), std::end(out), u'\0');
  if (name == nullptr) return;
  const std::u16string wide = plat::Cp932ToUtf16Lossy(std::string_view(name, strnlen(name, size)));
  std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 8), out);
}

// =================================================================================
// Entry
// =================================================================================

void NetSession::ResetEntry(int /*player*/, int side) {
  // The timer is left out of this reset: a retry after an error or a refused card goes on with the
  // time already used. Only BeginIncome sets it to 0.
  delay[side] = kErrorPromptFrames;
  state[side] = kLoginStart;
  cursor[side] = 0;
  step[side] = kStepNone;
}

// The steps in which the player is the one being waited for. A request under way is not cut off
// when time runs out; the entry ends once the login reaches its next question.
bool NetSession::IsWaitingStep(int side) const {
  const uint32_t s = step[side];
  return s == kStepWaitCard || s == kStepRegisterAsk || s == kStepReissueAsk || s == kStepUseAsk;
}

// Arms a side's entry and must run before RunEntry, as it is what zeroes the timer. A side already
// done is left alone. When a status line is up or the client is offline, the entry is over right
// here, before the card reader is ever started.
void NetSession::BeginIncome(int player, int side) {
  if (side < 0 || side > 1 || IsEntryDone(side)) return;
  timer[side] = 0;
  ResetEntry(player, side);
  const GAMEBRIMO_CLiveTask* live = Live();
  if (GetNetStatusKind() == kNetStatusNone && live != nullptr && live->online != 0) return;
  // Cards cannot be used now: the player plays without one.
  Slot(side).hasCard = 0;
  SetEntryDone(side);
  if (!IsEventMode() && live != nullptr) {
    Live()->PushTextRequest(6, side, 0, nullptr, "INCOME_START\n");
    NetNoteIncomeStarted(side);
  }
}

// The income notice that ends an entry: a continue when the slot has ended a play before.
void NetSession::PushIncome(int side, const char* cardId) {
  // Event mode leaves before the note to the credit task as well, so that task is not told of a
  // start whose notice was not pushed.
  if (IsEventMode()) return;
  GAMEBRIMO_CLiveTask* live = Live();
  if (live == nullptr) return;
  if (Slot(side).playedBefore != 0) {
    live->PushTextRequest(8, side, 0, cardId, "INCOME_CONTINUE\n");
  } else {
    live->PushTextRequest(6, side, 0, cardId, "INCOME_START\n");
  }
  NetNoteIncomeStarted(side);
}

// The shared way out for START and for running out of time. The done byte makes RunEntry return at
// its first test from the next frame on, and the notice goes out without a card id.
void NetSession::EndWithoutCard(int side) {
  Slot(side).hasCard = 0;
  if (GAMEKtoIO_CCardTask* task = CardTask(side)) task->Reset();
  step[side] = kStepOver;
  SetEntryDone(side);
  PushIncome(side, nullptr);
}

// Drops what a card left on the side: the data block, the manager's card and the reader's bytes,
// after queueing the session end if asked. It leaves hasCard, the step and the done byte alone, so
// the caller has to settle those itself.
void NetSession::EndPlayer(int side, bool sendSessionEnd) {
  if (side < 0 || side > 1) return;
  if (sendSessionEnd && Live() != nullptr) Live()->PushRequest(23, side, 0, side, nullptr);
  g_PlayerDataBlocks[side].Reset();
  if (GAMEBRIMO_CZOPManager* manager = Manager(side)) manager->ResetCard();
  if (GAMEKtoIO_CCardTask* task = CardTask(side)) task->ClearCardData();
}

// True means that the login finished in this call, with the card accepted or declined. False
// covers the frames still running as well as an entry ended without a card, so the result alone
// does not tell that an entry is over.
bool NetSession::RunEntry(int player, int side) {
  if (side < 0 || side > 1) return false;
  if (WaitsForSide0(side) || IsEntryDone(side)) return false;
  GAMEKtoIO_CCardTask* task = CardTask(side);
  // The first run only starts the reader; its result is looked at from the next frame on.
  if (step[side] == kStepNone) {
    if (task != nullptr) task->StartRead();
    step[side] = kStepWaitCard;
    return false;
  }
  if (step[side] == kStepWaitCard) {
    // A finished read is tested first, so it wins over a START press or the time limit falling in
    // the same frame.
    if (task != nullptr && task->IsReadDone()) {
      PlaySe(kCueCardRead);
      step[side] = kStepFetching;
    } else if (Pressed(side, kButtonStart)) {
      PlaySe(kCueDecide);
      EndWithoutCard(side);
    } else if (++timer[side] >= kEntryFrames) {
      EndWithoutCard(side);
    }
    return false;
  }
  if (RunLogin(player, side)) {
    // Both accepting and declining lead here. Only an accepted card has the flag set, and its data
    // block, loaded during the login, names the character to move the cursor to.
    if (Slot(side).hasCard != 0) {
      if (auto take = GetNetLinks().takeCardCharacter)
        take(side, static_cast<int32_t>(g_PlayerDataBlocks[side].GetValue(kCounterLastCharacter)));
    }
    const GAMEBRIMO_CZOPManager* manager = Manager(side);
    PushIncome(side, manager != nullptr ? manager->GetCardId() : nullptr);
    return true;
  }
  // One time budget covers the whole entry: the count runs on through requests and from question
  // to question. Error prompts are not waiting steps and are timed out in RunLogin instead.
  if (++timer[side] >= kEntryFrames && IsWaitingStep(side)) {
    EndPlayer(side, true);
    EndWithoutCard(side);
  }
  return false;
}

// =================================================================================
// Login
// =================================================================================

// A request of the login goes out with a fresh context for the card on the reader.
void NetSession::SendLoginRequest(int side, int32_t command, int32_t argument) {
  GAMEBRIMO_CLiveTask* live = Live();
  // The context is set before the push, so the queued command finds the manager prepared for the
  // card now on the reader.
  live->SetPlayerCardId(side, ReaderCardNumber(side).text);
  live->PushRequest(command, argument, 0, side, nullptr);
}

// A block of another size, or one that fails its check, is replaced by a fresh one, so
// a player always leaves the login with a valid block.
void NetSession::TakeCardDataBlock(int side) {
  PlayerDataBlock& block = g_PlayerDataBlocks[side];
  const GAMEBRIMO_CZOPManager* manager = Manager(side);
  // The size has to match before the copy, which takes kSize bytes whatever the manager holds. The
  // check then runs on the copy, so a damaged block is reset in place.
  if (manager != nullptr && manager->cardData.GetBDataSize() == PlayerDataBlock::kSize) {
    std::memcpy(block.bytes, manager->cardData.GetBData(), PlayerDataBlock::kSize);
    if (!block.Verify()) block.Reset();
  } else {
    block.Reset();
  }
}

void NetSession::OpenNameEntry(int side) {
  auto open = GetNetLinks().openNameEntry;
  const GAMEBRIMO_CZOPManager* manager = Manager(side);
  // Without the link or the manager the rename is skipped quietly; the card has been accepted all
  // the same.
  if (open == nullptr || manager == nullptr) return;
  char16_t name[9];
  CardNameToWide(manager->card.player_name, sizeof manager->card.player_name, name);
  open(name);
}

// Choosers of states 7 and 8: yes (1) or no (3).
void NetSession::RunChooser(int side, bool threeOptions) {
  // The cursor must be 1 to 3 here, which the states opening a chooser ensure by setting it to
  // yes; from 0 the left step would wrap below zero. The ends do not wrap around: with three
  // options, right moves 2 to 3 and then stays at 3 without a sound. With two options the cursor
  // jumps straight between 1 and 3.
  const uint32_t c = cursor[side];
  uint32_t next = c;
  if (RightPressed(side)) {
    next = threeOptions ? std::min<uint32_t>(c + 1, kCursorNo) : kCursorNo;
  } else if (LeftPressed(side)) {
    next = threeOptions ? std::max<uint32_t>(c - 1, kCursorYes) : kCursorYes;
  }
  if (next != c) {
    PlaySe(kCueMove);
    cursor[side] = next;
  }
}

void NetSession::RunUseCardChooser(int side) {
  if (!DecidePressed(side)) {
    // The rename option exists outside versus only. DrawChooser repeats this condition, and the
    // two must agree or the cursor could stand on an option that is not drawn.
    RunChooser(side, NetGameMode() != kModeVersus);
    return;
  }
  PlaySe(kCueDecide);
  if (cursor[side] == kCursorNo) {
    EndPlayer(side, true);
    // Sends the side back to kStepNone, so the next run starts the reader again and another card
    // can be shown in the time left.
    ResetEntry(side, side);
    Slot(side).hasCard = 0;
    return;
  }
  // The entry does not end in this frame: RunLogin sees the state on its next call, sets the done
  // byte and returns true.
  state[side] = kLoginAccepted;
  Slot(side).hasCard = 1;
  if (auto build = GetNetLinks().buildSelectLists) build();
  if (cursor[side] == kCursorYesRename) OpenNameEntry(side);
}

void NetSession::RunErrorPrompt(int side) {
  // A press retries at once. Otherwise the prompt stands until the delay reaches 0 and then
  // retries by itself if entry time is left; if none is left, RunLogin ends the entry.
  if (DecidePressed(side)) {
    PlaySe(kCueDecide);
    ResetEntry(side, side);
  } else if (delay[side] > 0) {
    --delay[side];
  } else if (timer[side] < kEntryFrames) {
    ResetEntry(side, side);
  }
}

bool NetSession::RunLogin(int /*player*/, int side) {
  const GAMEBRIMO_CLiveTask* live = Live();
  // Tested on every call, so losing the connection abandons the login in whatever state it is,
  // even one just accepted. The delay still has its full count from ResetEntry, so the error
  // prompt gets its whole time.
  if (live == nullptr || live->state == kLiveStateError || live->online == 0) {
    Slot(side).hasCard = 0;
    state[side] = kLoginErrorFetch;
    step[side] = kStepFetchError;
  }
  const uint32_t s = state[side];
  const bool errorPrompt = s == kLoginErrorInUse || s == kLoginErrorBarred || s == kLoginErrorFetch;
  // Both conditions are needed: an error that appears just before the time limit is still shown
  // for its full delay before the entry ends.
  if (errorPrompt && timer[side] >= kEntryFrames && delay[side] == 0) {
    // Out of time on an error prompt: no card, and no income notice either.
    Slot(side).hasCard = 0;
    if (GAMEKtoIO_CCardTask* task = CardTask(side)) task->Reset();
    step[side] = kStepOver;
    SetEntryDone(side);
    return false;
  }
  switch (s) {
    case kLoginReissueChooser:
    case kLoginRegisterChooser: RunYesNoChooser(side); break;
    case kLoginUseChooser: RunUseCardChooser(side); break;
    case kLoginErrorInUse:
    case kLoginErrorBarred:
    case kLoginErrorFetch: RunErrorPrompt(side); break;
    case kLoginDeclined:
    case kLoginAccepted: SetEntryDone(side); return true;
    default:
      if (s <= kLoginReissueWait) {
        StepCardChecks(side);
      } else {
        StepCardLoad(side);
      }
      break;
  }
  return false;
}

// States 0 to 6: the reissue test (and the reissue the player asked for), then the card
// get, whose result decides between the register question, the session and the barred
// card.
void NetSession::StepCardChecks(int side) {
  // The path does not follow the numbers: 0, 3, 4, then 1 and 2. When a reissue is pending, 7
  // comes after 4, and yes leads through 5 and 6 before the card get.
  GAMEBRIMO_CLiveTask* live = Live();
  GAMEBRIMO_CZOPManager& manager = *Manager(side);
  switch (state[side]) {
    case kLoginStart:
      live->SetPlayerCardId(side, ReaderCardNumber(side).text);
      state[side] = kLoginReissueTest;
      break;
    case kLoginReissueTest:
      live->PushTextRequest(18, side, 0, manager.GetCardId(), nullptr);
      state[side] = kLoginReissueTestWait;
      break;
    case kLoginReissueTestWait:
      // An empty queue says that the command is over, not that it succeeded, as a failed one is
      // dropped too. What happens next is therefore decided from the manager's fields.
      if (!QueueEmpty()) break;
      if (manager.reissueFlag != 0) {
        state[side] = kLoginReissueChooser;
        step[side] = kStepReissueAsk;
        cursor[side] = kCursorYes;
      } else {
        state[side] = kLoginCardGet;
      }
      break;
    case kLoginReissue:
      live->PushTextRequest(19, side, 0, manager.GetCardId(), nullptr);
      state[side] = kLoginReissueWait;
      break;
    case kLoginReissueWait:
      // The outcome of the reissue is not looked at here; the card get that follows decides what
      // becomes of the card.
      if (QueueEmpty()) state[side] = kLoginCardGet;
      break;
    case kLoginCardGet:
      SendLoginRequest(side, 25, 0);
      state[side] = kLoginCardGetWait;
      break;
    case kLoginCardGetWait:
      if (!QueueEmpty()) break;
      // 0 leads to the register question and 1 to the session; every other value ends at the
      // barred prompt.
      if (manager.cardResult == 0) {
        state[side] = kLoginRegisterChooser;
        step[side] = kStepRegisterAsk;
        cursor[side] = kCursorYes;
      } else if (manager.cardResult == 1) {
        state[side] = kLoginSession;
      } else {
        PlaySe(kCueError);
        state[side] = kLoginErrorBarred;
        step[side] = kStepBarred;
      }
      break;
    default: break;
  }
}

// States 13 to 24: a new card's registration as "NO NAME ", the session, the data
// block and the card details, then the use-card question.
void NetSession::StepCardLoad(int side) {
  GAMEBRIMO_CLiveTask* live = Live();
  switch (state[side]) {
    case kLoginRegister:
      SendLoginRequest(side, 24, 0);
      state[side] = kLoginRegisterWait;
      break;
    case kLoginRegisterWait:
      if (QueueEmpty()) state[side] = kLoginName;
      break;
    case kLoginName:
      live->SetPlayerCardId(side, ReaderCardNumber(side).text);
      // SendLoginRequest does not fit here, because the name has to be written between setting the
      // context and pushing the command.
      Manager(side)->card.SetPlayerName(kNewCardName);
      live->PushRequest(31, 0, 0, side, nullptr);
      state[side] = kLoginNameWait;
      break;
    case kLoginNameWait:
      if (QueueEmpty()) state[side] = kLoginSession;
      break;
    case kLoginSession:
      // The session request carries the side as its argument, where the other SendLoginRequest
      // calls pass 0.
      SendLoginRequest(side, 22, side);
      state[side] = kLoginSessionWait;
      break;
    case kLoginSessionWait:
      if (!QueueEmpty()) break;
      // Whatever the reason for an invalid session, the player is told that the card is in use.
      if (Manager(side)->session.IsValid()) {
        state[side] = kLoginCardData;
      } else {
        PlaySe(kCueError);
        state[side] = kLoginErrorInUse;
        step[side] = kStepInUse;
      }
      break;
    case kLoginCardData:
      SendLoginRequest(side, 28, 0);
      state[side] = kLoginCardDataWait;
      break;
    case kLoginCardDataWait:
      if (!QueueEmpty()) break;
      // Copied out now, before the details request sets a new context on the same manager.
      TakeCardDataBlock(side);
      state[side] = kLoginDetails;
      break;
    case kLoginDetails:
      SendLoginRequest(side, 27, 0);
      state[side] = kLoginDetailsWait;
      break;
    case kLoginDetailsWait:
      if (!QueueEmpty()) break;
      // The question comes last because its prompt shows the player name and the record, which
      // CardRecord takes from the card details.
      state[side] = kLoginUseChooser;
      step[side] = kStepUseAsk;
      cursor[side] = kCursorYes;
      break;
    default: break;
  }
}

// The reissue and register questions: yes goes on with the request, no with the card
// get (reissue) or without the card (register).
void NetSession::RunYesNoChooser(int side) {
  // Kept in a constant because the state is overwritten below before the matching step is chosen.
  const bool reissue = state[side] == kLoginReissueChooser;
  if (!DecidePressed(side)) {
    RunChooser(side, false);
  } else if (cursor[side] == kCursorYes) {
    PlaySe(kCueDecide);
    PlaySe(kCueCardRead);
    state[side] = reissue ? kLoginReissue : kLoginRegister;
    step[side] = reissue ? kStepReissuing : kStepRegistering;
  } else if (cursor[side] == kCursorNo) {
    PlaySe(kCueDecide);
    if (reissue) {
      state[side] = kLoginCardGet;
    } else {
      // RunLogin returns true for this state on its next call, so a declined card still finishes
      // the login and RunEntry pushes the income notice.
      state[side] = kLoginDeclined;
      Slot(side).hasCard = 0;
    }
  }
}

// =================================================================================
// Prompts
// =================================================================================

namespace {

constexpr float kLineSpacing = 28.0f;
constexpr float kChooserGap = 42.0f;
constexpr float kTextScale = 0.6f;

// An initializer_list does not own its texts, it points at an array. The static objects in
// PromptOf keep those arrays alive; a Prompt returned by value from locals would leave `lines`
// dangling.
struct Prompt {
  float firstY;
  std::initializer_list<const char16_t*> lines;
  bool chooser;
};

// Steps 1 to 11 but 7, which has a layout of its own.
const Prompt* PromptOf(uint32_t step) {
  // Texts without a chooser are centred on 406 with 28 between lines: one line starts at 406, two
  // at 392, three at 378 and four at 364. Those with a chooser start at 364 to leave room below.
  static const Prompt kWaitCard{364.0f,
                                {u"Varsekをカードリーダーに", u"かざしてください。", u"Varsekを使用しない場合は",
                                 u"STARTボタンを押してください。"},
                                false};
  static const Prompt kFetching{406.0f, {u"Varsekデータ取得中…"}, false};
  static const Prompt kRegisterAsk{364.0f, {u"このVarsekは未使用です。", u"新規登録しますか？"}, true};
  static const Prompt kRegistering{406.0f, {u"新規登録を行っています…"}, false};
  static const Prompt kReissueAsk{364.0f, {u"Varsekが再発行予約されています。", u"再発行処理を行いますか？"}, true};
  static const Prompt kReissuing{406.0f, {u"再発行を行っています…"}, false};
  static const Prompt kBarred{392.0f, {u"このVarsekは使用禁止に", u"設定されています。"}, false};
  static const Prompt kInUse{392.0f, {u"このVarsekはほかのゲームで", u"すでに使用されています。"}, false};
  static const Prompt kFetchError{
      378.0f, {u"Varsekデータ取得中に", u"問題が発生しました。", u"かざしなおしてください。"}, false};
  switch (step) {
    case kStepWaitCard: return &kWaitCard;
    case kStepFetching: return &kFetching;
    case kStepRegisterAsk: return &kRegisterAsk;
    case kStepRegistering: return &kRegistering;
    case kStepReissueAsk: return &kReissueAsk;
    case kStepReissuing: return &kReissuing;
    case kStepBarred: return &kBarred;
    case kStepInUse: return &kInUse;
    case kStepFetchError: return &kFetchError;
    default: return nullptr;
  }
}

void DrawLine(plat::gfx::Device& device, const char16_t* text, float x, float y, float scale, uint32_t color) {
  DrawText(&device, kPromptFont, text, Vec2(x, y), Vec2(scale, scale), Vec2(0.0f, 0.0f), false, color, 4, true);
}

// Matches and wins of the card: its totals record (0, 0, 0).
struct Record {
  int64_t matches = 0;
  int64_t wins = 0;
};
Record CardRecord(int side) {
  const GAMEBRIMO_CZOPManager* manager = Manager(side);
  const CardDetail::CCardDetail* totals = manager != nullptr ? manager->FindCardDetail(0, 0, 0) : nullptr;
  // A missing record draws as 0 matches and 0 wins.
  if (totals == nullptr) return {};
  // Matches are the sum of three counters, the first of which is the wins. The first is widened
  // before adding, so the sum does not overflow 32 bits.
  return {static_cast<int64_t>(totals->score_ui1) + totals->score_ui2 + totals->score_ui3, totals->score_ui1};
}

}  // namespace

void NetSession::DrawPrompt(plat::gfx::Device& device, int side) {
  if (side < 0 || side > 1) return;
  const float x = side == 0 ? 320.0f : 960.0f;
  // Fades the prompt in over the first 12 frames of the entry: timer 6 gives 0.5. As the timer
  // runs on across retries, later prompts appear at full strength.
  const float alpha = std::min(1.0f, static_cast<float>(timer[side]) / 12.0f);
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, alpha);
  const bool waiting = WaitsForSide0(side);
  const Prompt* prompt = PromptOf(step[side]);
  // The use-card question has no Prompt but must go on to its own layout, and a waiting side 1 is
  // drawn even before its entry has taken a step.
  if (!waiting && prompt == nullptr && step[side] != kStepUseAsk) return;

  Vec2 size;
  DrawSprite(&device, ImageTexture(kPromptPanelImage), *GetImageSize(&size, kPromptPanelImage), Vec2(x, 400.0f),
             Vec2(0.5f, 1.0f), white, false, true);
  if (waiting) {
    DrawLine(device, u"お待ちください…", x, 406.0f, kTextScale, white);
    // Leaves before the countdown, as RunEntry does not advance the timer of a waiting side.
    return;
  }
  if (prompt != nullptr) {
    float y = prompt->firstY;
    for (const char16_t* line : prompt->lines) {
      DrawLine(device, line, x, y, kTextScale, white);
      y += kLineSpacing;
    }
    // The loop leaves y one line too far, so that line is taken back first: two lines from 364 end
    // at y = 420, the last one stands at 392, and the options go to 392 + 42 = 434.
    if (prompt->chooser) DrawChooser(device, x, y - kLineSpacing + kChooserGap, side);
  } else {
    float y = 280.0f;
    DrawLine(device, u"プレイヤー名", x, y, 0.42f, MakeColorHsva(0.0f, 0.0f, 0.04375f, alpha));
    y += 28.0f;
    char16_t name[9];
    const GAMEBRIMO_CZOPManager* manager = Manager(side);
    CardNameToWide(manager != nullptr ? manager->card.player_name : nullptr, sizeof(Card::CCard::player_name), name);
    TrimWideSpaces(name);
    DrawLine(device, name, x, y, 0.84f, white);
    y += 70.0f;
    const Record record = CardRecord(side);
    char16_t text[32];
    FormatDecimals(text, u"%d戦  %d勝", {record.matches, record.wins});
    DrawLine(device, text, x, y, kTextScale, white);
    y += 84.0f;
    DrawLine(device, u"このVarsekを使いますか？", x, y, kTextScale, white);
    DrawChooser(device, x, y + kChooserGap, side);
  }
  // Signed arithmetic and the lower bound of 0 are needed because the timer can pass the limit
  // while a request is running. With 61 frames left, 60 / 60 shows 1; with 60 left, 59 / 60 shows
  // 0.
  const int64_t seconds = std::max<int64_t>(0, (static_cast<int64_t>(kEntryFrames) - 1 - timer[side]) / 60);
  char16_t countdown[24];
  FormatDecimals(countdown, u"%d", {seconds});
  DrawLine(device, countdown, x + 175.0f, 555.0f, 0.5f, 0xFFFFFFFFu);
}

void NetSession::DrawChooser(plat::gfx::Device& device, float x, float y, int side) {
  // Must match the condition RunUseCardChooser passes to RunChooser. The wider spacing makes room
  // for the middle option.
  const bool rename = step[side] == kStepUseAsk && NetGameMode() != kModeVersus;
  const float d = rename ? 160.0f : 80.0f;
  const float alpha = std::min(1.0f, static_cast<float>(timer[side]) / 12.0f);
  const auto colorOf = [&](uint32_t option) {
    return MakeColorHsva(0.0f, 0.0f, cursor[side] == option ? 1.0f : 0.4f, alpha);
  };
  DrawLine(device, u"はい", x - d, y, kTextScale, colorOf(kCursorYes));
  if (rename) DrawLine(device, u"はい(名前変更)", x, y, kTextScale, colorOf(kCursorYesRename));
  DrawLine(device, u"いいえ", x + d, y, kTextScale, colorOf(kCursorNo));
}

// =================================================================================
// Ranking cache
// =================================================================================

namespace {

// The screens' list numbers: score, score UM, wins, then their second variants, all
// shops (0 to 5), then the same for this shop (6 to 11).
constexpr int kCacheListOf[12] = {4, 8, 0, 6, 10, 2, 5, 9, 1, 7, 11, 3};

// Clearing the field first leaves it empty for a null text, and copying at most N - 1 bytes keeps
// the last one as terminator.
template <size_t N>
void CopyCacheText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace

void NetSession::RefreshRankingCache() {
  // Cleared before anything else, so a missing manager or a shorter list leaves blank rows rather
  // than those of the last refresh.
  for (auto& list : rankingCache) std::fill(std::begin(list), std::end(list), RankingCacheRow{});
  const GAMEBRIMO_CZOPManager* manager = Manager(0);
  if (manager == nullptr) return;
  for (int k = 0; k < kRankingLists; ++k) {
    const bool wins = k < 4;
    const uint32_t count = std::min<uint32_t>(manager->GetRankingCount(k), kRankingCacheRows);
    for (uint32_t i = 0; i < count; ++i) {
      const ScoreRank::CScoreRank* row = manager->GetRankingRow(k, i);
      RankingCacheRow& cached = rankingCache[k][i];
      // The kind of list decides where the figures are: wins use the first and fourth of the
      // unsigned fields, scores the Bi1 field and the fifth.
      cached.value = wins ? static_cast<int64_t>(row->GetScoreUi1()) : row->GetScoreBi1();
      cached.number = wins ? row->GetScoreUi4() : row->GetScoreUi5();
      CopyCacheText(cached.playerName, row->GetPlayerName());
      CopyCacheText(cached.tenpoName, row->GetTenpoName());
      CopyCacheText(cached.pref, row->GetPref());
    }
  }
}

// `out` is left untouched for a list or row out of range, while a valid row past the end of a
// short list comes back blank.
void NetSession::GetRankingRow(RankingCacheRow* out, int list, int row) const {
  if (out == nullptr || list < 0 || list >= 12 || row < 0 || row >= kRankingCacheRows) return;
  *out = rankingCache[kCacheListOf[list]][row];
}
