// Binary blocks through requests and replies: the card data block and the play log.
// Under AddressSanitizer, so a decode that read past its text would fail here.
#include <algorithm>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "netclient/webapi_card_data.h"
#include "netclient/webapi_play_record.h"
#include "platform/crypto/crypto.h"
#include "tests/netclient/webapi_support.h"

namespace {

// Byte i is (i * step + start) modulo 256. With step 7 and start 3 the block begins 3, 10, 17 and
// wraps at i = 37, where 262 becomes 6. An odd step passes through all 256 values before
// repeating, so a block of 256 bytes or more also holds zeros and high bytes.
std::vector<uint8_t> Pattern(size_t size, int step, int start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * step + start);
  return bytes;
}

// Copies exactly GetBDataSize() bytes, so comparing two results checks length and content
// together; a size of 0 gives an empty vector.
std::vector<uint8_t> Block(const CardBData::CCardBData& model) {
  return {model.GetBData(), model.GetBData() + model.GetBDataSize()};
}

std::string Base64Of(const std::vector<uint8_t>& bytes) { return *plat::Base64Encode(bytes); }

// The fixed card_id comes ahead of the children, which go in as raw XML without escaping.
std::string CardDataReply(const std::string& children) {
  return "<root><card_bdata><card_id>0123456789ABCDEF</card_id>" + children + "</card_bdata></root>";
}

// Parsing gets a null info, while the update request below is built with a real one. The
// controller is a temporary, gone once the result has been returned.
ZOP::ParsedReply<CardBData::CCardBData> ParseCardData(const std::string& reply) {
  return CardBDataController::CCardBDataController::Create("0123456789ABCDEF", nullptr)->ParseReply(reply.c_str());
}

// Round trip: the block is set on a model, encoded into a request, and the request's own text and
// size are parsed back as a reply.
TEST(WebApiCardDataTest, PlayerBlockSurvivesAnUpdateAndAGet) {
  const std::vector<uint8_t> block = Pattern(516, 7, 3);
  auto model = CardBData::CCardBData::Create();
  model->SetCardId("0123456789ABCDEF");
  ASSERT_EQ(model->SetBData(block.data(), static_cast<uint16_t>(block.size())), 0);
  std::unique_ptr<ZOP::Info::CInfo> info = webapi_test::ShopInfo();
  const std::optional<std::string> request =
      CardBDataController::CCardBDataController::Create(info->GetCardId(), info.get())->UpdateRequest(model.get());
  ASSERT_TRUE(request);

  // What the server keeps is what the request carried: send its data back as the reply.
  pugi::xml_document sent;
  ASSERT_TRUE(sent.load_string(request->c_str()));
  const pugi::xml_node data = sent.child("root").child("data");
  const std::string text = data.child_value("bdata");
  // 516 bytes are 172 groups of three, each four characters: 688, with no padding.
  EXPECT_EQ(text.size(), 688u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // The size sent counts a terminator after the 688 characters, so the reply built below announces
  // one more than its text holds.
  EXPECT_STREQ(data.child_value("bdata_size"), "689");
  const auto parsed = ParseCardData(
      CardDataReply("<bdata>" + text + "</bdata><bdata_size>" + data.child_value("bdata_size") + "</bdata_size>"));
  EXPECT_TRUE(parsed.usable);
  EXPECT_EQ(Block(*parsed.model), block);

  // And the golden reply, whose Base64 an independent encoder wrote.
  const auto golden = ParseCardData(webapi_test::GoldenReply("card_bdata.xml"));
  EXPECT_TRUE(golden.usable);
  EXPECT_STREQ(golden.model->GetCardId(), "0123456789ABCDEF");
  // The golden file holds this same pattern, so changing the size, step or start of the block
  // means changing the file too.
  EXPECT_EQ(Block(*golden.model), block);
}

TEST(WebApiCardDataTest, BlocksOfReplies) {
  const std::string eight = "QUJDREVG";  // "ABCDEF"
  const std::vector<uint8_t> abcdef = {'A', 'B', 'C', 'D', 'E', 'F'};
  const std::vector<uint8_t> max = Pattern(CardBData::CCardBData::kMaxBData, 1, 0);
  // 20,000 still fits in 16 bits, so it is the block limit that is tested here and not a wrapped
  // size.
  const std::vector<uint8_t> tooLong = Pattern(20000, 3, 1);
  // A row with usable false expects an empty block: a refused text leaves no partly decoded bytes
  // behind.
  struct Case {
    const char* what;
    std::string children;
    bool usable;
    std::vector<uint8_t> block;
  };
  // bdata_size counts Base64 characters, not decoded bytes. A size of 4 takes "QUJD" and gives
  // "ABC"; 5 would leave a lone "R", which is no whole group, so the block is refused.
  const Case cases[] = {
      {"no bdata_size: the whole text", "<bdata>" + eight + "</bdata>", true, abcdef},
      {"bdata_size 0: the whole text", "<bdata>" + eight + "</bdata><bdata_size>0</bdata_size>", true, abcdef},
      {"bdata_size 65535 over eight characters: the text, no further",
       "<bdata>" + eight + "</bdata><bdata_size>65535</bdata_size>", true, abcdef},
      {"bdata_size 65536 is 0 in 16 bits", "<bdata>" + eight + "</bdata><bdata_size>65536</bdata_size>", true, abcdef},
      {"bdata_size counting the text's end", "<bdata>" + eight + "</bdata><bdata_size>9</bdata_size>", true, abcdef},
      {"bdata_size short of the text", "<bdata>" + eight + "</bdata><bdata_size>4</bdata_size>", true, {'A', 'B', 'C'}},
      {"bdata_size cutting a group", "<bdata>" + eight + "</bdata><bdata_size>5</bdata_size>", false, {}},
      {"no bdata: no block", "<bdata_size>9</bdata_size>", true, {}},
      {"an empty bdata", "<bdata></bdata><bdata_size>1</bdata_size>", true, {}},
      {"not Base64", "<bdata>QUJD*EVG</bdata>", false, {}},
      {"16,384 bytes fit", "<bdata>" + Base64Of(max) + "</bdata>", true, max},
      {"20,000 bytes are refused, not cut", "<bdata>" + Base64Of(tooLong) + "</bdata>", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = ParseCardData(CardDataReply(c.children));
    ASSERT_NE(parsed.model, nullptr);
    EXPECT_EQ(parsed.usable, c.usable);
    EXPECT_EQ(Block(*parsed.model), c.block);
    // The card id is read even when the block beside it is refused.
    EXPECT_STREQ(parsed.model->GetCardId(), "0123456789ABCDEF");
  }
}

TEST(WebApiCardDataTest, RepliesWithoutTheNodeGiveAnEmptyModel) {
  for (const std::string reply : {"<root><card/></root>", "not XML at all", ""}) {
    SCOPED_TRACE(reply);
    const auto parsed = ParseCardData(reply);
    ASSERT_NE(parsed.model, nullptr);
    // A missing card_bdata node makes the reply unusable, whereas a node that merely lacks bdata
    // is usable with an empty block.
    EXPECT_FALSE(parsed.usable);
    EXPECT_STREQ(parsed.model->GetCardId(), "");
    EXPECT_EQ(parsed.model->GetBDataSize(), 0);
  }
  const auto cut = ParseCardData(CardDataReply("<card_id>0123456789ABCDEFGHIJ</card_id>"));
  EXPECT_STREQ(cut.model->GetCardId(), "0123456789ABCDEF");  // the first card_id child
}

TEST(WebApiCardDataTest, ModelKeepsAtMostItsBlock) {
  const std::vector<uint8_t> big = Pattern(20000, 1, 0);
  CardBData::CCardBData model;
  // Setting the model directly cuts an oversized block to 16,384 bytes and still returns 0; a
  // reply of the same size is refused whole.
  EXPECT_EQ(model.SetBData(big.data(), 20000), 0);
  EXPECT_EQ(model.GetBDataSize(), 16384);
  EXPECT_EQ(std::vector<uint8_t>(model.GetBData(), model.GetBData() + 16384),
            std::vector<uint8_t>(big.begin(), big.begin() + 16384));
  EXPECT_EQ(model.GetBData()[16384], 0);  // the spare byte stays zero

  CardBData::CCardBData copy;
  copy = model;
  EXPECT_EQ(Block(copy), Block(model));

  // Size 0 with a valid pointer clears the block and counts as success; a null pointer with a size
  // returns 1.
  EXPECT_EQ(model.SetBData(big.data(), 0), 0);
  EXPECT_EQ(model.GetBDataSize(), 0);
  EXPECT_EQ(model.SetBData(nullptr, 10), 1);
  EXPECT_EQ(model.GetBDataSize(), 0);

  model.SetBData(big.data(), 100);
  model.SetCardId("0123456789ABCDEFGHIJ");
  EXPECT_STREQ(model.GetCardId(), "0123456789ABCDEF");
  model.Reset();
  EXPECT_EQ(model.GetBDataSize(), 0);
  // Reset must zero the whole buffer, the 16,384 bytes and the spare one, not just set the size to
  // 0.
  EXPECT_EQ(std::count(model.GetBData(), model.GetBData() + 16385, 0), 16385);
  EXPECT_STREQ(model.GetCardId(), "");
}

TEST(WebApiCardDataTest, PlayLogThroughAnUpdateAndAReply) {
  const std::vector<uint8_t> log = Pattern(100, 13, 5);
  PlayRecord::CPlayRecord record;
  // play_log is a plain buffer with its length in a separate field, so both have to be set before
  // the request is built.
  std::copy(log.begin(), log.end(), record.play_log);
  record.play_log_size = 100;
  auto controller = PlayRecordController::CPlayRecordController::Create("0123456789ABCDEF", nullptr);
  const std::optional<std::string> request = controller->UpdateRequest(&record);
  ASSERT_TRUE(request);
  pugi::xml_document sent;
  ASSERT_TRUE(sent.load_string(request->c_str()));
  const pugi::xml_node data = sent.child("root").child("data");
  // 100 bytes are 33 full groups and one byte over, which padding fills up: 34 * 4 = 136
  // characters, sent as 137 with the terminator.
  EXPECT_EQ(std::string(data.child_value("play_log")).size(), 136u);
  EXPECT_STREQ(data.child_value("play_log_size"), "137");

  const std::string reply = "<root><play_record><play_log>" + std::string(data.child_value("play_log")) +
                            "</play_log><play_log_size>137</play_log_size></play_record></root>";
  const auto parsed = controller->ParseReply(reply.c_str());
  EXPECT_TRUE(parsed.usable);
  EXPECT_EQ(std::vector<uint8_t>(parsed.model->play_log, parsed.model->play_log + parsed.model->play_log_size), log);

  const std::string tooLong = "<root><play_record><play_log>" + Base64Of(Pattern(20000, 1, 0)) +
                              "</play_log><record_no>3</record_no></play_record></root>";
  const auto refused = controller->ParseReply(tooLong.c_str());
  EXPECT_FALSE(refused.usable);
  EXPECT_EQ(refused.model->play_log_size, 0);
  // record_no stands after the refused play_log, so this shows that parsing goes on past the bad
  // block and keeps the other fields.
  EXPECT_EQ(refused.model->record_no, 3u);
}

}  // namespace
