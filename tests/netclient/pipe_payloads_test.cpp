// The request payloads byte for byte, the command names, and the masking of traces.
#include "netclient/pipe/pipe_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "tests/netclient/wire_bytes.h"

namespace {

using wirebytes::Hex;
using wirebytes::Text;

// Checks the wire form of the pipe requests from three sides: encoding against hand-written bytes,
// decoding by a round trip and by refusal of malformed sizes, and the names and log copies derived
// from commands. A table pairs each encoded record with its expected size and field bytes, and one
// loop runs every row through the encoder output, the decoder and the message framing. The
// constants here are shared by the tests and not modified. The expected card bytes are spelt as
// text rather than taken from the card type, so the encoder is not compared with itself.
const CardNo kCard = MakeCardNo("0123456789ABCDEF");
const std::vector<uint8_t> kCardBytes = Text("0123456789ABCDEF");
const std::vector<uint8_t> kCard2Bytes = Text("FEDCBA9876543210");
const std::vector<uint8_t> kData = Hex("deadbeef");
const std::vector<uint8_t> kBody = Text("hello");

// Each field gets a value that can be recognised in the bytes. The four different bytes of tag
// reveal a wrong byte order, the two ports differ so that swapping them shows, and the negative
// timeout must come out as four ff bytes.
HttpAccessBlock SampleBlock() {
  HttpAccessBlock b;
  b.url = "http://h/x";
  b.proxyName = "p";
  b.password = "pw";
  b.userName = "u";
  b.port = 80;
  b.proxyPort = 8080;
  b.tag = 0x0A0B0C0D;
  b.timeoutMs = -1;
  b.viaProxyPage = 1;
  return b;
}

// Decodes a payload and encodes the record again: a layout read and written at the same
// offsets gives the bytes back.
template <typename T>
std::vector<uint8_t> Reencode(std::span<const uint8_t> payload) {
  T record;
  // An empty result stands for a refused decode. Every row of the table encodes to at least 4
  // bytes, so a refusal cannot pass for a match in the comparison.
  if (!T::Decode(payload, &record)) return {};
  return record.Encode();
}

// One row of the table. The size is written out by hand instead of being taken from encoded, so a
// record that grows or loses trailing bytes fails even when its listed fields are right. The what
// text labels failures, since all rows share one loop.
struct Golden {
  const char* what;
  uint32_t command;
  std::vector<uint8_t> encoded;
  size_t size;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> fields;  // every other byte is 0
  std::function<std::vector<uint8_t>(std::span<const uint8_t>)> reencode;
};

// Builds the rows afresh on each call and encodes every record while doing so. A new request needs
// a row here to be covered, because nothing collects the payload types by itself.
std::vector<Golden> GoldenTable() {
  CardTakeoverPayload takeover{MakeCardNo("0123456789ABCDEF"), MakeCardNo("FEDCBA9876543210"), -1};
  HttpPostPayload post{SampleBlock(), "X: 1", kBody};
  // Offsets follow from fixed field widths: 1025 bytes each for url and proxyName, then 33 each
  // for password and userName, so 2050 + 33 = 2083 and 2083 + 33 = 2116. Numbers are
  // little-endian: port 80 is 0x0050, written 50 00, and proxyPort 8080 is 0x1F90, written 90 1f.
  std::vector<std::pair<size_t, std::vector<uint8_t>>> httpFields = {
      {0, Text("http://h/x")}, {1025, Text("p")},       {2050, Text("pw")},
      {2083, Text("u")},       {2116, Hex("5000")},     {2118, Hex("901f")},
      {2120, Hex("0d0c0b0a")}, {2124, Hex("ffffffff")}, {2128, Hex("01000000")}};
  // A post starts with the same 2132-byte block as a get, so its expected fields are a copy of
  // that list with the post's own parts appended.
  std::vector<std::pair<size_t, std::vector<uint8_t>>> postFields = httpFields;
  // The body length comes before the header text, although the body itself comes last. The text
  // field is 1025 bytes wide, which puts the body at 2136 + 1025 = 3161.
  postFields.push_back({2132, Hex("05000000")});
  postFields.push_back({2136, Text("X: 1")});
  postFields.push_back({3161, kBody});

  // Counts in front of a text include its closing zero, while counts in front of raw data do not:
  // "<x/>" has 4 characters and count 5, giving 24 + 5 = 29 bytes, whereas the 4 bytes of kData
  // have count 4. An absent text has count 0 and adds no zero, so that card select ends at 24.
  // Fields whose value is 0, such as the one at offset 20 of card insert, are not listed but are
  // still checked through the zero fill.
  return {
      {"client start",
       LCOMMAND_CLIENT_START,
       ClientStartPayload{0x1234, "/opt/quillon/Quillon", "2.56 2011/07/19"}.Encode(),
       300,
       {{0, Hex("34120000")}, {4, Text("/opt/quillon/Quillon")}, {265, Text("2.56 2011/07/19")}},
       Reencode<ClientStartPayload>},
      {"game start with a title",
       LCOMMAND_GAME_START_REQUEST,
       GameStatusPayload{"QUILLON"}.Encode(),
       12,
       {{0, Hex("08000000")}, {4, Text("QUILLON")}},
       Reencode<GameStatusPayload>},
      {"game end without a title",
       LCOMMAND_GAME_END_REQUEST,
       GameStatusPayload{}.Encode(),
       4,
       {},
       Reencode<GameStatusPayload>},
      {"card select",
       LCOMMAND_CARD_SELECT_REQUEST,
       CardSelectPayload{kCard, 0x103, "<x/>"}.Encode(),
       29,
       {{0, kCardBytes}, {16, Hex("03010000")}, {20, Hex("05000000")}, {24, Text("<x/>")}},
       Reencode<CardSelectPayload>},
      {"card select without request text",
       LCOMMAND_CARD_SELECT_REQUEST,
       CardSelectPayload{kCard, 7, {}}.Encode(),
       24,
       {{0, kCardBytes}, {16, Hex("07000000")}},
       Reencode<CardSelectPayload>},
      {"card insert",
       LCOMMAND_CARD_INSERT_REQUEST,
       CardDataPayload{kCard, 1, 0, 7, kData}.Encode(),
       36,
       {{0, kCardBytes}, {16, Hex("01000000")}, {24, Hex("07000000")}, {28, Hex("04000000")}, {32, kData}},
       Reencode<CardDataPayload>},
      {"card takeover",
       LCOMMAND_CARD_TAKEOVER_REQUEST,
       takeover.Encode(),
       36,
       {{0, kCardBytes}, {16, kCard2Bytes}, {32, Hex("ffffffff")}},
       Reencode<CardTakeoverPayload>},
      {"card decrease",
       LCOMMAND_CARD_DECREASE_REQUEST,
       CardValuePayload{kCard, 3}.Encode(),
       20,
       {{0, kCardBytes}, {16, Hex("03000000")}},
       Reencode<CardValuePayload>},
      {"card reissue",
       LCOMMAND_CARD_REISSUE_REQUEST,
       CardValuePayload{kCard, 1}.Encode(),
       20,
       {{0, kCardBytes}, {16, Hex("01000000")}},
       Reencode<CardValuePayload>},
      {"card played list",
       LCOMMAND_CARD_PLAYED_LIST_REQUEST,
       CardPlayedListPayload{kCard}.Encode(),
       16,
       {{0, kCardBytes}},
       Reencode<CardPlayedListPayload>},
      {"ranking data",
       LCOMMAND_RANKING_DATA_REQUEST,
       RankingDataPayload{4116, 77, "a=1"}.Encode(),
       16,
       {{0, Hex("14100000")}, {4, Hex("4d000000")}, {8, Hex("04000000")}, {12, Text("a=1")}},
       Reencode<RankingDataPayload>},
      {"echo",
       LCOMMAND_ECHO_REQUEST,
       EchoPayload{"127.0.0.1"}.Encode(),
       17,
       {{0, Text("127.0.0.1")}},
       Reencode<EchoPayload>},
      {"http get", LCOMMAND_HTTPACCESS_GET_REQUEST, SampleBlock().Encode(), 2132, httpFields, Reencode<HttpAccessBlock>},
      {"http post with a 5-byte body", LCOMMAND_HTTPACCESS_POST_REQUEST, post.Encode(), 3161 + 5, postFields,
       Reencode<HttpPostPayload>},
      {"upload config",
       LCOMMAND_UPLOAD_CONFIG_REQUEST,
       UploadConfigPayload{100, kData}.Encode(),
       12,
       {{0, Hex("64000000")}, {4, Hex("04000000")}, {8, kData}},
       Reencode<UploadConfigPayload>},
      {"income without a card",
       LCOMMAND_INCOME_START_REQUEST,
       IncomePayload{CardNo{}, 1, "line"}.Encode(),
       29,
       {{16, Hex("01000000")}, {20, Hex("05000000")}, {24, Text("line")}},
       Reencode<IncomePayload>},
      {"set income mode",
       LCOMMAND_SET_INCOME_MODE_REQUEST,
       SetIncomeModePayload{1}.Encode(),
       4,
       {{0, Hex("01000000")}},
       Reencode<SetIncomeModePayload>},
  };
}

TEST(PipePayloadsTest, EveryRequestPayloadMatchesItsGoldenBytes) {
  for (const Golden& g : GoldenTable()) {
    // Starting from zeros means padding, closing zeros and unlisted fields are compared too, so
    // stale bytes left in a gap would fail the test.
    std::vector<uint8_t> expected(g.size, 0);
    for (const auto& [offset, bytes] : g.fields) {
      // Guards the copy below, which would otherwise write past the vector if a row's offset and
      // size disagree. Being an ASSERT, it ends the whole test, so later rows are not run.
      ASSERT_LE(offset + bytes.size(), expected.size()) << g.what;
      std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
    }
    EXPECT_EQ(g.encoded, expected) << g.what;
    // The comparison above proves where the encoder writes; this one proves that the decoder reads
    // the same places. A field the decoder skipped would come back as its default and change the
    // bytes.
    EXPECT_EQ(g.reencode(g.encoded), g.encoded) << g.what << ": decoding reads other offsets";

    const std::vector<uint8_t> message = BuildPipeMessage(g.command, g.encoded);
    // The header takes 8 bytes, two 32-bit numbers, and the size must be right before they are
    // read through a bare pointer. The length stored there counts the payload without the header:
    // a 20-byte card decrease makes a 28-byte message with length 20.
    ASSERT_EQ(message.size(), 8 + g.size) << g.what;
    EXPECT_EQ(PipeMessageHeader::Read(message.data()).command, g.command);
    EXPECT_EQ(PipeMessageHeader::Read(message.data()).length, g.size);
  }
}

TEST(PipePayloadsTest, RequestWithoutPayloadIsExactlyTheHeader) {
  // The first four bytes are the command, low byte first, and the last four a length of zero.
  // CONNECT_REQUEST is 2 and CLIENT_END is 255, hence 02 and ff.
  EXPECT_EQ(BuildPipeMessage(LCOMMAND_CONNECT_REQUEST, {}), Hex("0200000000000000"));
  EXPECT_EQ(BuildPipeMessage(LCOMMAND_CLIENT_END, {}), Hex("ff00000000000000"));
}

TEST(PipePayloadsTest, TextsAreCutToTheirFieldAndReadBackWithinIt) {
  const std::string longPath(400, 'p');
  // The path field spans offsets 4 to 264, 261 bytes in all. Of the 400 characters 260 are kept,
  // the last at 4 + 259 = 263, and the zero at 264 separates them from the version text at 265.
  // The record is still accepted by the decoder after the cut.
  const std::vector<uint8_t> bytes = ClientStartPayload{1, longPath, "2.56 2011/07/19"}.Encode();
  EXPECT_EQ(bytes[4 + 259], 'p');
  EXPECT_EQ(bytes[4 + 260], 0) << "at most 260 characters and the zero";
  ClientStartPayload back;
  ASSERT_TRUE(ClientStartPayload::Decode(bytes, &back));
  EXPECT_EQ(back.programPath, std::string(260, 'p'));

  // A peer that fills a field to the brim without a zero is read up to the field's end.
  std::vector<uint8_t> echo(17, '9');
  EchoPayload address;
  ASSERT_TRUE(EchoPayload::Decode(echo, &address));
  EXPECT_EQ(address.address.size(), 17u);
}

// One payload that a decoder must refuse. The case owns its bytes, so the view handed to decode
// stays valid for the whole call.
struct Malformed {
  const char* what;
  std::function<bool(std::span<const uint8_t>)> decode;
  std::vector<uint8_t> payload;
};

// Gives every record type the same signature, so decoders of different types fit in one array. The
// decoded record is dropped, as only the verdict matters here.
template <typename T>
bool Decodes(std::span<const uint8_t> payload) {
  T record;
  return T::Decode(payload, &record);
}

// The payload with its 32-bit count at `offset` replaced by n.
std::vector<uint8_t> WithCount(std::vector<uint8_t> payload, size_t offset, uint32_t n) {
  // The payload is a copy, so one encoded sample can serve several cases. The caller must pick an
  // offset with four bytes left behind it, since the size is not checked here.
  pipewire::PutU32(payload.data() + offset, n);
  return payload;
}

TEST(PipePayloadsTest, PayloadsWhoseSizesDisagreeAreRefused) {
  // This sample has 29 bytes with count 5 at offset 20. Count 6 would need 30 bytes, and count 4
  // leaves one byte unclaimed, so the count has to match the remaining bytes exactly.
  const std::vector<uint8_t> select = CardSelectPayload{kCard, 1, "<x/>"}.Encode();
  const std::vector<uint8_t> post = HttpPostPayload{SampleBlock(), "", kBody}.Encode();
  // The sizes sit right at the limits. The 0xFFFFFFFF case catches a bound computed in 32 bits,
  // where 24 + 0xFFFFFFFF wraps round to 23 and would seem to fit. The card data case has 40 - 32
  // = 8 data bytes against a count of 9, and the upload case 10 - 8 = 2 against 3.
  const Malformed cases[] = {
      {"client start one byte short", Decodes<ClientStartPayload>, std::vector<uint8_t>(299)},
      {"card select text count past the end", Decodes<CardSelectPayload>, WithCount(select, 20, 6)},
      {"card select text count 0xFFFFFFFF", Decodes<CardSelectPayload>, WithCount(select, 20, 0xFFFFFFFF)},
      {"card select shorter than its fields", Decodes<CardSelectPayload>, std::vector<uint8_t>(23)},
      {"card select with bytes past its text", Decodes<CardSelectPayload>, WithCount(select, 20, 4)},
      {"card data count past the end", Decodes<CardDataPayload>, WithCount(std::vector<uint8_t>(40), 28, 9)},
      {"takeover one byte long", Decodes<CardTakeoverPayload>, std::vector<uint8_t>(37)},
      {"reissue one byte short", Decodes<CardValuePayload>, std::vector<uint8_t>(19)},
      {"ranking query count past the end", Decodes<RankingDataPayload>, WithCount(std::vector<uint8_t>(12), 8, 1)},
      {"http get one byte short", Decodes<HttpAccessBlock>, std::vector<uint8_t>(2131)},
      {"http post body count past the end", Decodes<HttpPostPayload>, WithCount(post, 2132, 6)},
      {"http post without its header text", Decodes<HttpPostPayload>, std::vector<uint8_t>(3000)},
      {"upload count past the end", Decodes<UploadConfigPayload>, WithCount(std::vector<uint8_t>(10), 4, 3)},
      {"income shorter than its fields", Decodes<IncomePayload>, std::vector<uint8_t>(20)},
      {"income mode too long", Decodes<SetIncomeModePayload>, std::vector<uint8_t>(5)},
      {"game status empty", Decodes<GameStatusPayload>, {}},
  };
  for (const Malformed& c : cases) EXPECT_FALSE(c.decode(c.payload)) << c.what;
}

// The service's pipe log names every code the way its enumerator is spelt.
TEST(PipeCodesTest, EveryCodeIsNamedAsItsEnumerator) {
// Takes the value and the expected spelling from the same token, so the two cannot drift apart.
// The list is kept by hand: a code added to the enumeration is not compared until it gets a line
// here.
#define NAMED(code) std::pair<int32_t, const char*>(code, #code)
  const std::pair<int32_t, const char*> names[] = {
      NAMED(LCOMMAND_CLIENT_START),
      NAMED(LCOMMAND_CONNECT_REQUEST),
      NAMED(LCOMMAND_DISCONNECT_REQUEST),
      NAMED(LCOMMAND_GAME_START_REQUEST),
      NAMED(LCOMMAND_GAME_END_REQUEST),
      NAMED(LCOMMAND_GAME_END_CONTINUE),
      NAMED(LCOMMAND_EVENT_DOWNLOAD_REQUEST),
      NAMED(LCOMMAND_EVENT_REQUEST_REQUEST),
      NAMED(LCOMMAND_CARD_SELECT_REQUEST),
      NAMED(LCOMMAND_CARD_INSERT_REQUEST),
      NAMED(LCOMMAND_CARD_UPDATE_REQUEST),
      NAMED(LCOMMAND_CARD_BUYS_ITEM_REQUEST),
      NAMED(LCOMMAND_CARD_TAKEOVER_REQUEST),
      NAMED(LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST),
      NAMED(LCOMMAND_CARD_DECREASE_REQUEST),
      NAMED(LCOMMAND_CARD_REISSUE_TEST_REQUEST),
      NAMED(LCOMMAND_CARD_REISSUE_REQUEST),
      NAMED(LCOMMAND_CARD_PLAYED_LIST_REQUEST),
      NAMED(LCOMMAND_RANKING_DATA_REQUEST),
      NAMED(LCOMMAND_LOCALNW_INFO_REQUEST),
      NAMED(LCOMMAND_GLOBALADDR_REQUEST),
      NAMED(LCOMMAND_ECHO_REQUEST),
      NAMED(LCOMMAND_ADAPTER_INFO_REQUEST),
      NAMED(LCOMMAND_SERVICE_VERSION_REQUEST),
      NAMED(LCOMMAND_DHCP_RENEW_REQUEST),
      NAMED(LCOMMAND_HTTPACCESS_GET_REQUEST),
      NAMED(LCOMMAND_HTTPACCESS_POST_REQUEST),
      NAMED(LCOMMAND_UPLOAD_CONFIG_REQUEST),
      NAMED(LCOMMAND_INCOME_START_REQUEST),
      NAMED(LCOMMAND_INCOME_END_REQUEST),
      NAMED(LCOMMAND_INCOME_CONTINUE_REQUEST),
      NAMED(LCOMMAND_SET_INCOME_MODE_REQUEST),
      NAMED(LCOMMAND_CLIENT_END),
      NAMED(SCOMMAND_NW_ERROR),
      NAMED(SCOMMAND_CERT_ERROR),
      NAMED(SCOMMAND_NWRECOVER_NOTICE),
      NAMED(SCOMMAND_SOON_MAINTENANCE_NOTICE),
      NAMED(SCOMMAND_LINKUP_NOTICE),
      NAMED(SCOMMAND_LINKLOCAL_MODE_NOTICE),
      NAMED(SCOMMAND_CERT_INIT_NOTICE),
      NAMED(SCOMMAND_CERT_REGULAR_NOTICE),
      NAMED(SCOMMAND_EFFECTIVE_EVENT_NOTICE),
      NAMED(SCOMMAND_INEFFECTIVE_EVENT_NOTICE),
      NAMED(SCOMMAND_DHCP_RENEW_START),
      NAMED(SCOMMAND_DHCP_COMPLETE_NOTICE),
      NAMED(SCOMMAND_CLIENT_START_REPLY),
      NAMED(SCOMMAND_CONNECT_REPLY),
      NAMED(SCOMMAND_DISCONNECT_REPLY),
      NAMED(SCOMMAND_GAME_STATUS_REPLY),
      NAMED(SCOMMAND_CARD_SELECT_REPLY),
      NAMED(SCOMMAND_CARD_INSERT_REPLY),
      NAMED(SCOMMAND_CARD_UPDATE_REPLY),
      NAMED(SCOMMAND_CARD_BUYS_ITEM_REPLY),
      NAMED(SCOMMAND_CARD_TAKEOVER_REPLY),
      NAMED(SCOMMAND_CARD_DECREASE_REPLY),
      NAMED(SCOMMAND_CARD_REISSUE_TEST_REPLY),
      NAMED(SCOMMAND_CARD_REISSUE_REPLY),
      NAMED(SCOMMAND_CARD_PLAYED_LIST_REPLY),
      NAMED(SCOMMAND_RANKING_DATA_REPLY),
      NAMED(SCOMMAND_LOCALNW_INFO_REPLY),
      NAMED(SCOMMAND_LOCALNW_INFO_NOTICE),
      NAMED(SCOMMAND_GLOBALADDR_REPLY),
      NAMED(SCOMMAND_ECHO_REPLY),
      NAMED(SCOMMAND_ADAPTER_INFO_REPLY),
      NAMED(SCOMMAND_SERVICE_VERSION_REPLY),
      NAMED(SCOMMAND_HTTPACCESS_START),
      NAMED(SCOMMAND_HTTPACCESS_REPLY),
      NAMED(SCOMMAND_UPLOAD_CONFIG_REPLY),
      NAMED(SCOMMAND_INCOME_STATUS_REPLY),
      NAMED(SCOMMAND_SET_INCOME_MODE_REPLY),
      NAMED(SCOMMAND_CLIENT_END),
  };
#undef NAMED
  // Compares the characters, not the pointers, and fails on a null name instead of crashing.
  for (const auto& [code, name] : names) EXPECT_STREQ(GetCommandName(code), name) << code;
}

TEST(PipeCodesTest, NamesOfCodesFromTheWireStayInsideTheLists) {
  // A nonzero code is looked up by its low byte, with bit 0x100 choosing the list: 0x209 lacks
  // that bit and has low byte 9, so it is named as card select. A low byte of 0 gives an empty
  // string, not null, as for 0x100 and INT32_MIN. The value -1 is an exception that has to be
  // caught first, because its bits would otherwise lead to the same name as 0x7FFFFFFF.
  const std::pair<int32_t, const char*> names[] = {
      {0, "CCOMMAND_NONE"},
      {-1, "CCOMMAND_NONE"},
      {1, "LCOMMAND_CLIENT_START"},
      {9, "LCOMMAND_CARD_SELECT_REQUEST"},
      {32, "LCOMMAND_SET_INCOME_MODE_REQUEST"},
      {33, "UNKNOWN"},
      {254, "UNKNOWN"},
      {255, "LCOMMAND_CLIENT_END"},
      {0x101, "SCOMMAND_NW_ERROR"},
      {0x111, "SCOMMAND_CARD_SELECT_REPLY"},
      {0x125, "SCOMMAND_SET_INCOME_MODE_REPLY"},
      {0x126, "UNKNOWN"},
      {0x1FF, "SCOMMAND_CLIENT_END"},
      {0x100, ""},
      {0x301, "SCOMMAND_NW_ERROR"},  // any code with bit 0x100 names by its low byte
      {0x209, "LCOMMAND_CARD_SELECT_REQUEST"},
      {INT32_MIN, ""},
      {0x7FFFFFFF, "SCOMMAND_CLIENT_END"},
  };
  for (const auto& [code, name] : names) EXPECT_STREQ(GetCommandName(code), name) << code;

  // The two lookups behind separate lists take the whole code and return null outside their range.
  // That is why 0x109 has no name here, although GetCommandName would reduce such a code to its
  // low byte. The loops also show that neither range has a gap.
  for (uint32_t code = 1; code <= 32; ++code) EXPECT_NE(GetLCommandName(code), nullptr) << code;
  EXPECT_EQ(GetLCommandName(0), nullptr);
  EXPECT_EQ(GetLCommandName(33), nullptr);
  EXPECT_EQ(GetLCommandName(0x109), nullptr);
  for (uint32_t code = 0x101; code <= 0x125; ++code) EXPECT_NE(GetSCommandName(code), nullptr) << code;
  EXPECT_EQ(GetSCommandName(0x100), nullptr);
  EXPECT_EQ(GetSCommandName(0x126), nullptr);
  EXPECT_EQ(GetSCommandName(0xFFFFFFFF), nullptr);
}

TEST(PipePayloadsTest, TracesNeverShowTheHttpPassword) {
  const std::vector<uint8_t> get = SampleBlock().Encode();
  HttpPostPayload post{SampleBlock(), "X: 1", kBody};
  const std::vector<uint8_t> postBytes = post.Encode();
  // Both pairs name uint32_t explicitly so that they have one type, which the braced list needs in
  // order to be deduced.
  for (const auto& [command, payload] : {std::pair{uint32_t{LCOMMAND_HTTPACCESS_GET_REQUEST}, get},
                                         std::pair{uint32_t{LCOMMAND_HTTPACCESS_POST_REQUEST}, postBytes}}) {
    // The mask is eight stars although the password has two characters, so the trace does not
    // reveal its length. The user name starts right after the password field, at 2083, and must
    // survive, as must the payload's size.
    const std::vector<uint8_t> logged = CopyPayloadForLog(command, payload);
    // Read gets a pointer without a length, so the log copy must hold the full 2132-byte block.
    // Both payloads do.
    HttpAccessBlock block = HttpAccessBlock::Read(logged.data());
    EXPECT_EQ(block.password, "********");
    EXPECT_EQ(block.userName, "u");
    EXPECT_EQ(block.url, "http://h/x");
    EXPECT_EQ(logged.size(), payload.size());
  }

  // A payload cut short inside the field is masked as far as it goes.
  const std::vector<uint8_t> cut(get.begin(), get.begin() + 2051);
  EXPECT_EQ(CopyPayloadForLog(LCOMMAND_HTTPACCESS_GET_REQUEST, cut).back(), '*');

  // No password: nothing to hide. Other commands pass unchanged.
  HttpAccessBlock noPassword = SampleBlock();
  noPassword.password = "";
  const std::vector<uint8_t> open = noPassword.Encode();
  // Leaving an empty field empty keeps the trace truthful: stars would suggest that a password had
  // been set.
  EXPECT_EQ(CopyPayloadForLog(LCOMMAND_HTTPACCESS_GET_REQUEST, open), open);
  // These are the same bytes that were masked above under the get command, which shows that the
  // command decides about masking and not the content.
  EXPECT_EQ(CopyPayloadForLog(LCOMMAND_UPLOAD_CONFIG_REQUEST, get), get);
}

}  // namespace
