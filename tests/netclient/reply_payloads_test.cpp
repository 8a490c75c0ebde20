// The reply payloads byte for byte at their offsets, read back, and refused when shorter
// than their layout.
#include "netclient/pipe/reply_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/netclient/wire_bytes.h"

namespace {

using wirebytes::Hex;
using wirebytes::Text;

// Decodes and encodes again, so that one call checks both directions. An empty result stands for a
// refused payload; that works because no encoding in the table is itself empty. T needs a static
// Decode that returns false on refusal, and an Encode.
template <typename T>
std::vector<uint8_t> Reencode(std::span<const uint8_t> payload) {
  T record;
  if (!T::Decode(payload, &record)) return {};
  return record.Encode();
}

// N is taken from the field's own array type, so a text that is too long is cut to N - 1
// characters and still ends in a zero. A plain pointer does not match this template.
template <size_t N>
void Set(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// 302300 is 0x00049CDC, which the table expects as the bytes dc 9c 04 00.
StoreInfo SampleStore() {
  StoreInfo s;
  s.storeNumber = 302300;
  Set(s.name, "Shop");
  Set(s.address, "Chuo 1-2");
  Set(s.ticket, "TK");
  Set(s.prefecture, "Tokyo");
  return s;
}

// In the certification payload this record follows the 120 bytes of the store: type at 120, size
// at 124 (4096 is 00 10 00 00), path at 128.
NewsPictureInfo SampleNews() {
  NewsPictureInfo n;
  n.pictureType = 2;
  n.fileSize = 4096;
  Set(n.path, "D:\\news\\a.png");
  return n;
}

// The negative end time checks that the sign survives: -2 is fe ff ff ff on the wire.
EventNoticeItem SampleEvent(int32_t size) {
  EventNoticeItem e;
  e.fileSize = size;
  e.endTime = -2;
  Set(e.path, "D:\\ev\\1");
  Set(e.name, "ev1");
  return e;
}

// The rows below fill this by position, so the order of the members matters. `optional` comes last
// so that rows without a trailer can leave it out.
struct Golden {
  const char* what;
  std::vector<uint8_t> encoded;
  size_t size;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> fields;  // every other byte is 0
  std::function<std::vector<uint8_t>(std::span<const uint8_t>)> reencode;
  // The short-payload check cuts this many bytes and one more. The HTTP reply of 1052 bytes is cut
  // to 1047, which takes the last byte of its body; cutting a single byte would only shorten the
  // trailer, and the reply would still decode.
  size_t optional = 0;  // trailing bytes a reader does without
};

// The expected bytes are written out by hand, not computed by the encoders, so an encoder and a
// decoder that share the same mistake still fail.
std::vector<Golden> GoldenTable() {
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> store = {
      {0, Hex("dc9c0400")}, {4, Text("Shop")}, {35, Text("Chuo 1-2")}, {68, Text("TK")}, {101, Text("Tokyo")}};
  // Takes the list by value: the event's fields are moved twice, each time from their unshifted
  // offsets.
  auto shifted = [](std::vector<std::pair<size_t, std::vector<uint8_t>>> fields, size_t by) {
    for (auto& f : fields) f.first += by;
    return fields;
  };
  // The certification payload begins with the same store record, then has the picture, the host
  // text's length at 1152 and the text at 1156. Its three characters are not padded, hence the
  // size of 1159.
  std::vector<std::pair<size_t, std::vector<uint8_t>>> certInit = store;
  certInit.push_back({120, Hex("02000000")});
  certInit.push_back({124, Hex("00100000")});
  certInit.push_back({128, Text("D:\\news\\a.png")});
  certInit.push_back({1152, Hex("03000000")});
  certInit.push_back({1156, Text("h=1")});
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> event = {
      {0, Hex("0a000000")}, {4, Hex("feffffff")}, {8, Text("D:\\ev\\1")}, {1032, Text("ev1")}};
  // The leading number counts bytes, not entries: 2 × 2056 = 4112 = 0x1010. The second entry
  // therefore starts at 4 + 2056 = 2060.
  std::vector<std::pair<size_t, std::vector<uint8_t>>> events = {{0, Hex("10100000")}};
  for (const auto& f : shifted(event, 4)) events.push_back(f);
  for (const auto& f : shifted(event, 4 + 2056)) events.push_back(f);

  LanDiscoveryBody peer;
  Set(peer.mac, "0011AABBCCDD");
  Set(peer.address, "10.0.0.5");
  Set(peer.dhcpServer, "10.0.0.1");
  Set(peer.gateway, "10.0.0.254");
  // Two different low bytes, so a swapped byte order shows: 02 01 00 00 at offset 72.
  peer.gameKind = 0x0102;
  // The four numbers all differ, so two exchanged fields cannot pass unnoticed.
  EchoRecord echo;
  echo.timeToLive = 64;
  echo.echoTimeMs = 3;
  Set(echo.source, "10.0.0.1");
  Set(echo.destination, "10.0.0.2");
  echo.bytesSent = 32;
  echo.bytesReceived = 60;
  AdapterInfoBlock adapter;
  adapter.dhcpEnabled = 1;
  Set(adapter.gateway, "10.0.0.254");
  Set(adapter.address, "10.0.0.5");
  Set(adapter.mask, "255.255.255.0");
  Set(adapter.dhcpServer, "10.0.0.1");
  Set(adapter.dnsServer, "10.0.0.53");
  Set(adapter.mac, "0011AABBCCDD");
  const std::vector<uint8_t> data = Text("DATA");
  const std::vector<uint8_t> host = Text("h=1");

  // Numbers are little-endian: the error 12029 is 0x2EFD, so fd 2e 00 00. With a body, the HTTP
  // reply is 1044 bytes of head, 4 of body and 4 zero bytes after it; the failure has no body and
  // ends at 1048.
  return {
      {"network error",
       ServiceErrorPayload{0x2000000A}.Encode(),
       4,
       {{0, Hex("0a000020")}},
       Reencode<ServiceErrorPayload>},
      {"maintenance",
       MaintenanceNoticePayload{1, "15"}.Encode(),
       20,
       {{0, Hex("01000000")}, {4, Text("15")}},
       Reencode<MaintenanceNoticePayload>},
      {"certification", CertInitNoticePayload{SampleStore(), SampleNews(), host}.Encode(), 1159, certInit,
       Reencode<CertInitNoticePayload>},
      {"regular certification", CertRegularNoticePayload{SampleStore()}.Encode(), 120, store,
       Reencode<CertRegularNoticePayload>},
      {"two event entries", EventNoticePayload{{SampleEvent(10), SampleEvent(10)}}.Encode(), 4 + 2 * 2056, events,
       Reencode<EventNoticePayload>},
      {"card reply",
       CardReplyBlock{1, 2, -3, data}.Encode(),
       20,
       {{0, Hex("01000000")}, {4, Hex("02000000")}, {8, Hex("fdffffff")}, {12, Hex("04000000")}, {16, data}},
       Reencode<CardReplyBlock>},
      {"ranking reply",
       RankingReplyBlock{1, data}.Encode(),
       12,
       {{0, Hex("01000000")}, {4, Hex("04000000")}, {8, data}},
       Reencode<RankingReplyBlock>},
      {"LAN information",
       LocalNwInfoNoticePayload{1, {peer}}.Encode(),
       80,
       {{0, Hex("01000000")},
        {4, Hex("48000000")},
        {8, Text("0011AABBCCDD")},
        {24, Text("10.0.0.5")},
        {40, Text("10.0.0.1")},
        {56, Text("10.0.0.254")},
        {72, Hex("02010000")}},
       Reencode<LocalNwInfoNoticePayload>},
      {"global address",
       GlobalAddrReplyPayload{1, 120, "203.0.113.7"}.Encode(),
       24,
       {{0, Hex("01000000")}, {4, Hex("78000000")}, {8, Text("203.0.113.7")}},
       Reencode<GlobalAddrReplyPayload>},
      {"echo",
       EchoReplyPayload{1, echo}.Encode(),
       84,
       {{0, Hex("01000000")},
        {4, Hex("40000000")},
        {8, Hex("03000000")},
        {12, Text("10.0.0.1")},
        {44, Text("10.0.0.2")},
        {76, Hex("20000000")},
        {80, Hex("3c000000")}},
       Reencode<EchoReplyPayload>},
      {"adapter",
       AdapterInfoReplyPayload{1, adapter}.Encode(),
       232,
       {{0, Hex("01000000")},
        {4, Hex("01000000")},
        {8, Text("10.0.0.254")},
        {40, Text("10.0.0.5")},
        {72, Text("255.255.255.0")},
        {104, Text("10.0.0.1")},
        {136, Text("10.0.0.53")},
        {168, Text("0011AABBCCDD")}},
       Reencode<AdapterInfoReplyPayload>},
      {"service version",
       ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode(),
       33,
       {{0, Text("2.59 2011/07/19")}},
       Reencode<ServiceVersionReplyPayload>},
      {"HTTP start", HttpAccessStartPayload{42}.Encode(), 4, {{0, Hex("2a000000")}}, Reencode<HttpAccessStartPayload>},
      {"HTTP reply",
       HttpAccessResult{"HTTP/1.1 200 OK\r\n", 200, 0, 7, data}.Encode(),
       1048 + 4,
       {{0, Text("HTTP/1.1 200 OK\r\n")},
        {1028, Hex("c8000000")},
        {1036, Hex("07000000")},
        {1040, Hex("04000000")},
        {1044, data}},
       Reencode<HttpAccessResult>,
       HttpAccessResult::kTrailerSize},
      {"HTTP failure",
       HttpAccessResult{"", 0, 12029, 7, {}}.Encode(),
       1048,
       {{1032, Hex("fd2e0000")}, {1036, Hex("07000000")}},
       Reencode<HttpAccessResult>,
       HttpAccessResult::kTrailerSize},
      {"upload", UploadConfigReplyPayload{1}.Encode(), 4, {{0, Hex("01000000")}}, Reencode<UploadConfigReplyPayload>},
      {"income status",
       IncomeStatusReplyPayload{3, 1}.Encode(),
       8,
       {{0, Hex("03000000")}, {4, Hex("01000000")}},
       Reencode<IncomeStatusReplyPayload>},
  };
}

TEST(ReplyPayloadsTest, EveryReplyPayloadMatchesItsGoldenBytes) {
  for (const Golden& g : GoldenTable()) {
    SCOPED_TRACE(g.what);
    // Starting from zeros makes padding and the unused tails of text fields part of the
    // comparison.
    std::vector<uint8_t> expected(g.size, 0);
    for (const auto& [offset, bytes] : g.fields) {
      // Stops the test before the copy below could write past the end of `expected`.
      ASSERT_LE(offset + bytes.size(), expected.size());
      std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
    }
    EXPECT_EQ(g.encoded, expected);
    EXPECT_EQ(g.reencode(g.encoded), g.encoded);
    // One byte short of its layout, a payload is refused.
    EXPECT_TRUE(g.reencode(std::span<const uint8_t>(g.encoded).first(g.encoded.size() - g.optional - 1)).empty());
  }
}

TEST(ReplyPayloadsTest, AnHttpReplyMayLackOnlyItsTrailer) {
  const std::vector<uint8_t> body = Text("body");
  std::vector<uint8_t> p = HttpAccessResult{"H", 200, 0, 1, body}.Encode();
  p.resize(p.size() - HttpAccessResult::kTrailerSize);
  HttpAccessResult r;
  ASSERT_TRUE(HttpAccessResult::Decode(p, &r));
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "body");
  // With the trailer already gone, this takes a byte of the body: the length still says 4 but only
  // 3 remain.
  p.pop_back();
  EXPECT_FALSE(HttpAccessResult::Decode(p, &r));
}

TEST(ReplyPayloadsTest, RecordsKeepTheirTextsInsideTheirFields) {
  // A store name that fills its 31 bytes without a zero reads as 30 characters.
  std::vector<uint8_t> p(StoreInfo::kSize, 'n');
  // Read gets a bare pointer without a length, so the buffer must hold a full kSize bytes.
  const StoreInfo s = StoreInfo::Read(p.data());
  EXPECT_EQ(std::string(s.name), std::string(30, 'n'));
  EXPECT_EQ(std::string(s.prefecture), std::string(16, 'n'));

  // Whole records inside the count are read; a last partial one is not.
  std::vector<uint8_t> events = EventNoticePayload{{SampleEvent(1)}}.Encode();
  // One entry's count is 2056 = 0x0808, so adding 4 to the low byte carries nothing over.
  events[0] += 4;  // m = 2060
  // The payload grows with its count; otherwise it would be refused as too short before the
  // partial entry mattered. 2060 bytes hold one entry of 2056, and 4 are left over.
  events.resize(events.size() + 4, 0);
  EventNoticePayload decoded;
  ASSERT_TRUE(EventNoticePayload::Decode(events, &decoded));
  EXPECT_EQ(decoded.items.size(), 1u);
}

}  // namespace
