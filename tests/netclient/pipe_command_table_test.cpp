// Every game-to-service command through both ends of the pipe: the message the game's
// client would build (BrimoPayloadLength) and the check the service runs on it
// (CheckCommandPayload). Each command's sample below is built from the record the
// command carries, written down here on its own; a change to either end's reading of
// the pipe's table (netclient/pipe/command_payloads.h) that no longer fits the record
// turns a row red.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "netclient/client/brimo_client.h"
#include "netclient/pipe/command_payloads.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "service/src/command_frame.h"

namespace {

// Stands in for the variable-length part of the card, HTTP POST and upload samples, so those three
// share the same five bytes.
const std::vector<uint8_t> kData = {0xde, 0xad, 0xbe, 0xef, 0x01};

std::vector<uint8_t> GameStatus() {
  GameStatusPayload p;
  p.title = "Quillon";
  return p.Encode();
}

// One record serves the insert, update and item purchase commands, which differ only in the
// command number they are stored under.
std::vector<uint8_t> CardData() {
  CardDataPayload p;
  p.cardNo = MakeCardNo("0123456789ABCDEF");
  p.count = 1;
  p.data = kData;
  return p.Encode();
}

std::vector<uint8_t> Income() {
  IncomePayload p;
  p.incomeLine = "INCOME_START\n";
  return p.Encode();
}

std::vector<uint8_t> CardValue() {
  CardValuePayload p;
  p.value = 3;
  return p.Encode();
}

// The GET command sends this block by itself, while POST puts it in front of its header text and
// body, so a change here alters both samples.
HttpAccessBlock Block() {
  HttpAccessBlock b;
  b.url = "http://h/x";
  b.port = 80;
  b.timeoutMs = 1000;
  return b;
}

// What each command carries; no payload is an empty sample.
std::map<uint32_t, std::vector<uint8_t>> Samples() {
  // The keys matter as much as the bytes: BothEndsKnowTheSameCommands takes them as the full set
  // of known commands and compares their count with kCommandPayloads.
  std::map<uint32_t, std::vector<uint8_t>> samples;
  for (uint32_t command : {LCOMMAND_CONNECT_REQUEST, LCOMMAND_DISCONNECT_REQUEST, LCOMMAND_EVENT_DOWNLOAD_REQUEST,
                           LCOMMAND_EVENT_REQUEST_REQUEST, LCOMMAND_LOCALNW_INFO_REQUEST, LCOMMAND_GLOBALADDR_REQUEST,
                           LCOMMAND_ADAPTER_INFO_REQUEST, LCOMMAND_SERVICE_VERSION_REQUEST, LCOMMAND_DHCP_RENEW_REQUEST,
                           LCOMMAND_CLIENT_END}) {
    // The empty vector still has to be stored, because a command left out of the map would count
    // as unknown to both ends.
    samples[command] = {};
  }
  ClientStartPayload start;
  start.processId = 42;
  start.programPath = "/opt/quillon/Quillon";
  start.libraryVersion = "2.56 2011/07/19";
  samples[LCOMMAND_CLIENT_START] = start.Encode();
  for (uint32_t command : {LCOMMAND_GAME_START_REQUEST, LCOMMAND_GAME_END_REQUEST, LCOMMAND_GAME_END_CONTINUE}) {
    samples[command] = GameStatus();
  }
  CardSelectPayload select;
  select.requestText = "<request/>";
  samples[LCOMMAND_CARD_SELECT_REQUEST] = select.Encode();
  for (uint32_t command :
       {LCOMMAND_CARD_INSERT_REQUEST, LCOMMAND_CARD_UPDATE_REQUEST, LCOMMAND_CARD_BUYS_ITEM_REQUEST}) {
    samples[command] = CardData();
  }
  CardTakeoverPayload takeover;
  takeover.count = 2;
  samples[LCOMMAND_CARD_TAKEOVER_REQUEST] = takeover.Encode();
  samples[LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST] = takeover.Encode();
  for (uint32_t command :
       {LCOMMAND_CARD_DECREASE_REQUEST, LCOMMAND_CARD_REISSUE_TEST_REQUEST, LCOMMAND_CARD_REISSUE_REQUEST}) {
    samples[command] = CardValue();
  }
  samples[LCOMMAND_CARD_PLAYED_LIST_REQUEST] = CardPlayedListPayload{}.Encode();
  RankingDataPayload ranking;
  ranking.commandType = 4116;
  ranking.query = "top=10";
  samples[LCOMMAND_RANKING_DATA_REQUEST] = ranking.Encode();
  EchoPayload echo;
  echo.address = "127.0.0.1";
  samples[LCOMMAND_ECHO_REQUEST] = echo.Encode();
  samples[LCOMMAND_HTTPACCESS_GET_REQUEST] = Block().Encode();
  HttpPostPayload post;
  post.block = Block();
  post.headerText = "X-A: 1\r\n";
  post.body = kData;
  samples[LCOMMAND_HTTPACCESS_POST_REQUEST] = post.Encode();
  UploadConfigPayload upload;
  upload.kind = 1;
  upload.data = kData;
  samples[LCOMMAND_UPLOAD_CONFIG_REQUEST] = upload.Encode();
  for (uint32_t command :
       {LCOMMAND_INCOME_START_REQUEST, LCOMMAND_INCOME_END_REQUEST, LCOMMAND_INCOME_CONTINUE_REQUEST}) {
    samples[command] = Income();
  }
  SetIncomeModePayload mode;
  mode.mode = 1;
  samples[LCOMMAND_SET_INCOME_MODE_REQUEST] = mode.Encode();
  return samples;
}

// Passes the length from BrimoPayloadLength straight into CheckCommandPayload, so the two ends are
// tested against each other as well as against the sample's size.
TEST(PipeCommandTableTest, EveryCommandIsBuiltByTheClientAndTakenByTheService) {
  const auto samples = Samples();
  for (const auto& [command, sample] : samples) {
    SCOPED_TRACE(GetLCommandName(command));
    // The client measures the message from the record alone, whatever follows it.
    std::vector<uint8_t> given = sample;
    // With three extra bytes the client cannot pass by returning the size it was given: an empty
    // sample arrives as 3 bytes and must still measure 0.
    given.insert(given.end(), {0x55, 0x66, 0x77});
    uint32_t length = 0;
    // A fatal check, since the length it fills in decides how many bytes the service is shown
    // below.
    ASSERT_TRUE(BrimoPayloadLength(command, given, &length));
    EXPECT_EQ(length, sample.size());
    EXPECT_EQ(CheckCommandPayload(command, std::span(given).first(length)), PayloadCheck::kSound);
    // An empty sample has no byte to cut, and size() - 1 would wrap around on zero, so the
    // opposite error is tried instead: one byte where none belongs must be malformed.
    if (sample.empty()) {
      EXPECT_EQ(CheckCommandPayload(command, std::span(given).first(1)), PayloadCheck::kMalformed);
      continue;
    }
    // A record a byte short is refused at both ends.
    const std::span<const uint8_t> cut = std::span(sample).first(sample.size() - 1);
    EXPECT_FALSE(BrimoPayloadLength(command, cut, &length));
    EXPECT_EQ(CheckCommandPayload(command, cut), PayloadCheck::kMalformed);
  }
}

TEST(PipeCommandTableTest, BothEndsKnowTheSameCommands) {
  const auto samples = Samples();
  // The loop below stops at 300, so this count is what notices an unsampled table entry with a
  // higher number.
  EXPECT_EQ(std::size(kCommandPayloads), samples.size()) << "a command in the table has no sample here";
  // Long enough that a refusal by the client points to an unknown command and not to a record cut
  // short.
  const std::vector<uint8_t> big(4096, 0);
  for (uint32_t command = 0; command <= 300; ++command) {
    SCOPED_TRACE(command);
    const bool known = samples.contains(command);
    uint32_t length = 0;
    EXPECT_EQ(BrimoPayloadLength(command, big, &length), known);
    // Only kUnknown is compared, because an empty payload may be sound or malformed depending on
    // the command; a known number must get one of those two answers, even with no bytes to look
    // at.
    EXPECT_EQ(CheckCommandPayload(command, {}) == PayloadCheck::kUnknown, !known);
  }
}

}  // namespace
