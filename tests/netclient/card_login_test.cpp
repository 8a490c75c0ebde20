// The card entry and login in whole frames: the select screen runs each taking-part
// side's entry, pipe_peer answers as the card server through the service, the card
// readers are scripted. Outcomes (card flag, data block, character, income notice at
// the service), the requests in their order, the cues, the prompts as drawn, and two
// golden pictures of the prompts drawn headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/program/boot.h"
#include "engine/font.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/name_entry.h"
#include "game/select_lists.h"
#include "platform/gfx/gfx.h"
#include "tests/netclient/net_game.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;
using harness::Switch;

// Requests other than card requests in the lists of command types: minus their code.
constexpr int32_t kReissueTest = -static_cast<int32_t>(LCOMMAND_CARD_REISSUE_TEST_REQUEST);
constexpr int32_t kReissue = -static_cast<int32_t>(LCOMMAND_CARD_REISSUE_REQUEST);

// How the card server answers one login.
struct LoginScript {
  bool reissueReserved = false;
  int32_t cardResult = 1;  // 23: the card is not registered
  std::string name = "ケンタ";
  bool sessionValid = true;
  std::string cardData;  // the card data reply; empty: a sealed block with counter 9 = 17
  std::vector<DetailRow> details = {{0, 0, 0, 5, 3, 1}};
};

class CardLogin : public NetGame {
 protected:
  void Script(const LoginScript& s) {
    if (s.reissueReserved) {
      Answer(LCOMMAND_CARD_REISSUE_TEST_REQUEST, "*", {{SCOMMAND_CARD_REISSUE_TEST_REPLY, CardReply(1, "1")}});
    } else {
      // The card server's answer for a card without a reserved reissue: code 27.
      Answer(LCOMMAND_CARD_REISSUE_TEST_REQUEST, "*", {{SCOMMAND_CARD_REISSUE_TEST_REPLY, CardReply(27, "")}});
    }
    Answer(LCOMMAND_CARD_REISSUE_REQUEST, "*", {{SCOMMAND_CARD_REISSUE_REPLY, CardReply(1, "ok")}});
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x103",
           {{SCOMMAND_CARD_SELECT_REPLY, CardReply(s.cardResult, CardXml(kCard, s.name))}});
    Answer(LCOMMAND_CARD_INSERT_REQUEST, "0x203", {{SCOMMAND_CARD_INSERT_REPLY, CardReply(1, CardXml(kCard, ""))}});
    Answer(LCOMMAND_CARD_UPDATE_REQUEST, "0x303",
           {{SCOMMAND_CARD_UPDATE_REPLY, CardReply(1, CardXml(kCard, "NO NAME "))}});
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x191",
           {{SCOMMAND_CARD_SELECT_REPLY, CardReply(1, SessionXml(kCard, s.sessionValid))}});
    const std::string data = s.cardData.empty() ? BDataXml(kCard, SealedBlock({{9, 17}, {5, 4}})) : s.cardData;
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x108", {{SCOMMAND_CARD_SELECT_REPLY, CardReply(1, data)}});
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x105",
           {{SCOMMAND_CARD_SELECT_REPLY, CardReply(1, DetailListXml(s.details))}});
  }

  // The button is down in one frame, two frames from now (the board's latency), and the
  // frames run until it has been seen.
  void Press(int side, Switch sw) {
    const int frame = h_.Frame() + 2;
    h_.Tap(side, sw, frame);
    Frames(3);
  }
  bool UntilStep(int side, uint32_t step, int limit = 600) {
    return FramesUntil([&] { return g_NetSession.step[side] == step; }, limit);
  }
  bool UntilDone(int side, int limit = 600) {
    return FramesUntil([&] { return g_SidePlayRecords[side].entryDone != 0; }, limit);
  }
  // The side's entry starts and a card is held over its reader.
  void EnterWithCard(int side) {
    StartEntry(side);
    Frames(2);
    ReadCard(side, kCard);
  }
  // A login from the card on the reader to the use-card question.
  void LoginToQuestion(int side, const LoginScript& script = {}) {
    Script(script);
    EnterWithCard(side);
    ASSERT_TRUE(UntilStep(side, 7));
  }
  // Effects started in the frames from `first` on.
  std::vector<int32_t> Effects(int first) {
    std::vector<int32_t> out;
    for (int f = first; f < h_.Frame(); ++f) {
      for (const harness::Cue& cue : h_.At(f).cues) {
        if (cue.event == CueEvent::Effect) out.push_back(cue.n);
      }
    }
    return out;
  }
  // The income notices the service took after `after` requests: (card id, player, text).
  struct Income {
    uint32_t code;
    std::string cardId;
    int32_t player;
    std::string text;
  };
  std::vector<Income> Incomes(size_t after = 0) {
    std::vector<Income> out;
    const std::vector<Request> all = Requests();
    for (size_t i = after; i < all.size(); ++i) {
      const Request& r = all[i];
      if (r.code < LCOMMAND_INCOME_START_REQUEST || r.code > LCOMMAND_INCOME_CONTINUE_REQUEST) continue;
      Income income{r.code, std::string(r.payload.begin(), r.payload.begin() + 16),
                    pipewire::GetI32(&r.payload[IncomePayload::kPlayerOffset]),
                    std::string(r.payload.begin() + IncomePayload::kTextOffset, r.payload.end())};
      income.cardId.erase(std::find(income.cardId.begin(), income.cardId.end(), '\0'), income.cardId.end());
      income.text.erase(std::find(income.text.begin(), income.text.end(), '\0'), income.text.end());
      out.push_back(income);
    }
    return out;
  }
  // Card requests after `after` requests, as command types (0 for other requests' codes).
  std::vector<int32_t> CardTypes(size_t after) {
    std::vector<int32_t> out;
    const std::vector<Request> all = Requests();
    for (size_t i = after; i < all.size(); ++i) {
      const CardRequest card = ReadCardRequest(all[i]);
      out.push_back(card.type != 0 ? card.type : -static_cast<int32_t>(all[i].code));
    }
    return out;
  }
  PlayerSlot& Slot(int side) { return GetGameData().players[side]; }
};

// ---------------------------------------------------------------------------------
// The login's road
// ---------------------------------------------------------------------------------

// A card that is read, not reserved for a reissue, registered and free: every request
// in order, the question, yes, then the card's data block, character and the income
// start with the card's id.
TEST_F(CardLogin, ACardLogsInThroughEveryRequestInOrder) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  const size_t before = Requests().size();
  const int first = h_.Frame();
  ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0));
  EXPECT_EQ(CardTypes(before), (std::vector<int32_t>{kReissueTest, 0x103, 0x191, 0x108, 0x105}));
  EXPECT_EQ(g_NetSession.cursor[0], 1u);
  EXPECT_EQ(Effects(first), (std::vector<int32_t>{kCueCardRead}));
  // The session start named side 0 as player 1.
  const std::vector<Request> selects = RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before);
  EXPECT_EQ(webapi_test::Tree(ReadCardRequest(selects[1]).text).find("data(player_id=\"1\")") != std::string::npos,
            true);

  const int decide = h_.Frame();
  Press(0, Switch::Push1);
  ASSERT_TRUE(UntilDone(0));
  EXPECT_EQ(Slot(0).hasCard, 1);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(9), 17u);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(5), 4u);
  EXPECT_TRUE(g_PlayerDataBlocks[0].Verify());
  EXPECT_EQ(g_CharacterLists[0].size(), 35u);      // the lists were rebuilt for the card
  EXPECT_EQ(g_TitleScene.characterCursor[0], 22);  // 17 in 0..12, 14, 13, 22, 16, 18, 20, 23, 15, 19, 17
  EXPECT_EQ(g_SidePlayRecords[0].characterId, 17);
  EXPECT_EQ(g_PlayFields[0].characterId, 17);
  EXPECT_EQ(Effects(decide), (std::vector<int32_t>{kCueDecide}));
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Income> income = Incomes(before);
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].code, static_cast<uint32_t>(LCOMMAND_INCOME_START_REQUEST));
  EXPECT_EQ(income[0].cardId, kCard);
  EXPECT_EQ(income[0].player, 0);
  EXPECT_EQ(income[0].text, "INCOME_START\n");
}

// The entry's other endings: no card, the card skipped, declined, registered, reissued;
// each on a fresh program.
TEST_F(CardLogin, NoCardForTheWholeTimeIsLetThroughWithoutOne) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  const size_t before = Requests().size();
  StartEntry(0);
  const int start = h_.Frame();
  ASSERT_TRUE(UntilDone(0, 2000));
  EXPECT_EQ(h_.Frame() - start, 1661);  // the read starts, then 1660 frames of waiting
  EXPECT_EQ(Slot(0).hasCard, 0);
  EXPECT_EQ(g_NetSession.step[0], 12u);
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Income> income = Incomes(before);
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].cardId, "");
  EXPECT_EQ(income[0].text, "INCOME_START\n");
}

TEST_F(CardLogin, StartSkipsTheCardAtOnceAndAContinuedPlayReportsAContinue) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  const size_t before = Requests().size();
  Slot(0).playedBefore = 1;
  StartEntry(0);
  Frames(2);
  const int press = h_.Frame();
  Press(0, Switch::Start);
  EXPECT_NE(g_SidePlayRecords[0].entryDone, 0);
  EXPECT_EQ(Effects(press), (std::vector<int32_t>{kCueDecide}));
  EXPECT_EQ(cards_[0].state, GAMEKtoIO_CCardTask::kIdle);  // the reader was reset
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Income> income = Incomes(before);
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].code, static_cast<uint32_t>(LCOMMAND_INCOME_CONTINUE_REQUEST));
  EXPECT_EQ(income[0].text, "INCOME_CONTINUE\n");
}

TEST_F(CardLogin, AnUnregisteredCardDeclinedPlaysWithoutItButReportsItsId) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  LoginScript script;
  script.cardResult = 23;
  Script(script);
  const size_t before = Requests().size();
  EnterWithCard(0);
  ASSERT_TRUE(UntilStep(0, 3));
  EXPECT_EQ(Manager(0).cardResult, 0);
  Press(0, Switch::Right);
  EXPECT_EQ(g_NetSession.cursor[0], 3u);
  Press(0, Switch::Push2);
  ASSERT_TRUE(UntilDone(0));
  EXPECT_EQ(Slot(0).hasCard, 0);
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Income> income = Incomes(before);
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].cardId, kCard);
  EXPECT_TRUE(RequestsOf(LCOMMAND_CARD_INSERT_REQUEST, before).empty());
}

// A new card is registered, named "NO NAME " and then asked the use-card question.
TEST_F(CardLogin, ANewCardIsRegisteredAsNoNameThenAsked) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  LoginScript script;
  script.cardResult = 23;
  Script(script);
  const size_t before = Requests().size();
  EnterWithCard(0);
  ASSERT_TRUE(UntilStep(0, 3));
  const int decide = h_.Frame();
  Press(0, Switch::Push1);
  EXPECT_EQ(Effects(decide), (std::vector<int32_t>{kCueDecide, kCueCardRead}));
  ASSERT_TRUE(UntilStep(0, 7));
  EXPECT_EQ(CardTypes(before), (std::vector<int32_t>{kReissueTest, 0x103, 0x203, 0x303, 0x191, 0x108, 0x105}));
  const std::vector<Request> updates = RequestsOf(LCOMMAND_CARD_UPDATE_REQUEST, before);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(webapi_test::Tree(ReadCardRequest(updates[0]).text).find("player_name=\"NO NAME \""), std::string::npos);
  EXPECT_STREQ(Manager(0).GetPlayerName(), "NO NAME ");
}

// A reserved reissue answered no goes on with the card get; answered yes, the reissue is
// sent first.
TEST_F(CardLogin, AReservedReissueIsOfferedEitherWay) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  LoginScript script;
  script.reissueReserved = true;
  Script(script);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    const size_t before = Requests().size();
    g_SidePlayRecords[0].entryDone = 0;
    EnterWithCard(0);
    ASSERT_TRUE(UntilStep(0, 5));
    EXPECT_EQ(Manager(0).reissueFlag, 1u);
    if (!yes) Press(0, Switch::Right);
    Press(0, Switch::Push3);
    ASSERT_TRUE(UntilStep(0, 7));
    const std::vector<int32_t> reissue = {kReissueTest, kReissue};
    const std::vector<int32_t> rest = {0x103, 0x191, 0x108, 0x105};
    std::vector<int32_t> want = {reissue[0]};
    if (yes) want.push_back(reissue[1]);
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(CardTypes(before), want);
    // Declining the card ends this try.
    Press(0, Switch::Right);
    Press(0, Switch::Right);
    Press(0, Switch::Push1);
    g_SidePlayRecords[0].entryDone = 1;
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  }
}

// Declining the card at the question ends its session, clears the side's block, card
// and reader, and the entry starts over at step 0 with the time that is left.
TEST_F(CardLogin, DecliningTheCardEndsItsSessionAndStartsOver) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0));
  const size_t before = Requests().size();
  const uint32_t timer = g_NetSession.timer[0];
  Press(0, Switch::Right);
  Press(0, Switch::Right);
  EXPECT_EQ(g_NetSession.cursor[0], 3u);
  Press(0, Switch::Right);  // past the end: nothing, and no cue
  EXPECT_EQ(g_NetSession.cursor[0], 3u);
  Press(0, Switch::Push1);
  EXPECT_EQ(g_NetSession.step[0], 0u);
  Frames(1);
  EXPECT_EQ(g_NetSession.step[0], 1u);  // and its read started
  EXPECT_GT(g_NetSession.timer[0], timer);
  EXPECT_EQ(Slot(0).hasCard, 0);
  EXPECT_STREQ(Manager(0).GetPlayerName(), "");
  EXPECT_FALSE(Manager(0).details);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(9), 0u);
  EXPECT_EQ(g_PlayerDataBlocks[0].bytes[500], 1);
  EXPECT_EQ(cards_[0].cardData[0], 0);
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Request> ends = RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ReadCardRequest(ends[0]).type, 0x192);
  EXPECT_NE(webapi_test::Tree(ReadCardRequest(ends[0]).text).find("data(player_id=\"1\")"), std::string::npos);
}

TEST_F(CardLogin, EventModeQueuesNoIncomeNotice) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  g_OperatorSettings.words[kSetCoinSetting] = kCoinEventMode;
  const size_t before = Requests().size();
  StartEntry(0);
  Frames(2);
  Press(0, Switch::Start);
  ASSERT_NE(g_SidePlayRecords[0].entryDone, 0);
  Frames(10);
  EXPECT_TRUE(Incomes(before).empty());
  EXPECT_TRUE(Live().IsQueueEmpty());
}

// A versus on a one-unit cabinet: side 1 waits, with its own prompt, until side 0 is done.
TEST_F(CardLogin, InAVersusOnOneUnitSide1WaitsForSide0) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  g_GameMode = 12;
  StartEntry(0);
  StartEntry(1);
  Frames(30);
  EXPECT_EQ(g_NetSession.step[1], 0u);
  EXPECT_EQ(g_NetSession.step[0], 1u);
  const harness::DrawEntry* wait = h_.FindText(h_.Frame() - 1, u"お待ちください…", 19, 4);
  ASSERT_NE(wait, nullptr);
  EXPECT_FLOAT_EQ(wait->position.x, 960.0f);
  EXPECT_FLOAT_EQ(wait->position.y, 406.0f);
  EXPECT_EQ(h_.FindText(h_.Frame() - 1, u"27", 19, 4)->position.x, 495.0f);  // side 0's countdown only
  Press(0, Switch::Start);
  Frames(2);
  EXPECT_EQ(g_NetSession.step[1], 1u);
}

// ---------------------------------------------------------------------------------
// The login's failures
// ---------------------------------------------------------------------------------

// A card get that fails otherwise than "not registered" shows the barred card; a session
// that comes back invalid, the card in use elsewhere. Each with the error cue, for the
// prompt's stay, then the entry starts over.
TEST_F(CardLogin, FailedCardGetAndInvalidSessionShowTheirPrompts) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  struct Case {
    int32_t cardResult;
    bool sessionValid;
    uint32_t step;
  } cases[] = {{5, true, 8}, {1, false, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    LoginScript script;
    script.cardResult = c.cardResult;
    script.sessionValid = c.sessionValid;
    Script(script);
    g_SidePlayRecords[0].entryDone = 0;
    EnterWithCard(0);
    const int start = h_.Frame();
    ASSERT_TRUE(UntilStep(0, c.step));
    const std::vector<int32_t> effects = Effects(start);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.back(), kCueError);
    ASSERT_TRUE(UntilStep(0, 1, 200));  // 180 frames of the prompt, then the entry anew
    EXPECT_EQ(Slot(0).hasCard, 0);
    Press(0, Switch::Start);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  }
}

// A card data reply that does not parse fails its command: the login shows the fetch
// problem, the side's block is untouched and the manager's data too.
TEST_F(CardLogin, GarbledCardDataShowsTheFetchProblemAndLeavesTheBlock) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  LoginScript script;
  script.cardData = "<root><card_bdata><bdata>!!!</bdata><bdata_size>4</bdata_size>";
  Script(script);
  g_PlayerDataBlocks[0].Reset();
  g_PlayerDataBlocks[0].SetValue(9, 3);
  g_PlayerDataBlocks[0].Seal();
  const PlayerDataBlock block = g_PlayerDataBlocks[0];
  EnterWithCard(0);
  ASSERT_TRUE(UntilStep(0, 11));
  EXPECT_EQ(GetBrimoBase().lastErrorCode.load(), kLiveUnusableReply);
  EXPECT_EQ(Live().state, kLiveStateError);
  EXPECT_EQ(std::memcmp(block.bytes, g_PlayerDataBlocks[0].bytes, PlayerDataBlock::kSize), 0);
  EXPECT_EQ(Manager(0).cardData.GetBDataSize(), 0);
  EXPECT_EQ(Slot(0).hasCard, 0);
}

// A block of another size than 516 bytes, or one that fails its check, is replaced by a
// fresh one.
TEST_F(CardLogin, AWrongSizeOrBrokenBlockIsReset) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  std::vector<uint8_t> broken = SealedBlock({{9, 17}});
  broken[300] ^= 1;
  std::vector<uint8_t> shortBlock = SealedBlock({{9, 17}});
  shortBlock.pop_back();
  std::vector<uint8_t> longBlock = SealedBlock({{9, 17}});
  longBlock.push_back(0);
  for (const std::vector<uint8_t>* block : {&shortBlock, &longBlock, &broken}) {
    SCOPED_TRACE(block->size());
    LoginScript script;
    script.cardData = BDataXml(kCard, *block);
    g_SidePlayRecords[0].entryDone = 0;
    ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0, script));
    PlayerDataBlock fresh;
    fresh.Reset();
    EXPECT_EQ(std::memcmp(fresh.bytes, g_PlayerDataBlocks[0].bytes, PlayerDataBlock::kSize), 0);
    Press(0, Switch::Right);
    Press(0, Switch::Right);
    Press(0, Switch::Push1);  // declined: the next round starts clean
    Press(0, Switch::Start);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  }
}

// A service that never answers: the waits give up, the login shows the fetch problem and
// the entry, out of time, ends without a card.
TEST_F(CardLogin, ASilentServiceEndsTheEntryWithoutACard) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Script({});
  Silence(LCOMMAND_CARD_SELECT_REQUEST, "0x103");
  NoSettle();
  EnterWithCard(0);
  ASSERT_TRUE(UntilDone(0, 4000));
  EXPECT_EQ(Slot(0).hasCard, 0);
  EXPECT_EQ(g_NetSession.step[0], 12u);
  EXPECT_GE(g_NetSession.timer[0], kEntryFrames);
}

// The play's game over sends its income end only when the entry sent the start: not
// after an entry that ran out on an error prompt.
TEST_F(CardLogin, TheIncomeEndFollowsOnlyAnIncomeStart) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  struct Case {
    const char* what;
    bool cardFetchSilent;
    std::vector<uint32_t> incomes;
  } cases[] = {
      {"no card for the whole time", false, {LCOMMAND_INCOME_START_REQUEST, LCOMMAND_INCOME_END_REQUEST}},
      {"out of time on the fetch problem", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = Requests().size();
    g_SidePlayRecords[0].entryDone = 0;
    if (c.cardFetchSilent) {
      Script({});
      Silence(LCOMMAND_CARD_SELECT_REQUEST, "0x103");
      NoSettle();
      EnterWithCard(0);
    } else {
      StartEntry(0);
    }
    ASSERT_TRUE(UntilDone(0, 4000));
    GetNetLinks().creditTask->GameOver(0);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 2000));
    std::vector<uint32_t> incomes;
    for (const Income& income : Incomes(before)) incomes.push_back(income.code);
    EXPECT_EQ(incomes, c.incomes);
    GetNetLinks().creditTask->ReleasePlayer(0);
  }
}

// Offline, a side's play begins without its card: no entry runs.
TEST_F(CardLogin, OfflineTheEntryEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  Frames(5);
  StartEntry(0);
  EXPECT_NE(g_SidePlayRecords[0].entryDone, 0);
  EXPECT_EQ(Slot(0).hasCard, 0);
  EXPECT_EQ(Live().queue.back().command, 6);
  EXPECT_STREQ(Live().queue.back().text, "INCOME_START\n");
}

// ---------------------------------------------------------------------------------
// The name entry
// ---------------------------------------------------------------------------------

// Yes with a new name opens the name entry for the human side with the card's name, at
// most eight characters of it, however long the name on the card.
TEST_F(CardLogin, YesWithANewNameOpensTheNameEntry) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  g_GameMode = 10;
  g_HumanSide = 0;
  LoginScript script;
  script.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // the card's 32 bytes
  ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0, script));
  Press(0, Switch::Right);
  EXPECT_EQ(g_NetSession.cursor[0], 2u);
  Press(0, Switch::Push1);
  EXPECT_EQ(g_TitleScene.nameEntryOpen, 1);
  EXPECT_EQ(g_NameEntry.player, 0);
  EXPECT_EQ(std::u16string(g_NameEntry.name), u"ABCDEFGH");
  EXPECT_EQ(g_NameEntry.name[8], u'\0');
  EXPECT_EQ(Slot(0).hasCard, 1);
}

TEST(CardName, ConversionIsBoundedByBytesAndCharacters) {
  struct Case {
    std::string bytes;
    size_t size;
    std::u16string name;
  } cases[] = {
      {"ABCDEFGHIJKL", 12, u"ABCDEFGH"},         {"\x83\x50\x83\x93\x83\x5e", 6, u"ケンタ"},
      {"\x83\x50\x83\x93\x83\x5e", 5, u"ケン?"},  // a lead byte cut off at the field's end
      {std::string("AB\0CD", 5), 5, u"AB"},      {"NO NAME ", 8, u"NO NAME "},
  };
  for (const Case& c : cases) {
    char16_t out[9];
    std::fill(std::begin(out), std::end(out), u'x');
    CardNameToWide(c.bytes.data(), c.size, out);
    EXPECT_EQ(std::u16string(out), c.name);
    EXPECT_EQ(out[8], u'\0');
  }
}

// ---------------------------------------------------------------------------------
// Prompts
// ---------------------------------------------------------------------------------

const harness::DrawEntry* TextAt(harness::FrameHarness& h, std::u16string_view text) {
  return h.FindText(h.Frame() - 1, text, 19, 4);
}

// Step 1's four lines 28 apart from y 364, fading in over 12 frames, the countdown under
// them; side 1 at x 960.
TEST_F(CardLogin, TheCardPromptLinesFadeAndCountDown) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  StartEntry(1);
  const char16_t* lines[] = {u"Varsekをカードリーダーに", u"かざしてください。", u"Varsekを使用しない場合は",
                             u"STARTボタンを押してください。"};
  for (uint32_t timer : {0u, 6u, 12u, 600u}) {
    SCOPED_TRACE(timer);
    ASSERT_TRUE(FramesUntil([&] { return g_NetSession.timer[1] == timer && g_NetSession.step[1] == 1; }, 700));
    for (int i = 0; i < 4; ++i) {
      const harness::DrawEntry* line = TextAt(h_, lines[i]);
      ASSERT_NE(line, nullptr) << i;
      EXPECT_FLOAT_EQ(line->position.x, 960.0f);
      EXPECT_FLOAT_EQ(line->position.y, 364.0f + 28.0f * i);
      EXPECT_FLOAT_EQ(line->scale.x, 0.6f);
      EXPECT_EQ(line->alpha(), timer >= 12 ? 255u : timer * 256 / 12);
    }
    const std::u16string seconds = timer == 600 ? u"17" : u"27";
    const harness::DrawEntry* countdown = TextAt(h_, seconds);
    ASSERT_NE(countdown, nullptr);
    EXPECT_FLOAT_EQ(countdown->position.x, 960.0f + 175.0f);
    EXPECT_FLOAT_EQ(countdown->position.y, 555.0f);
    EXPECT_FLOAT_EQ(countdown->scale.x, 0.5f);
    EXPECT_EQ(countdown->color, 0xFFFFFFFFu);
    EXPECT_NE(h_.FindImage(h_.Frame() - 1, kPromptPanelImage), nullptr);
  }
}

// The use-card question: the name trimmed, matches and wins from the totals record
// (0, 0, 0), the question and the chooser; three options 160 apart, two 80 apart in a
// versus.
TEST_F(CardLogin, TheUseCardQuestionShowsNameRecordAndChooser) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  for (const int32_t mode : {10, 12}) {
    SCOPED_TRACE(mode);
    g_GameMode = mode;
    LoginScript script;
    script.name = "\u3000ケンタ ";  // an ideographic space before, a space after
    script.details = {{0, 1, 0, 9, 9, 9}, {0, 0, 0, 5, 3, 1}};
    g_SidePlayRecords[0].entryDone = 0;
    ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0, script));
    Frames(1);
    const harness::DrawEntry* label = TextAt(h_, u"プレイヤー名");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->position.y, 280.0f);
    EXPECT_FLOAT_EQ(label->scale.x, 0.42f);
    const harness::DrawEntry* name = TextAt(h_, u"ケンタ");
    ASSERT_NE(name, nullptr);
    EXPECT_FLOAT_EQ(name->position.y, 308.0f);
    EXPECT_FLOAT_EQ(name->scale.x, 0.84f);
    const harness::DrawEntry* record = TextAt(h_, u"9戦  5勝");
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->position.y, 378.0f);
    const harness::DrawEntry* question = TextAt(h_, u"このVarsekを使いますか？");
    ASSERT_NE(question, nullptr);
    EXPECT_FLOAT_EQ(question->position.y, 462.0f);
    const float d = mode == 12 ? 80.0f : 160.0f;
    const harness::DrawEntry* yes = TextAt(h_, u"はい");
    const harness::DrawEntry* no = TextAt(h_, u"いいえ");
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_FLOAT_EQ(yes->position.x, 320.0f - d);
    EXPECT_FLOAT_EQ(no->position.x, 320.0f + d);
    EXPECT_FLOAT_EQ(yes->position.y, 504.0f);
    EXPECT_EQ(yes->color, 0xFFFFFFFFu);  // under the cursor
    EXPECT_EQ(no->color, MakeColorHsva(0.0f, 0.0f, 0.4f, 1.0f));
    EXPECT_EQ(TextAt(h_, u"はい(名前変更)") != nullptr, mode != 12);
    // The right button skips the new-name choice in a versus.
    Press(0, Switch::Right);
    EXPECT_EQ(g_NetSession.cursor[0], mode == 12 ? 3u : 2u);
    Press(0, Switch::Left);
    EXPECT_EQ(g_NetSession.cursor[0], 1u);
    Press(0, Switch::Right);
    if (mode != 12) Press(0, Switch::Right);
    Press(0, Switch::Push1);  // no
    Press(0, Switch::Start);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  }
}

// A card without a totals record shows 0 matches and 0 wins.
TEST_F(CardLogin, NoTotalsRecordShowsNoMatches) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  LoginScript script;
  script.details = {{0, 1, 0, 9, 9, 9}};
  ASSERT_NO_FATAL_FAILURE(LoginToQuestion(0, script));
  Frames(1);
  EXPECT_NE(TextAt(h_, u"0戦  0勝"), nullptr);
}

// ---------------------------------------------------------------------------------
// Golden pictures
// ---------------------------------------------------------------------------------

// The prompts as they look, drawn headless from the placeholder resources: both sides
// at step 1 under the closing notice, both at the question (side 1's cursor on the new
// name), and the error box over the fetch problem it sends them to. Run with QUILLON_UPDATE_GOLDEN=1 to write the golden pictures anew, and look at them.
TEST_F(CardLogin, GoldenPrompts) {
  harness::Options options;
  options.device = harness::DeviceKind::Headless;
  options.ioUnits = 2;  // a versus on two units: neither side waits for the other
  ASSERT_NO_FATAL_FAILURE(BootOnline(options));
  testsupport::TempDir dir;
  const auto check = [&](const char* name) {
    const auto shot = dir.path() / name;
    std::string error;
    ASSERT_TRUE(h_.Device().SavePng(g_OffscreenTarget.target.get(), shot, &error)) << error;
    std::string failure;
    EXPECT_TRUE(testsupport::MatchesGolden(shot, std::filesystem::path(QUILLON_GOLDEN_DIR) / name, &failure)) << failure;
  };
  Script({});
  StartEntry(0);
  StartEntry(1);
  time_->hour = 23;
  time_->minute = 55;
  ASSERT_TRUE(FramesUntil([&] { return g_NetSession.timer[0] >= 30 && g_FrameTime.frameCount % 150 == 0; }, 400));
  check("card_prompt_wait.png");

  time_->hour = 12;
  ReadCard(0, kCard);
  ASSERT_TRUE(UntilStep(0, 7));
  ReadCard(1, kCard);
  ASSERT_TRUE(UntilStep(1, 7));
  Press(1, Switch::Right);
  check("card_prompt_question.png");

  // A failing command: the box, and every running login on its fetch problem.
  Live().PushRequest(47, 0, 0, 0, nullptr);
  NoSettle();
  ASSERT_TRUE(FramesUntil([&] { return Live().errorShown != 0; }, 200));
  check("card_prompt_error.png");

  // The box is the text's size in font 19 at 0.8 and 10 pixels more, centred on the
  // picture: its edges where its black meets the panels behind it, on a row of its top
  // margin.
  testsupport::Picture picture;
  ASSERT_TRUE(testsupport::ReadPng(dir.path() / "card_prompt_error.png", &picture));
  Vec2 size;
  MeasureText(&size, 19, NetErrorText(kErrorBoxCommunication), Vec2(0.8f, 0.8f));
  const int row = static_cast<int>(360.0f - (size.y + 10.0f) / 2.0f) + 2;
  int left = 400, right = 900;
  while (left < 640 && picture.At(left, row) != 0xFF000000u) ++left;
  while (right > 640 && picture.At(right, row) != 0xFF000000u) --right;
  EXPECT_NEAR(left, 640.0f - (size.x + 10.0f) / 2.0f, 1.5f);
  EXPECT_NEAR(right, 640.0f + (size.x + 10.0f) / 2.0f, 1.5f);
}

}  // namespace
