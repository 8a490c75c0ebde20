// The live command queue in whole frames, against pipe_peer as the network service:
// order while a command is outstanding, refusals without a service, the certification
// that never comes, failures and the error box's kind, a silent service and one that
// goes away, the card get's result, the income echo; the launcher link against
// launcher_peer; the shop hours as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "cabinet/cabinet_io.h"
#include "game/game_links.h"
#include "netclient/client/brimo_api.h"
#include "platform/framework/framework.h"
#include "tests/netclient/net_game.h"

namespace {

using namespace nettest;

constexpr char kOtherCard[] = "1111222233334444";

class LiveQueue : public NetGame {
 protected:
  // Frames until the live task's state is `state`; the frames it took.
  int FramesToState(uint32_t state, int limit) {
    for (int i = 1; i <= limit; ++i) {
      Frames(1);
      if (Live().state == state) return i;
    }
    return -1;
  }
  // Frames the error box shows, from now until it hides (at most `limit`).
  int ErrorBoxFrames(int limit) {
    int shown = 0;
    for (int i = 0; i < limit; ++i) {
      Frames(1);
      if (Live().errorShown == 0) return shown;
      ++shown;
    }
    return shown;
  }
};

// ---------------------------------------------------------------------------------
// Order
// ---------------------------------------------------------------------------------

TEST_F(LiveQueue, APushWhileACommandIsOutstandingWaitsForIt) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_GAME_START_REQUEST, "*");
  NoSettle();
  const size_t before = Requests().size();
  Live().PushTextRequest(2, 0, 0, nullptr, "LUMODROP\n");
  Frames(3);
  Live().PushTextRequest(17, 0, 0, nullptr, nullptr);
  Frames(20);
  ASSERT_TRUE(AwaitRequests(LCOMMAND_GAME_START_REQUEST, before, 1));
  EXPECT_EQ(RequestsOf(LCOMMAND_GAME_START_REQUEST, before).size(), 1u);
  EXPECT_TRUE(RequestsOf(LCOMMAND_SERVICE_VERSION_REQUEST, before).empty());
  EXPECT_EQ(Live().queue.size(), 2u);

  // From the reply on, each frame waits for what the service is to answer.
  service_.Reply(SCOMMAND_GAME_STATUS_REPLY);
  Settle();
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
  const std::vector<Request> after = Requests();
  ASSERT_GE(after.size(), before + 2);
  EXPECT_EQ(after[before].code, LCOMMAND_GAME_START_REQUEST);
  EXPECT_EQ(after[before + 1].code, LCOMMAND_SERVICE_VERSION_REQUEST);
  EXPECT_STREQ(GetBrimoBase().serviceVersion, "2.59 2011/07/19");
}

// Commands 35 to 46 are the six rankings in pairs, the odd command of each pair this
// shop's: each reaches the service, in order, as a ranking request of its number and
// variant, the odd one with the certified store and the shop in its query (scope 1), the
// even one with neither (scope 0).
TEST_F(LiveQueue, EachRankingCommandAsksForItsRankingAndScope) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  const size_t before = Requests().size();
  for (int32_t command = 35; command <= 46; ++command) Live().PushRequest(command, 0, 0, 0, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 600));
  ASSERT_TRUE(AwaitRequests(LCOMMAND_RANKING_DATA_REQUEST, before, 12));
  const std::vector<Request> sent = RequestsOf(LCOMMAND_RANKING_DATA_REQUEST, before);
  ASSERT_EQ(sent.size(), 12u);
  const uint32_t numbers[] = {4116, 4120, 4125};  // wins, score, score UM
  for (int k = 0; k < 12; ++k) {
    const int32_t command = 35 + k;
    SCOPED_TRACE(command);
    const bool thisShop = command % 2 == 1;
    const int variant = k / 2;  // wins, wins second variant, score, ...
    RankingDataPayload r;
    ASSERT_TRUE(RankingDataPayload::Decode(sent[k].payload, &r));
    EXPECT_EQ(r.commandType, numbers[variant / 2]);
    EXPECT_EQ(r.storeId, thisShop ? static_cast<uint32_t>(kShopId) : 0u);
    ASSERT_TRUE(r.query.has_value());
    std::string query(*r.query);
    while (!query.empty() && query.back() == '\0') query.pop_back();
    EXPECT_EQ(webapi_test::Tree(query),
              std::string(webapi_test::kDeclaration) + "root(data(offset=\"0\" row_count=\"100\" pcol1=\"" +
                  std::to_string(variant % 2) + "\"" + (thisShop ? " tenpo_id=\"1234\"" : "") + "))");
  }
}

// The text field keeps at most 1023 bytes and its terminator, whatever is pushed; the
// extra field takes a card id's 16 characters without one.
TEST(LiveRequests, TextsStayInsideTheirFields) {
  testsupport::TempRoot root;
  testsupport::ScopedEnv runDir{"QUILLON_RUN_DIR", (root.path() / "run").string()};
  GAMEBRIMO_CLiveTask live;
  const std::string longText(2000, 'T');
  live.PushRequest(2, 0, 0, 0, longText.c_str());
  live.PushTextRequest(6, 1, 0, "0123456789ABCDEF-and-more", longText.c_str());
  live.PushTextRequest(6, 1, 0, nullptr, nullptr);
  ASSERT_EQ(live.queue.size(), 3u);
  for (const LiveRequest& r : {live.queue[0], live.queue[1]}) {
    EXPECT_EQ(strnlen(r.text, sizeof r.text), 1023u);
    EXPECT_EQ(r.text[1023], '\0');
  }
  EXPECT_EQ(std::string(live.queue[0].extra, 16), std::string(16, '\0'));
  EXPECT_EQ(live.queue[0].player, 0);
  EXPECT_EQ(std::string(live.queue[1].extra, 16), "0123456789ABCDEF");
  EXPECT_EQ(live.queue[1].player, -1);
  EXPECT_EQ(live.queue[1].argument, 1);
  EXPECT_EQ(std::string(live.queue[2].text, 4), std::string(4, '\0'));
}

// ---------------------------------------------------------------------------------
// Refusals and the error box
// ---------------------------------------------------------------------------------

// No service: the client start is refused every frame; after 61 refusals the box shows
// kind 3 for 300 frames and the start is dropped. The start-up does not wait for it.
TEST_F(LiveQueue, WithoutAServiceTheStartIsRefusedThenShownAndDropped) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  NoSettle();
  EXPECT_EQ(FramesToState(kLiveStateError, 200), 62);  // frame 0 takes it up, 61 refusals
  EXPECT_EQ(Live().queue.front().command, 0);
  EXPECT_EQ(ErrorBoxFrames(400), 300);
  EXPECT_EQ(Live().errorKind, kErrorBoxCommunication);
  EXPECT_NE(Live().queue.front().command, 0);  // the next one: the start-up's requests
  EXPECT_EQ(Live().online, 0u);
  ASSERT_TRUE(FramesUntil([] { return g_GamePhase == kPhaseTitle; }, 400));
  EXPECT_FALSE(Live().IsQueueEmpty());
}

// A command number past the table is refused like a refused request, then given up,
// and the queue goes on.
TEST_F(LiveQueue, ACommandOutOfTheTableIsAbandoned) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  NoSettle();
  Live().PushRequest(47, 0, 0, 0, nullptr);
  Live().PushTextRequest(17, 0, 0, nullptr, nullptr);
  EXPECT_EQ(FramesToState(kLiveStateError, 200), 62);
  EXPECT_EQ(ErrorBoxFrames(400), 300);
  EXPECT_EQ(Live().errorKind, kErrorBoxCommunication);
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
}

// The service takes the start but certifies nothing: after 600 frames the start is
// issued again, the existing client refuses it, and after 61 refusals the box shows the
// kind of the last error code (a certification error leaves the start waiting).
struct CertCase {
  int32_t code;
  uint32_t kind;
};
class NoCertification : public LiveQueue, public ::testing::WithParamInterface<CertCase> {};

TEST_P(NoCertification, StartIsReissuedRefusedAndShownByTheLastError) {
  ASSERT_NO_FATAL_FAILURE(StartService(false));
  ASSERT_NO_FATAL_FAILURE(Boot());
  NoSettle();
  Frames(30);
  ASSERT_NO_FATAL_FAILURE(Deliver(SCOMMAND_CERT_ERROR, ServiceErrorPayload{GetParam().code}.Encode(),
                                  kBrimoEventCertError, kBrimoSlotFailed));
  Frames(30);
  EXPECT_EQ(Live().state, kLiveWaiting);
  EXPECT_EQ(Live().queue.front().command, 0);
  // 600 frames of waiting from frame 1, the re-issue, 61 refusals.
  const int toError = FramesToState(kLiveStateError, 1000);
  EXPECT_EQ(60 + toError, 1 + 1 + 601 + 61);                // take-up, send, waits, refusals
  EXPECT_EQ(RequestsOf(LCOMMAND_CLIENT_START).size(), 1u);  // the re-issue went nowhere
  Frames(1);
  EXPECT_EQ(Live().errorShown, 1u);
  EXPECT_EQ(Live().errorKind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(LiveQueue, NoCertification,
                         ::testing::Values(CertCase{0x21000001, kErrorBoxShopUnknown},
                                           CertCase{0x21000002, kErrorBoxTooManyCabinets},
                                           CertCase{0x21000003, kErrorBoxCommunication}),
                         [](const ::testing::TestParamInfo<CertCase>& param) {
                           return "Kind" + std::to_string(param.param.kind);
                         });

// A failed command shows the box by the last error code: a lost link is kind 2 and takes
// the game offline.
TEST_F(LiveQueue, ALostLinkShowsTheCableBoxAndGoesOffline) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_GAME_START_REQUEST, "*");
  NoSettle();
  Live().PushTextRequest(2, 0, 0, nullptr, "LUMODROP\n");
  Frames(5);
  EXPECT_EQ(Live().state, kLiveWaiting);
  ASSERT_NO_FATAL_FAILURE(
      Deliver(SCOMMAND_NW_ERROR, ServiceErrorPayload{0x2000000A}.Encode(), kBrimoEventNwError, kBrimoSlotFailed));
  ASSERT_TRUE(FramesUntil([&] { return Live().errorShown != 0; }, 300));
  EXPECT_EQ(Live().errorKind, kErrorBoxCable);
  EXPECT_EQ(Live().online, 0u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusOffline);
}

// The reply of an income notice must echo the player and the kind that were sent.
TEST_F(LiveQueue, AnIncomeReplyForAnotherPlayerFails) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Answer(LCOMMAND_INCOME_START_REQUEST, "*",
         {{SCOMMAND_INCOME_STATUS_REPLY, Hexed(IncomeStatusReplyPayload{1, 0}.Encode())}});
  Live().PushTextRequest(6, 0, 0, nullptr, "INCOME_START\n");
  ASSERT_TRUE(FramesUntil([&] { return Live().errorShown != 0; }, 300));
  EXPECT_EQ(Live().errorKind, kErrorBoxCommunication);
  const std::vector<Request> income = RequestsOf(LCOMMAND_INCOME_START_REQUEST);
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(pipewire::GetI32(&income[0].payload[IncomePayload::kPlayerOffset]), 0);
}

// The card get's outcome reaches the manager: 1 read, 0 for the card server's
// unregistered card (23), 2 for any other failure; the failures are dropped quietly.
TEST_F(LiveQueue, CardGetResultByTheErrorCode) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  struct Case {
    int32_t result;
    int32_t cardResult;
  } cases[] = {{23, 0}, {5, 2}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x103",
           {{SCOMMAND_CARD_SELECT_REPLY, CardReply(c.result, CardXml(kCard, "ケンタ"))}});
    Manager(0).cardResult = 7;
    Live().SetPlayerCardId(0, kCard);
    Live().PushRequest(25, 0, 0, 0, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 300));
    EXPECT_EQ(Manager(0).cardResult, c.cardResult);
    EXPECT_EQ(Live().errorShown, 0u);
  }
  EXPECT_STREQ(Manager(0).GetPlayerName(), "\x83\x50\x83\x93\x83\x5e");  // ケンタ in code page 932
}

// A card detail update that fails lets go of its pending record, whether its reply
// failed or it was refused until given up: else the next update would send it again.
TEST_F(LiveQueue, AFailedDetailUpdateDropsItsPendingRecord) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Answer(LCOMMAND_CARD_UPDATE_REQUEST, "0x304", {{SCOMMAND_CARD_UPDATE_REPLY, CardReply(5, "")}});
  enum class How { FailedReply, Refused };
  for (How how : {How::FailedReply, How::Refused}) {
    SCOPED_TRACE(how == How::FailedReply ? "a failed reply" : "61 refusals");
    if (how == How::Refused) {
      service_.Command("close");  // the client refuses everything from now on
      ASSERT_TRUE(service_.Process().WaitForLine("closed", 5000).has_value());
      ASSERT_TRUE(SlotReads(kBrimoEventFailure, kBrimoSlotFailed));
      NoSettle();
    }
    Manager(0).pendingDetails.clear();
    for (uint32_t n : {1u, 2u}) {
      CardDetail::CCardDetail d;
      d.pcol1 = n;
      Manager(0).pendingDetails.push_back(d);
    }
    Live().SetPlayerCardId(0, kCard);
    Live().PushRequest(32, 0, 0, 0, nullptr);
    ASSERT_GT(FramesToState(kLiveStateError, 100), 0);
    ASSERT_EQ(Manager(0).pendingDetails.size(), 1u);
    EXPECT_EQ(Manager(0).pendingDetails[0].pcol1, 2u);
    EXPECT_EQ(ErrorBoxFrames(400), 300);
  }
}

// The event list's change mark is taken by the next frame and reset, so each change
// is seen once.
TEST_F(LiveQueue, EachFrameTakesTheEventListChangeMark) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  EventNoticeItem item;
  item.fileSize = 1;
  item.endTime = 10;
  struct Case {
    uint32_t notice;  // 0: none
    int32_t slot;
    uint32_t taken;
  } cases[] = {
      {SCOMMAND_EFFECTIVE_EVENT_NOTICE, kBrimoEventEffectiveEvent, 1},
      {0, 0, 0},
      {SCOMMAND_INEFFECTIVE_EVENT_NOTICE, kBrimoEventIneffectiveEvent, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    if (c.notice != 0) {
      GetBrimoBase().slots[c.slot] = kBrimoSlotIdle;
      service_.Reply(c.notice, EventNoticePayload{{item}}.Encode());
      ASSERT_TRUE(SlotReads(c.slot, kBrimoSlotDone));
    }
    Frames(1);
    EXPECT_EQ(Live().eventListChange, c.taken);
    EXPECT_EQ(GetBrimoBase().eventListChange.load(), 0);
  }
}

// ---------------------------------------------------------------------------------
// Silence and a service that goes away
// ---------------------------------------------------------------------------------

// A reply that never comes: the command is sent again after 600 frames, twice, and the
// third wait gives up with the time-out code and the box.
TEST_F(LiveQueue, ASilentServiceGetsTwoResendsThenTheCommandFails) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_SERVICE_VERSION_REQUEST, "*");
  NoSettle();
  const size_t before = Requests().size();
  Live().PushTextRequest(17, 0, 0, nullptr, nullptr);
  const int frames = FramesToState(kLiveStateError, 3 * 700);
  EXPECT_EQ(frames, 1 + 3 * 602);  // take-up, then (issue, 601 waiting frames) three times
  EXPECT_EQ(RequestsOf(LCOMMAND_SERVICE_VERSION_REQUEST, before).size(), 3u);
  EXPECT_EQ(GetBrimoBase().lastErrorCode.load(), kLiveTimeoutError);
  Frames(1);
  EXPECT_EQ(Live().errorKind, kErrorBoxCommunication);
  EXPECT_EQ(ErrorBoxFrames(400), 299);
  EXPECT_TRUE(Live().IsQueueEmpty());
}

// A card request that gets no answer stays open in the client, which refuses another
// card request meanwhile: the task waits for the one it sent three times instead of
// sending it again, then gives it up with the time-out code and the box.
TEST_F(LiveQueue, ASilentCardRequestIsWaitedForThenFails) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_CARD_SELECT_REQUEST, "*");
  NoSettle();
  Live().SetPlayerCardId(0, kCard);
  const size_t before = Requests().size();
  Live().PushRequest(28, 0, 0, 0, nullptr);  // card data get: its failure shows the box
  const int frames = FramesToState(kLiveStateError, 3 * 700);
  EXPECT_EQ(frames, 2 + 3 * 601);  // take-up, send, then 601 waiting frames three times
  EXPECT_EQ(RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before).size(), 1u);
  EXPECT_EQ(GetBrimoBase().lastErrorCode.load(), kLiveTimeoutError);
  Frames(1);
  EXPECT_EQ(Live().errorKind, kErrorBoxCommunication);
}

// A card reply that comes late, after the first wait, is still taken.
TEST_F(LiveQueue, ALateCardReplyIsTaken) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_CARD_SELECT_REQUEST, "*");
  NoSettle();
  Live().SetPlayerCardId(0, kCard);
  Manager(0).cardResult = 7;
  const size_t before = Requests().size();
  Live().PushRequest(25, 0, 0, 0, nullptr);
  Frames(900);
  ASSERT_EQ(Live().state, kLiveWaiting);
  service_.Reply(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, Text(CardXml(kCard, "KENTA"))}.Encode());
  ASSERT_TRUE(SlotReads(kBrimoEventCardSelect, kBrimoSlotDone));
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 300));
  EXPECT_EQ(Manager(0).cardResult, 1);
  EXPECT_EQ(Live().errorShown, 0u);
  EXPECT_EQ(RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before).size(), 1u);
}

// Given up, a card request is let go in the client as well: the next player's login
// goes out at once instead of being refused until the service answers the lost request,
// and takes its own replies (the reissue test's reply, of another kind, shows that the
// service has moved past the lost card data get).
TEST_F(LiveQueue, AGivenUpCardRequestLetsTheNextLoginGoOut) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_CARD_SELECT_REQUEST, "0x108");
  Answer(LCOMMAND_CARD_REISSUE_TEST_REQUEST, "*", {{SCOMMAND_CARD_REISSUE_TEST_REPLY, CardReply(1, "1")}});
  Answer(LCOMMAND_CARD_SELECT_REQUEST, "0x103",
         {{SCOMMAND_CARD_SELECT_REPLY, CardReply(1, CardXml(kOtherCard, "AKIRA"))}});
  NoSettle();
  Live().SetPlayerCardId(0, kCard);
  const size_t before = Requests().size();
  Live().PushRequest(28, 0, 0, 0, nullptr);  // side 0's card data get: never answered
  ASSERT_EQ(FramesToState(kLiveStateError, 3 * 700), 2 + 3 * 601);
  EXPECT_EQ(BrimoApiIsCardRequestPending(), 0);

  // Side 1's login, pushed while the box shows.
  Live().SetPlayerCardId(1, kOtherCard);
  Manager(1).cardResult = 7;
  Live().PushTextRequest(18, 1, 0, kOtherCard, nullptr);
  Live().PushRequest(25, 0, 0, 1, nullptr);
  // Each goes out once the box has gone, and its reply is in before the next frame.
  for (const int32_t slot : {kBrimoEventCardReissueTest, kBrimoEventCardSelect}) {
    ASSERT_TRUE(FramesUntil([&] { return Live().state == kLiveWaiting; }, 400));
    EXPECT_TRUE(SlotReads(slot, kBrimoSlotDone));
  }
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 10));
  EXPECT_EQ(Manager(1).reissueFlag, 1u);
  EXPECT_EQ(Manager(1).cardResult, 1);
  EXPECT_STREQ(Manager(1).GetPlayerName(), "AKIRA");
  EXPECT_EQ(RequestsOf(LCOMMAND_CARD_REISSUE_TEST_REQUEST, before).size(), 1u);
  EXPECT_EQ(RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before).size(), 2u);
}

// The answer to a given-up card request can still come once the next card request is
// out. A card reply names only its kind and the service answers in order, so the first
// of its kind is the late one and is dropped: side 0's card get waits for its own reply
// and never takes side 1's card.
TEST_F(LiveQueue, ALateAnswerToAGivenUpCardRequestIsNotTakenByTheNext) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_CARD_SELECT_REQUEST, "*");
  NoSettle();
  Live().SetPlayerCardId(1, kOtherCard);
  const size_t before = Requests().size();
  Live().PushRequest(25, 0, 0, 1, nullptr);  // side 1's card get: given up, dropped quietly
  ASSERT_EQ(FramesToState(kLiveDone, 3 * 700), 2 + 3 * 601);
  EXPECT_EQ(Manager(1).cardResult, 2);

  Live().SetPlayerCardId(0, kCard);
  Live().PushRequest(25, 0, 0, 0, nullptr);
  ASSERT_EQ(FramesToState(kLiveWaiting, 10), 2);
  // Side 1's late answer, then a game-status reply that the dispatcher handles after it.
  service_.Reply(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, Text(CardXml(kOtherCard, "AKIRA"))}.Encode());
  GetBrimoBase().slots[kBrimoEventGameStatus] = kBrimoSlotIdle;
  service_.Reply(SCOMMAND_GAME_STATUS_REPLY);
  ASSERT_TRUE(SlotReads(kBrimoEventGameStatus, kBrimoSlotDone));
  Frames(5);
  EXPECT_EQ(Live().state, kLiveWaiting);
  EXPECT_EQ(Manager(0).cardResult, 0);  // as the send left it
  EXPECT_STRNE(Manager(0).GetPlayerName(), "AKIRA");

  service_.Reply(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, Text(CardXml(kCard, "KENTA"))}.Encode());
  ASSERT_TRUE(SlotReads(kBrimoEventCardSelect, kBrimoSlotDone));
  ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 10));
  EXPECT_EQ(Manager(0).cardResult, 1);
  EXPECT_STREQ(Manager(0).GetPlayerName(), "KENTA");
  EXPECT_EQ(RequestsOf(LCOMMAND_CARD_SELECT_REQUEST, before).size(), 2u);
}

// The service going away fails the waiting command at once; the game is offline.
TEST_F(LiveQueue, AServiceGoneMidWaitFailsTheCommandAtOnce) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  Silence(LCOMMAND_GAME_START_REQUEST, "*");
  NoSettle();
  Live().PushTextRequest(2, 0, 0, nullptr, "LUMODROP\n");
  Frames(5);
  ASSERT_EQ(Live().state, kLiveWaiting);
  service_.Command("close");
  ASSERT_TRUE(service_.Process().WaitForLine("closed", clienttest::kPeerBoundMs).has_value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clienttest::kPeerBoundMs);
  while (GetBrimoBase().slots[kBrimoEventGameStatus].load() == kBrimoSlotWaiting &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Frames(1);
  EXPECT_EQ(Live().state, kLiveStateError);
  Frames(1);
  EXPECT_EQ(Live().online, 0u);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusOffline);
  EXPECT_NE(h_.FindText(h_.Frame() - 1, u"ただいまオフラインです。Varsekを使ったプレイはできません。", 19, 4), nullptr);
}

// The service killed and away for good: the client is started again after 3 s, then
// after each failed start twice as long, until the wait is a minute.
TEST_F(LiveQueue, ALostServiceIsTriedAgainAfterWaitsGrowingToAMinute) {
  harness::Options quick;  // some thirteen thousand frames: nothing recorded
  quick.recordDraws = false;
  quick.recordTrace = false;
  ASSERT_NO_FATAL_FAILURE(BootOnline(quick));
  NoSettle();
  service_.Process().Signal(SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (BrimoApiIsPipeLost() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(BrimoApiIsPipeLost(), 1);
  // The frame the loss is seen, then each failed start: the frames between them.
  std::vector<int> waits;
  int last = -1;
  uint32_t before = 0;
  while (waits.size() < 7 && h_.Frame() < 20000) {
    Frames(1);
    const uint32_t now = Live().restartFrames;
    if (now > before) {
      if (last >= 0) waits.push_back(h_.Frame() - last);
      last = h_.Frame();
    }
    before = now;
  }
  EXPECT_EQ(waits, (std::vector<int>{180, 360, 720, 1440, 2880, 3600, 3600}));
  EXPECT_EQ(GetBrimoBase().started, 0);
  EXPECT_EQ(GetNetStatusKind(), kNetStatusOffline);
}

// No service at boot: once the start-up's start is given up, the client is started
// again after the same waits as a lost one's; a start the network test page queued
// meanwhile goes first and holds the wait; the service that comes at last is taken at
// the next start and certifies the cabinet, with nobody at the test menu.
TEST_F(LiveQueue, AServiceThatComesAfterTheGameIsStartedWithTheLostOnesWaits) {
  harness::Options quick;
  quick.recordDraws = false;
  quick.recordTrace = false;
  ASSERT_NO_FATAL_FAILURE(Boot(quick));
  NoSettle();
  const auto startQueued = [&] {
    return std::any_of(Live().queue.begin(), Live().queue.end(), [](const LiveRequest& r) { return r.command == 0; });
  };
  ASSERT_TRUE(FramesUntil([&] { return !startQueued(); }, 1000)) << "the start-up's start was never given up";
  const int dropped = h_.Frame();
  ASSERT_TRUE(Live().restartDue);
  // Each failed start sets the next, longer wait.
  std::vector<int> starts;
  uint32_t before = Live().restartFrames;
  while (starts.size() < 2 && h_.Frame() < dropped + 1000) {
    Frames(1);
    if (Live().restartFrames > before) starts.push_back(h_.Frame() - dropped);
    before = Live().restartFrames;
  }
  EXPECT_EQ(starts, (std::vector<int>{180, 180 + 360}));
  EXPECT_EQ(GetBrimoBase().started, 0);

  // The network test page's restart while ours waits: its start is issued (and refused,
  // with no service) while our count stands still. The start-up's requests, each still
  // to be refused and shown, are dropped first, so the page's come next.
  Frames(100);
  Live().queue.clear();
  Live().state = kLiveIdle;
  Live().tries = 0;
  Live().errorShown = 0;
  const uint32_t waiting = Live().restartFrames;
  Live().PushTextRequest(1, 0, 0, nullptr, nullptr);
  Live().PushTextRequest(0, 0, 0, nullptr, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return Live().state == kLiveStateError && startQueued(); }, 200));
  EXPECT_EQ(Live().restartFrames, waiting);
  ASSERT_TRUE(FramesUntil([&] { return !startQueued(); }, 400));

  // The service comes: the next start, at most the wait later, takes, and the
  // certification it sends puts the cabinet online.
  ASSERT_NO_FATAL_FAILURE(StartService());
  const int left = static_cast<int>(Live().restartFrames);
  ASSERT_TRUE(FramesUntil([] { return GetBrimoBase().started != 0; }, left + 1));
  ASSERT_TRUE(SlotReads(kBrimoEventCertInit, kBrimoSlotDone));
  Frames(1);
  EXPECT_EQ(Live().online, 1u);
  EXPECT_EQ(RequestsOf(LCOMMAND_CLIENT_START).size(), 1u);
}

// ---------------------------------------------------------------------------------
// Launcher link
// ---------------------------------------------------------------------------------

class LauncherLink : public LiveQueue {
 protected:
  void StartLauncher() {
    ASSERT_TRUE(launcher_.Start({LAUNCHER_PEER_PATH}));
    ASSERT_TRUE(launcher_.WaitForLine("ready", clienttest::kPeerBoundMs).has_value());
  }
  std::vector<int> BytesUpTo(const std::string& last) {
    std::vector<int> bytes;
    if (!launcher_.WaitForLine(last, clienttest::kPeerBoundMs)) return bytes;
    const std::string& out = launcher_.Output();
    for (size_t at = out.find("byte "); at != std::string::npos; at = out.find("byte ", at + 1)) {
      bytes.push_back(std::atoi(out.c_str() + at + 5));
    }
    return bytes;
  }
  testsupport::ChildProcess launcher_;
};

// Game events reach the launcher as bytes; on a two-unit cabinet side 1 is reported as 2.
class LauncherBytes : public LauncherLink, public ::testing::WithParamInterface<int> {};

TEST_P(LauncherBytes, NotifyShellSendsTheEventsBytes) {
  const int units = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  harness::Options options;
  options.ioUnits = units;
  ASSERT_NO_FATAL_FAILURE(Boot(options));
  ASSERT_EQ(GetCabinetIo().GetBoardCount(), static_cast<uint32_t>(units));
  ASSERT_TRUE(Live().shellLink.IsPipeOpen()) << "the launcher did not take the link's pipe in time";
  Live().NotifyShell(0, 0, 0);
  Live().NotifyShell(0, 1, 0);
  Live().NotifyShell(1, 1, 0);
  Live().NotifyShell(2, 0, 0);
  Live().NotifyShell(3, 0, 0);
  EXPECT_EQ(Live().GetShellPlayerCount(), 1);
  EXPECT_EQ(Live().shellHolds, 1u);
  const std::vector<int> want = units == 2 ? std::vector<int>{0, 2, 10, 12, 14} : std::vector<int>{0, 1, 9, 12, 14};
  EXPECT_EQ(BytesUpTo("byte 14"), want);  // the leave comes last
}

INSTANTIATE_TEST_SUITE_P(LiveQueue, LauncherBytes, ::testing::Values(1, 2));

// The launcher's status word: a countdown while it is set, and at 0 the game closes.
TEST_F(LauncherLink, StatusZeroClosesTheGame) {
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  ASSERT_NO_FATAL_FAILURE(Boot());
  struct Step {
    const char* command;
    int32_t status;
    bool closes;
  } steps[] = {{"status 1 1500", 1500, false}, {"status 0 0", -1, false}, {"status 1 0", 0, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    launcher_.WriteLine(step.command);
    ASSERT_TRUE(launcher_.WaitForLine("status set", clienttest::kPeerBoundMs).has_value());
    Frames(1);
    EXPECT_EQ(Live().GetLauncherStatus(), step.status);
    EXPECT_EQ(plat::framework::IsCloseRequested(), step.closes);
  }
  // The countdown the frame shows comes from the same word.
  launcher_.WriteLine("status 1 1500");
  ASSERT_TRUE(launcher_.WaitForLine("status set", clienttest::kPeerBoundMs).has_value());
  Frames(1);
  EXPECT_EQ(GetGameLinks().launcherStatus(), 1500);
}

// ---------------------------------------------------------------------------------
// Shop hours
// ---------------------------------------------------------------------------------

constexpr int32_t At(int32_t hour, int32_t minute) { return hour * 60 + minute; }

TEST(ShopHours, OpenAcrossMidnightAndMinutesToClose) {
  struct Case {
    int32_t now, open, close, notice;
    bool isOpen;
    int32_t left;
  } cases[] = {
      // Open 10:00, closing 2:00 the next morning.
      {At(23, 30), At(10, 0), At(2, 0), 60, true, -1},
      {At(1, 59), At(10, 0), At(2, 0), 60, true, 1},
      {At(2, 0), At(10, 0), At(2, 0), 60, false, -1},
      {At(9, 59), At(10, 0), At(2, 0), 60, false, -1},
      {At(1, 30), At(10, 0), At(2, 0), 60, true, 30},
      {At(1, 30), At(10, 0), At(2, 0), 20, true, -1},
      // Closing at midnight: the last minutes of the day count down to it.
      {At(23, 30), At(8, 0), At(0, 0), 60, true, 30},
      {At(0, 0), At(8, 0), At(0, 0), 60, false, -1},
      {At(7, 59), At(8, 0), At(0, 0), 60, false, -1},
      {At(8, 0), At(8, 0), At(0, 0), 60, true, -1},
      // A day shop.
      {At(17, 55), At(9, 0), At(18, 0), 10, true, 5},
      {At(18, 0), At(9, 0), At(18, 0), 10, false, -1},
      // Equal times: open all day, so never closing.
      {At(23, 59), At(0, 0), At(0, 0), 59, true, -1},
      {At(0, 0), At(0, 0), At(0, 0), 59, true, -1},
      {At(11, 30), At(12, 0), At(12, 0), 59, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " " << c.open << " " << c.close << " " << c.notice);
    EXPECT_EQ(IsShopOpen(c.now, c.open, c.close), c.isOpen);
    EXPECT_EQ(GetMinutesToClose(c.now, c.open, c.close, c.notice), c.left);
  }
}

}  // namespace
