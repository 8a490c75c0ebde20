// The answers of the card, ranking, income and global-address pages, as tables of
// bodies and what the game gets from them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "service/src/card_requests.h"
#include "service/src/report_requests.h"

namespace {

// =================================================================================
// Cards
// =================================================================================

TEST(CardAnswerTest, CodeValuesAndDataByTheBody) {
  // What one body must yield. Both values at -1 mean that none were taken from the second line;
  // both at 0 mean that the line was read and refused.
  struct Row {
    std::string body;
    int32_t code;
    int32_t value1;
    int32_t value2;
    std::string data;
    int32_t stopped = 0;
  };
  // The first line is the code, the second the values, and the rest is data, passed on only with
  // code 1 and a good value line. Empty fields are skipped, so ",10,,20," gives 10 and 20. A third
  // number is dropped but still has to be a number: "30" passes, "3x" fails. The limit on a value
  // counts characters with the sign, so -2147483648 is refused although 32 bits hold it. A
  // carriage return counts as a character that is no digit.
  const Row rows[] = {
      {"1\n10,20\nABC", 1, 10, 20, "ABC"},
      {"1\n10\n", kCardOneNumber, 0, 0, ""},
      {"1\n", 1, -1, -1, ""},
      {"1\n10,x", kCardNotDigit, 0, 0, ""},
      {"1\n-5,7", 1, -5, 7, ""},
      {"1\r\n10,20\nABC", kCardNotDigit, -1, -1, ""},
      {"12345", kCardTooLong, -1, -1, ""},
      {"12a", kCardNotDigit, -1, -1, ""},
      {"\n10,20\nABC", kCardEmptyLine, -1, -1, ""},
      {"9", 9, -1, -1, "", 1},
      {"9\n10,20\nABC", 9, -1, -1, "", 1},
      // A second value that reads -1 is a value: only a missing one is code 42.
      {"1\n5,-1\n", 1, 5, -1, ""},
      // Ten digits past what 32 bits hold are too long, as eleven are.
      {"1\n9999999999,1", kCardTooLong, 0, 0, ""},
      {"1\n1,-2147483649\nX", kCardTooLong, 0, 0, ""},
      {"1\n2147483647,-214748364\nX", 1, 2147483647, -214748364, "X"},
      {"1\n5,-2147483648\nX", kCardTooLong, 0, 0, ""},  // eleven characters
      {"1\n12345678901,5\nX", kCardTooLong, 0, 0, ""},
      {"1\n12345678901,x\nX", kCardNotDigit, 0, 0, ""},
      {"1\n,10,,20,\nX\nY", 1, 10, 20, "X\nY"},
      {"1\n10,20,30\nX", 1, 10, 20, "X"},
      {"1\n10,20,3x\nX", kCardNotDigit, 0, 0, ""},
      {"1\n10,20", 1, 10, 20, ""},
      {"1\n\nABC", 1, -1, -1, ""},
      {"0\n10,20\nABC", 0, -1, -1, ""},
      {std::string("1\n1,2\n\0z", 8), 1, 1, 2, std::string("\0z", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    CardResult result;
    InitCardResult(&result);
    // The answer is 1 for a malformed body too; the fault is told by the reply's code. The length
    // goes in beside the pointer because the last row has a zero byte in its data, and both bytes
    // after the second line feed must arrive.
    ASSERT_EQ(ParseCardReply(row.body.data(), row.body.size(), &result), 1);
    // An ASSERT, since the checks below dereference the reply.
    ASSERT_TRUE(result.reply);
    EXPECT_EQ(result.reply->code, row.code);
    EXPECT_EQ(result.reply->value1, row.value1);
    EXPECT_EQ(result.reply->value2, row.value2);
    EXPECT_EQ(result.reply->data, row.data);
    EXPECT_EQ(result.stopped, row.stopped);
  }
}

TEST(CardAnswerTest, NoBodyOrOneTooBigForAPipeMessageIsNoAnswer) {
  CardResult result;
  InitCardResult(&result);
  // A null pointer with length 0 and an empty string are treated alike: no answer and no reply.
  EXPECT_EQ(ParseCardReply(nullptr, 0, &result), 0);
  EXPECT_EQ(ParseCardReply("", 0, &result), 0);
  EXPECT_FALSE(result.reply);

  // The reply carries 16 bytes before the data: the data may take the rest of one
  // pipe message, and not a byte more.
  const std::string head = "1\n1,2\n";
  // The limit applies to the data, not to the body: the six bytes of the two head lines are not
  // counted against it.
  const std::string fits = head + std::string(kMaxPipePayload - 16, 'd');
  EXPECT_EQ(ParseCardReply(fits.data(), fits.size(), &result), 1);
  EXPECT_EQ(result.reply->data.size(), kMaxPipePayload - 16);
  // Without a fresh record, the reply to the body that fits could still be there, and the last
  // check would say nothing about the larger one.
  InitCardResult(&result);
  const std::string over = fits + "d";
  EXPECT_EQ(ParseCardReply(over.data(), over.size(), &result), 0);
  EXPECT_FALSE(result.reply);
}

// =================================================================================
// Ranking
// =================================================================================

TEST(RankingAnswerTest, CodeAndDataByTheBody) {
  struct Row {
    std::string body;
    int32_t code;
    std::string data;
    int32_t stopped = 0;
  };
  // Unlike a card's, a ranking's data does not depend on the code: whatever follows the first line
  // feed is passed on, even after a code line that is empty or not a number. "12x" gives an error
  // code and still delivers DATA. A body without a line feed is a code with empty data, and a code
  // line that is too long reads as 9999.
  const Row rows[] = {
      {"7\nDATA", 7, "DATA"},
      {"1\nR1\nR2\n", 1, "R1\nR2\n"},
      {"\nDATA", kRankingEmptyLine, "DATA"},
      {"12x\nDATA", kRankingNotDigit, "DATA"},
      {"12345\nDATA", 9999, "DATA"},
      {"49\n", kRankingStopCode, "", 1},
      {"1", 1, ""},
      {"1\n", 1, ""},
      {"1\r\nX", kRankingNotDigit, "X"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    RankingResult result;
    InitRankingResult(&result);
    ASSERT_EQ(ParseRankingReply(row.body.data(), row.body.size(), &result), 1);
    ASSERT_TRUE(result.reply);
    EXPECT_EQ(result.reply->code, row.code);
    EXPECT_EQ(result.reply->data, row.data);
    EXPECT_EQ(result.stopped, row.stopped);
  }
}

TEST(RankingAnswerTest, NoBodyOrOneTooBigForAPipeMessageIsNoAnswer) {
  RankingResult result;
  InitRankingResult(&result);
  EXPECT_EQ(ParseRankingReply("", 0, &result), 0);
  // Here 8 bytes of the message are kept for the reply's own fields, against 16 for a card, so the
  // data may be 8 bytes longer. The code line "1" and its line feed are again not counted.
  const std::string fits = "1\n" + std::string(kMaxPipePayload - 8, 'r');
  EXPECT_EQ(ParseRankingReply(fits.data(), fits.size(), &result), 1);
  InitRankingResult(&result);
  const std::string over = fits + "r";
  EXPECT_EQ(ParseRankingReply(over.data(), over.size(), &result), 0);
  EXPECT_FALSE(result.reply);
}

// =================================================================================
// Income and global address
// =================================================================================

TEST(IncomeAnswerTest, OnlyOneAndAPlusIsAccepted) {
  struct Row {
    std::string body;
    int accepted;
    int32_t value;
  };
  // The body must begin with exactly "1+", so a leading space is enough to refuse it. The number
  // after it may be negative, ends at the line feed, and is held at the 32-bit maximum:
  // 99999999999 gives 2147483647. For refused bodies the value is still the 0 set before the call.
  const Row rows[] = {
      {"1+250", 1, 250}, {"1+250\nmore", 1, 250}, {"1+-3", 1, -3}, {"1+99999999999", 1, 2147483647},
      {"1", 0, 0},       {"0+1", 0, 0},           {"", 0, 0},      {" 1+2", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    int32_t value = 0;
    EXPECT_EQ(CheckIncomReply(row.body.data(), row.body.size(), &value), row.accepted);
    EXPECT_EQ(value, row.value);
  }
  EXPECT_STREQ(IncomeCommandText(kIncomeEnd), "Game_End");
  EXPECT_STREQ(IncomeCommandText(kIncomeStart), "Game_Start");
  EXPECT_STREQ(IncomeCommandText(kIncomeContinue), "Game_Continue");
  EXPECT_STREQ(IncomeCommandText(5), "Game_End");
}

TEST(GlobalAddressAnswerTest, TheAddressAfterItsMarkUpToTheLineFeed) {
  struct Row {
    std::string body;
    int found;
    std::string address;
  };
  const Row rows[] = {
      {"REMOTE ADDRESS:203.0.113.7\n", 1, "203.0.113.7"},
      {"<html>\nREMOTE ADDRESS: 203.0.113.7\r\n</html>", 1, " 203.0.113.7\r"},
      {"REMOTE ADDRESS:2001:db8:85a3::8a2e:370:7334\n", 1, "2001:db8:85a3::"},
      {"REMOTE ADDRESS:\n", 1, ""},
      {"REMOTE ADDRESS:203.0.113.7", 0, "0.0.0.0"},
      {"remote address:203.0.113.7\n", 0, "0.0.0.0"},
      {"", 0, "0.0.0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    GlobalAddressResult result;
    InitGlobalAddressResult(&result);
    // Set beforehand to show that the parser carries the elapsed time over to elapsedMs, whether
    // or not it finds an address.
    result.access.elapsed = 42;
    EXPECT_EQ(ParseGlobalAddressReply(row.body.data(), row.body.size(), &result), row.found);
    EXPECT_EQ(result.found, row.found);
    EXPECT_EQ(std::string(result.address), row.address);
    EXPECT_EQ(result.elapsedMs, 42);
  }
}

// Kinds 0 and 1 have fixed names, while 7 and 100 go into the name as decimal numbers.
TEST(UploadTest, TheFileNameByItsKind) {
  EXPECT_EQ(UploadFileName(0), "config");
  EXPECT_EQ(UploadFileName(1), "bookkeeping");
  EXPECT_EQ(UploadFileName(7), "option_7");
  EXPECT_EQ(UploadFileName(100), "option_100");
}

// A request on a result record of its own; the record's access part comes back.
template <class Result, class Call>
std::function<int(AccessResult*)> On(void (*init)(Result*), Call call) {
  // Wrapping the call this way gives requests with different result records one signature, so they
  // fit in one table. The wrapper copies init and call, but the lambdas passed in as call refer to
  // the test's locals, which must outlive the rows.
  return [=](AccessResult* access) {
    Result result;
    init(&result);
    const int answer = call(&result);
    *access = result.access;
    // The record dies with this call, so the access part has to be copied out before the return.
    return answer;
  };
}

// A request without its page's URL, or with a record that does not decode, goes
// nowhere: kind 0, the parameter error code and "param_error", for the game's upload
// and every report request alike.
TEST(UploadTest, AMissingUrlOrItemIsAParameterError) {
  const std::vector<uint8_t> item = UploadConfigPayload{1, {}}.Encode();
  // Dropping the last byte leaves a record whose beginning is intact, so the fault shows only when
  // the announced length is compared with what is there.
  const std::vector<uint8_t> cut(item.begin(), item.end() - 1);  // shorter than its length field
  const std::vector<uint8_t> income = IncomePayload{MakeCardNo("c"), 0, std::nullopt}.Encode();
  const std::vector<uint8_t> ranking = RankingDataPayload{4116, 0, std::nullopt}.Encode();
  // Port 1 on the loopback address: a request that slipped through the parameter check would still
  // not leave the machine.
  const char* url = "https://127.0.0.1:1/page.php";  // never asked
  const LastAccessError last;
  struct Row {
    const char* what;
    std::function<int(AccessResult*)> request;
  };
  // Each row has one fault. A missing URL goes with a complete record where the request takes one,
  // and a cut or empty record goes with a URL, so the error can come from that argument alone. The
  // response-time request takes the access record directly and needs no wrapper.
  const Row rows[] = {
      {"upload without a URL",
       On(InitUploadResult, [&](UploadResult* r) { return RequestUpload(r, nullptr, item, 7, 1); })},
      {"upload of a cut item", On(InitUploadResult, [&](UploadResult* r) { return RequestUpload(r, url, cut, 7, 1); })},
      {"response time", [&](AccessResult* a) { return RequestRespone(a, nullptr, last, 7); }},
      {"game status, mode 0",
       On(InitIncomeResult,
          [&](IncomeResult* r) { return RequestIncomAAA(r, nullptr, kIncomeStart, 1, 0, std::nullopt, 7, 1, "Shop"); })},
      {"game status, mode 1",
       On(InitIncomeResult,
          [&](IncomeResult* r) { return RequestIncomALL(r, nullptr, kIncomeStart, 1, 0, std::nullopt, 7, 1); })},
      {"a player's income without a URL",
       On(InitIncomeResult, [&](IncomeResult* r) { return RequestIncom(r, nullptr, kIncomeStart, 1, 0, income, 7, 1); })},
      {"a player's income without its record",
       On(InitIncomeResult, [&](IncomeResult* r) { return RequestIncom(r, url, kIncomeStart, 1, 0, {}, 7, 1); })},
      {"ranking", On(InitRankingResult, [&](RankingResult* r) { return RequestRanking(r, nullptr, 7, ranking); })},
      {"global address",
       On(InitGlobalAddressResult, [&](GlobalAddressResult* r) { return RequestGlobalAddress(r, nullptr); })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AccessResult access;
    // This gives the response-time row its starting state, as its call works on this very record.
    // For the wrapped rows it is overwritten by the access part of their own result.
    InitAccessResult(&access);
    EXPECT_EQ(row.request(&access), 0);
    EXPECT_EQ(access.errorKind, 0);
    EXPECT_EQ(access.errorCode, 0x20000003u);
    EXPECT_STREQ(access.errorText, "param_error");
    // Refused before anything was sent, the request has no HTTP status to report and is not marked
    // done, although its error fields are filled in.
    EXPECT_EQ(access.status, 0u);
    EXPECT_EQ(access.done, 0);
  }
}

}  // namespace
