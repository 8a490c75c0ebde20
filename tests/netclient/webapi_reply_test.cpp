// Replies of every kind, one table per kind: what the model holds and whether the
// reply was usable. Model texts are code page 932; the summaries show them in UTF-8.
#include <gtest/gtest.h>
#include <sstream>

#include "netclient/webapi_card.h"
#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_play_record.h"
#include "netclient/webapi_ranking.h"
#include "netclient/webapi_session.h"
#include "platform/text.h"
#include "tests/netclient/webapi_support.h"

namespace {

using webapi_test::GoldenReply;

// Lossy on purpose for the summaries: a byte that does not form a whole character shows as "?"
// instead of failing the conversion.
std::string Utf8(const char* cp932) { return plat::Cp932ToUtf8Lossy(cp932); }

// Replaces the first occurrence only. If `from` is absent, the test fails but goes on with the
// text unchanged, so a golden file that no longer contains the expected piece is reported here and
// not only as a puzzling mismatch later.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The body goes in as it is, without escaping, so callers can pass child elements, entities and
// CDATA. A literal "&" or "<" in a text must already be escaped by the caller.
std::string Reply(const std::string& kind, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><" + kind + ">" + body + "</" + kind + "></root>";
}

struct Case {
  const char* what;
  std::string reply;
  // Separate from the model: a play record with a bad log is unusable but still keeps its other
  // fields, and a usable reply can give an empty model.
  bool usable;
  std::string model;  // the summary of what was parsed
};

// Replies that no kind can use, each giving the kind's empty model.
std::vector<Case> Unusable(const std::string& golden, const std::string& otherKind, const std::string& empty) {
  // The golden reply must contain "<root>", since several cases insert text there or cut from
  // there. Half a reply lacks its closing tags, so it is not well-formed. The document type case
  // drops the XML declaration, because a declaration may stand only at the very start and would
  // otherwise be an error of its own.
  return {
      {"empty text", "", false, empty},
      {"not XML", "card server busy", false, empty},
      {"cut short", golden.substr(0, golden.size() / 2), false, empty},
      {"no root", "<card/>", false, empty},
      {"another kind's reply", otherKind, false, empty},
      {"an entity of its own", Replace(golden, "<root>", "<root>&custom;"), false, empty},
      {"a decimal character reference with a letter", Replace(golden, "<root>", "<root>&#6a;"), false, empty},
      {"a hexadecimal character reference with a letter past f", Replace(golden, "<root>", "<root>&#x4g;"), false,
       empty},
      {"a document type declaration", "<!DOCTYPE root []>" + golden.substr(golden.find("<root>")), false, empty},
      {"two document elements", golden + "<root/>", false, empty},
      {"text beside the document element", golden + "trailing", false, empty},
  };
}

// Parses each case's reply with `parse` and compares `summary` of the model.
template <typename Parse, typename Summarise>
void RunCases(const std::vector<Case>& cases, Parse parse, Summarise summary) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse(c.reply.c_str());
    // The model is dereferenced below. A null one ends RunCases at once, so the cases after it do
    // not run, but the calling test continues after the call.
    ASSERT_NE(parsed.model, nullptr);
    EXPECT_EQ(parsed.usable, c.usable);
    EXPECT_EQ(summary(*parsed.model), c.model);
  }
}

// ---------------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------------

std::string Summary(const ZOP::Session::CSession& s) {
  // The order is card id, MAC address, session id, expiry and player id, then the result of
  // IsValid. The expected strings below depend on this order and on the separators.
  std::ostringstream out;
  out << s.card_id << "|" << s.mac_addr << "|" << s.session_id << "|" << s.expires << "|" << s.player_id
      << (s.IsValid() ? " valid" : " invalid");
  return out.str();
}

TEST(WebApiReplyTest, Session) {
  const std::string golden = GoldenReply("session.xml");
  const std::string empty = "|||0|0 invalid";
  // Usable and valid are different things: a reply with expires 0 or without expires is read
  // successfully but gives an invalid session, while a missing player_id leaves the session valid.
  // Of the 40-character session id the first 32 are kept, so the eight "x" disappear.
  std::vector<Case> cases = {
      {"full", golden, true, "0123456789ABCDEF|00-11-22-33-44-55|7f3a9c21e4b85d06|3600|2 valid"},
      {"expires 0", Replace(golden, ">3600<", ">0<"), true,
       "0123456789ABCDEF|00-11-22-33-44-55|7f3a9c21e4b85d06|0|2 invalid"},
      {"no player_id: still valid", Replace(golden, "<player_id>2</player_id>", ""), true,
       "0123456789ABCDEF|00-11-22-33-44-55|7f3a9c21e4b85d06|3600|0 valid"},
      {"no expires", Replace(golden, "<expires>3600</expires>", ""), true,
       "0123456789ABCDEF|00-11-22-33-44-55|7f3a9c21e4b85d06|0|2 invalid"},
      {"a session id of 40 characters keeps 32",
       Replace(golden, "7f3a9c21e4b85d06", "0123456789abcdef0123456789ABCDEFxxxxxxxx"), true,
       "0123456789ABCDEF|00-11-22-33-44-55|0123456789abcdef0123456789ABCDEF|3600|2 valid"},
      {"an empty session", Reply("session", ""), true, empty},
  };
  // The card reply is well-formed but has no session node, so it stands for a reply of another
  // kind. The added cases are copied, since the vector they come from lives only for this loop.
  for (Case& c : Unusable(golden, GoldenReply("card.xml"), empty)) cases.push_back(c);
  RunCases(
      cases,
      [](const char* reply) {
        // A new controller for each reply keeps one case from affecting the next. The model is
        // used after the controller is gone, so it must not depend on it.
        return SessionController::CSessionController::Create("0123456789ABCDEF", nullptr)->ParseSession(reply);
      },
      [](const auto& model) { return Summary(model); });
}

TEST(WebApiReplyTest, EveryControllerReadsTheSessionWithoutPlayerId) {
  auto card = CardController::CCardController::Create("0123456789ABCDEF", nullptr);
  const auto parsed = card->ParseSession(GoldenReply("session.xml").c_str());
  EXPECT_TRUE(parsed.usable);
  // The same golden reply gives player id 2 through the session controller's ParseSession, but 0
  // here. The session is valid all the same.
  EXPECT_EQ(Summary(*parsed.model), "0123456789ABCDEF|00-11-22-33-44-55|7f3a9c21e4b85d06|3600|0 valid");
}

// ---------------------------------------------------------------------------------
// Card
// ---------------------------------------------------------------------------------

std::string Summary(const Card::CCard& c) {
  std::ostringstream out;
  // Only the name and the status are converted, as these are the texts that the cases fill with
  // characters outside ASCII.
  out << c.card_id << "|" << Utf8(c.player_name) << "|" << c.score_i1 << "|" << Utf8(c.achieve_status) << "|" << c.fcol1
      << "," << c.fcol2 << "," << c.fcol3;
  return out.str();
}

TEST(WebApiReplyTest, Card) {
  const std::string golden = GoldenReply("card.xml");
  const std::string empty = "||0||0,0,0";
  // Exactly as long as the status field can hold, so the "tail" added to it below must be cut off
  // completely.
  const std::string long1024(1024, 'a');
  // Widths count code page 932 bytes, not characters: 31 "n" and the two bytes of "ケ" make 33, so
  // the cut at 32 leaves half a character, shown as "?". Signed and unsigned numbers differ out of
  // range: score_i1 stops at 2147483647, while fcol1 turns 4294967296, which is 2^32, into 0 and
  // fcol2 turns -1 into 4294967295. Text that is no number gives 0.
  std::vector<Case> cases = {
      {"full", golden, true, "0123456789ABCDEF|ケンタ|-5|0101|1,2,3"},
      {"missing children", Reply("card", "<player_name>Kenta</player_name>"), true, "|Kenta|0||0,0,0"},
      {"over-long texts are cut: 16, 32 and 1,024 bytes",
       Reply("card", "<card_id>0123456789ABCDEFGHIJ</card_id><player_name>" + std::string(40, 'n') +
                         "</player_name><achieve_status>" + long1024 + "tail</achieve_status>"),
       true, "0123456789ABCDEF|" + std::string(32, 'n') + "|0|" + long1024 + "|0,0,0"},
      {"a name cut inside a double-byte character",
       Reply("card", "<player_name>" + std::string(31, 'n') + "ケ</player_name>"), true,
       "|" + std::string(31, 'n') + "?|0||0,0,0"},
      {"numbers out of range",
       Reply("card", "<score_i1>3000000000</score_i1><fcol1>4294967296</fcol1><fcol2>-1</fcol2><fcol3>x</fcol3>"), true,
       "||2147483647||0,4294967295,0"},
      {"a character outside code page 932", Replace(golden, "ケンタ", "café"), true,
       "0123456789ABCDEF|caf?|-5|0101|1,2,3"},
      {"spaces, line breaks and entities kept", Replace(golden, ">0101<", "> a &amp; b\n &#x41;&lt;<"), true,
       "0123456789ABCDEF|ケンタ|-5| a & b\n A<|1,2,3"},
      {"text in pieces: all of it", Replace(golden, ">0101<", ">01<![CDATA[<&>]]><!-- note -->01<"), true,
       "0123456789ABCDEF|ケンタ|-5|01<&>01|1,2,3"},
      {"a byte order mark first", "\xEF\xBB\xBF" + golden, true, "0123456789ABCDEF|ケンタ|-5|0101|1,2,3"},
  };
  for (Case& c : Unusable(golden, GoldenReply("session.xml"), empty)) cases.push_back(c);
  RunCases(
      cases,
      [](const char* reply) {
        // The card id given to the controller does not fill the model: the case with only a player
        // name expects an empty card id.
        return CardController::CCardController::Create("0123456789ABCDEF", nullptr)->ParseReply(reply);
      },
      [](const auto& model) { return Summary(model); });
}

// ---------------------------------------------------------------------------------
// Card details
// ---------------------------------------------------------------------------------

std::string Summary(const CardDetail::CCardDetail& d) {
  std::ostringstream out;
  // The commas group numbered fields of one kind and the bars separate the groups, so "|0,5,0|" in
  // an expected string means that only pcol2 was set.
  out << d.card_id << "|" << d.pcol1 << "," << d.pcol2 << "," << d.pcol3 << "|" << d.score_i1 << "|" << d.score_ui1
      << "," << d.score_ui2 << "," << d.score_ui3 << "," << d.score_ui4 << "," << d.score_ui5 << "," << d.score_ui6
      << "|" << d.score_bi1 << "|" << d.last_play_tenpo_id << "|" << d.fcol1 << "," << d.fcol2 << "," << d.fcol3;
  return out.str();
}

std::string Summary(const CardDetails::CCardDetails& list) {
  std::string out = std::to_string(list.GetCount()) + " rows";
  // Three rows are enough to show the order, and they keep the expected string short for a list of
  // 1,000. The count in front covers the rest, and the test checks the last row by itself.
  for (uint32_t i = 0; i < list.GetCount() && i < 3; ++i) out += " [" + Summary(*list.GetAt(i)) + "]";
  return out;
}

std::string DetailRecord(int pcol1) { return "<record><pcol1>" + std::to_string(pcol1) + "</pcol1></record>"; }

TEST(WebApiReplyTest, CardDetail) {
  const std::string golden = GoldenReply("card_detail.xml");
  const std::string empty = "|0,0,0|0|0,0,0,0,0,0|0|0|0,0,0";
  // The 64-bit score stops at its bounds: 9223372036854775808 is one too many and gives
  // 9223372036854775807. Only direct children are fields, so the pcol1 inside "group" is ignored,
  // yet a field's own text includes that of its descendants: 1, 2 and 3 around a comment join to
  // 123. Of two pcol1 children, 1 and then 9, the first counts.
  std::vector<Case> cases = {
      {"full", golden, true, "0123456789ABCDEF|0,1,2|-1|10,20,30,40,50,4294967295|-1|1234|7,8,9"},
      {"missing children", Reply("card_detail", "<pcol2>5</pcol2>"), true, "|0,5,0|0|0,0,0,0,0,0|0|0|0,0,0"},
      {"score_bi1 beyond the 64-bit range stops at its bounds",
       Reply("card_detail", "<score_bi1>9223372036854775808</score_bi1><score_i1>-2147483649</score_i1>"), true,
       "|0,0,0|-2147483648|0,0,0,0,0,0|9223372036854775807|0|0,0,0"},
      {"the smallest 64-bit value and beyond", Reply("card_detail", "<score_bi1>-99999999999999999999</score_bi1>"),
       true, "|0,0,0|0|0,0,0,0,0,0|-9223372036854775808|0|0,0,0"},
      {"each field from the first child of its name, in any order",
       Reply("card_detail",
             "<fcol3>3</fcol3><pcol1>1</pcol1><score_ui1>5</score_ui1><pcol1>9</pcol1>"
             "<card_id>X</card_id><fcol3>8</fcol3><pcol2>2</pcol2>"),
       true, "X|1,2,0|0|5,0,0,0,0,0|0|0|0,0,3"},
      {"a field's text is all the text below it; a grandchild is no field",
       Reply("card_detail", "<pcol3>1<b>2</b><!-- -->3</pcol3><group><pcol1>7</pcol1></group><pcol2/>"), true,
       "|0,0,123|0|0,0,0,0,0,0|0|0|0,0,0"},
  };
  for (Case& c : Unusable(golden, GoldenReply("card.xml"), empty)) cases.push_back(c);
  RunCases(
      cases,
      [](const char* reply) {
        // ParseReply takes the fields straight from the card_detail node, with no record element
        // between them. Lists use ParseReplyList, which looks for records.
        return CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr)->ParseReply(reply);
      },
      [](const auto& model) { return Summary(model); });
}

TEST(WebApiReplyTest, CardDetailList) {
  const std::string golden = GoldenReply("card_detail_list.xml");
  std::string many;
  // The numbers run from 0 to 1000, so the pcol1 of a row equals its index, and the record that
  // must be dropped is the one with 1000.
  for (int i = 0; i < 1001; ++i) many += DetailRecord(i);
  // Unlike fields, records may lie at any depth below the node, and they come out in document
  // order: 1, then the deeper 2, then 3. A record beside the node is not found. That case writes
  // its own root, as Reply would put everything inside the node, and it has no XML declaration,
  // which XML 1.0 permits.
  std::vector<Case> cases = {
      {"three records in document order", golden, true,
       "3 rows [0123456789ABCDEF|0,1,2|-1|10,20,30,40,50,4294967295|-1|1234|7,8,9] "
       "[0123456789ABCDEF|1,1,2|-2|10,20,30,40,50,4294967295|-1|1234|7,8,9] "
       "[0123456789ABCDEF|2,1,2|-3|10,20,30,40,50,4294967295|-1|1234|7,8,9]"},
      {"records nested anywhere below the node",
       Reply("card_detail",
             "<group>" + DetailRecord(1) + "<more>" + DetailRecord(2) + "</more></group>" + DetailRecord(3)),
       true,
       "3 rows [|1,0,0|0|0,0,0,0,0,0|0|0|0,0,0] [|2,0,0|0|0,0,0,0,0,0|0|0|0,0,0] [|3,0,0|0|0,0,0,0,0,0|0|0|0,0,0]"},
      {"no records", Reply("card_detail", ""), true, "0 rows"},
      {"records outside the node are not its rows", "<root>" + DetailRecord(1) + "<card_detail/></root>", true,
       "0 rows"},
      {"1,001 records: the first 1,000", Reply("card_detail", many), true,
       "1000 rows [|0,0,0|0|0,0,0,0,0,0|0|0|0,0,0] [|1,0,0|0|0,0,0,0,0,0|0|0|0,0,0] "
       "[|2,0,0|0|0,0,0,0,0,0|0|0|0,0,0]"},
  };
  // For a list the empty model has no rows, so the summary of an unusable reply is the same as
  // that of a usable one without records. Only the usable flag tells them apart.
  for (Case& c : Unusable(golden, GoldenReply("card.xml"), "0 rows")) cases.push_back(c);
  RunCases(
      cases,
      [](const char* reply) {
        return CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr)->ParseReplyList(reply);
      },
      [](const auto& model) { return Summary(model); });
  // The 1,000th row is the 1,000th record.
  auto controller = CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr);
  // The reply string is gone after this statement, while the rows are read below, so the model
  // must own its data.
  const auto parsed = controller->ParseReplyList(Reply("card_detail", many).c_str());
  EXPECT_EQ(parsed.model->GetAt(999)->pcol1, 999u);
  // An index equal to the count gives null, not a read past the last row.
  EXPECT_EQ(parsed.model->GetAt(1000), nullptr);
}

// A full list refuses a row; the refused row is deleted, not leaked (LeakSanitizer).
TEST(WebApiReplyTest, FullDetailListDeletesWhatItCannotKeep) {
  auto list = CardDetails::CCardDetails::Create();
  for (uint32_t i = 0; i < CardDetails::CCardDetails::kCapacity; ++i) {
    auto row = CardDetail::CCardDetail::Create();
    row->SetPcol1(i);
    // Stops the test at the first refusal, since the checks after the loop mean something only for
    // a list that is exactly full.
    ASSERT_TRUE(list->Add(std::move(row)));
  }
  EXPECT_FALSE(list->Add(CardDetail::CCardDetail::Create()));
  const CardDetail::CCardDetail extra;
  // AddCopy reports a full list with null, where Add returns false. The source row lives on the
  // stack and stays the caller's, so the list may neither keep nor delete it.
  EXPECT_EQ(list->AddCopy(&extra), nullptr);
  EXPECT_EQ(list->GetCount(), 1000u);
  EXPECT_EQ(list->GetAt(999)->pcol1, 999u);
}

TEST(WebApiReplyTest, CardDetailCopies) {
  CardDetail::CCardDetail row;
  // Nineteen characters for a field of 16: "XYZ" must be missing from the copy's summary.
  row.SetCardId("0123456789ABCDEFXYZ");
  row.SetPcol1(4);
  // The low 32 bits come first, then the high ones: 1 + 2 * 4294967296 = 8589934593. With the two
  // swapped it would be 4294967298.
  row.SetScoreBi1(1, 2);
  row.last_play_tenpo_id = 9;
  auto list = CardDetails::CCardDetails::Create();
  CardDetail::CCardDetail* copy = list->AddCopy(&row);
  ASSERT_NE(copy, nullptr);
  // The list holds a row of its own, so the pointer returned must differ from the one passed in.
  EXPECT_NE(copy, &row);
  EXPECT_EQ(Summary(*copy), "0123456789ABCDEF|4,0,0|0|0,0,0,0,0,0|8589934593|9|0,0,0");
  // Reset must also clear last_play_tenpo_id, which was assigned directly and not through a
  // setter.
  row.Reset();
  EXPECT_EQ(Summary(row), "|0,0,0|0|0,0,0,0,0,0|0|0|0,0,0");
}

// ---------------------------------------------------------------------------------
// Play records
// ---------------------------------------------------------------------------------

std::string Summary(const PlayRecord::CPlayRecord& r) {
  std::ostringstream out;
  // Of the log only the size is shown, as its bytes are binary. These tests therefore notice a
  // missing or wrongly sized log, but not wrong contents.
  out << r.play_time << "|" << r.card_id_1p << "," << r.pcol1_1p << "," << r.pcol2_1p << "," << r.pcol3_1p << "|"
      << r.card_id_2p << "," << r.pcol1_2p << "," << r.pcol2_2p << "," << r.pcol3_2p << "|" << r.attribute1 << ","
      << r.attribute2 << "|" << r.score_i1_1p << "," << r.score_i1_2p << "|" << r.result << "|" << r.play_detail << "|"
      << r.play_log_size << " log bytes|no " << r.record_no;
  return out.str();
}

std::string Summary(const PlayRecords::CPlayRecords& list) {
  std::string out = std::to_string(list.GetCount()) + " records";
  // The record numbers alone show which records were kept and in what order. No limit on the rows
  // is needed, as the list holds at most ten.
  for (uint32_t i = 0; i < list.GetCount(); ++i) out += " " + std::to_string(list.Get(i)->record_no);
  return out;
}

TEST(WebApiReplyTest, PlayRecord) {
  const std::string golden = GoldenReply("play_record.xml");
  const std::string empty = "|,0,0,0|,0,0,0|0,0|0,0|0||0 log bytes|no 0";
  // The time keeps 19 characters, exactly "2024-05-01 12:34:56", so the fraction ".789" is
  // dropped. A "*" is not in the Base64 alphabet: the log then has 0 bytes and the reply is
  // unusable, but the other fields, including record_no 40 after the log size, keep their values.
  std::vector<Case> cases = {
      {"full", golden, true,
       "2024-05-01 12:34:50|0123456789ABCDEF,4294967295,2,3|FEDCBA9876543210,4,5,6|7,8|-120,340|1|battle|"
       "100 log bytes|no 40"},
      {"over-long texts are cut to 19, 16 and 32",
       Reply("play_record",
             "<play_time>2024-05-01 12:34:56.789</play_time><card_id_2p>0123456789ABCDEFGHIJ"
             "</card_id_2p><play_detail>" +
                 std::string(40, 'd') + "</play_detail>"),
       true,
       "2024-05-01 12:34:56|,0,0,0|0123456789ABCDEF,0,0,0|0,0|0,0|0|" + std::string(32, 'd') + "|0 log bytes|no 0"},
      {"missing children", Reply("play_record", "<record_no>5</record_no><result>-1</result>"), true,
       "|,0,0,0|,0,0,0|0,0|0,0|-1||0 log bytes|no 5"},
      {"a log that is not Base64: no log, unusable", Replace(golden, "<play_log>", "<play_log>*"), false,
       "2024-05-01 12:34:50|0123456789ABCDEF,4294967295,2,3|FEDCBA9876543210,4,5,6|7,8|-120,340|1|battle|"
       "0 log bytes|no 40"},
  };
  for (Case& c : Unusable(golden, GoldenReply("card.xml"), empty)) cases.push_back(c);
  RunCases(
      cases,
      [](const char* reply) {
        return PlayRecordController::CPlayRecordController::Create("0123456789ABCDEF", nullptr)->ParseReply(reply);
      },
      [](const auto& model) { return Summary(model); });
}

TEST(WebApiReplyTest, PlayRecordList) {
  std::string twelve;
  // Counting starts at 1 so that a kept record differs from an empty one, whose number is 0.
  for (int i = 1; i <= 12; ++i) twelve += "<record><record_no>" + std::to_string(i) + "</record_no></record>";
  // One bad log makes the whole list unusable, but its record stays in the list: "1 records 0" is
  // a count of one, then the record number 0, because that record has none. More records than fit
  // are no error: 11 and 12 are dropped and the reply stays usable.
  std::vector<Case> cases = {
      {"three records", GoldenReply("play_record_list.xml"), true, "3 records 40 41 42"},
      {"twelve records: the first ten", Reply("play_record", twelve), true, "10 records 1 2 3 4 5 6 7 8 9 10"},
      {"none", Reply("play_record", ""), true, "0 records"},
      {"one record's log not Base64", Reply("play_record", "<record><play_log>@@@@</play_log></record>"), false,
       "1 records 0"},
  };
  for (Case& c : Unusable(GoldenReply("play_record_list.xml"), GoldenReply("card.xml"), "0 records")) {
    cases.push_back(c);
  }
  RunCases(
      cases,
      [](const char* reply) {
        return PlayRecordController::CPlayRecordController::Create("0123456789ABCDEF", nullptr)->ParseReplyList(reply);
      },
      [](const auto& model) { return Summary(model); });
}

// ---------------------------------------------------------------------------------
// Rankings
// ---------------------------------------------------------------------------------

std::string Summary(const ScoreRank::CScoreRank& r) {
  std::ostringstream out;
  // The row is read through its getters, and the three code page 932 names and the player name
  // come out in UTF-8. The id comes first, which lets the expected strings below put any id before
  // a common remainder.
  out << r.GetId() << "|" << r.GetRank() << "," << r.GetRank2() << "|" << r.GetCardId() << "|"
      << Utf8(r.GetPlayerName()) << "|" << r.GetPcol1() << "," << r.GetPcol2() << "," << r.GetPcol3() << "|"
      << r.GetScoreI1() << "|" << r.GetScoreUi1() << "," << r.GetScoreUi2() << "," << r.GetScoreUi3() << ","
      << r.GetScoreUi4() << "," << r.GetScoreUi5() << "," << r.GetScoreUi6() << "|" << r.GetScoreBi1() << "|"
      << r.GetLastPlayTenpoId() << "|" << Utf8(r.GetTenpoName()) << "|" << r.GetPrefId() << "," << Utf8(r.GetPref())
      << "|" << r.GetAreaId() << "," << Utf8(r.GetArea());
  return out.str();
}

// One template serves the three kinds of list, because the rows of each can be passed to the
// Summary of ScoreRank::CScoreRank.
template <typename List>
std::string RankingSummary(const List& list) {
  std::string out = std::to_string(list.GetCount()) + " rows";
  for (uint32_t i = 0; i < list.GetCount() && i < 3; ++i) out += " [" + Summary(*list.Get(i)) + "]";
  return out;
}

// The attributes follow the element name directly, so they must be empty or begin with a space, as
// in " id=\"7\"". The children may be records themselves, which the nesting case uses.
std::string RankRecord(const std::string& attributes, const std::string& children) {
  return "<record" + attributes + ">" + children + "</record>";
}

template <typename Controller>
void CheckRankingKind(const std::string& kind, const std::string& otherKind) {
  // `kind` is both the name of the golden file and that of the node which Reply writes, so the two
  // must agree.
  const std::string golden = GoldenReply(kind + ".xml");
  std::string many;
  for (int i = 1; i <= 120; ++i) many += RankRecord(" id=\"" + std::to_string(i) + "\"", "");
  // What the summary shows after the id when nothing else was given, so "[7" + noRow + "]" is a
  // row with only the id 7.
  const std::string noRow = "|0,0|||0,0,0|0|0,0,0,0,0,0|0|0||0,|0,";
  // A record inside another gives a row of its own after the outer one. The fields follow the card
  // rules: rank 4294967296 becomes 0, while the signed pref_id stops at 2147483647. The emoji
  // takes four bytes in UTF-8 but leaves a single "?", and of the two areas the first, 北海道, is
  // kept. The limits of 32, 30 and 16 are in bytes.
  std::vector<Case> cases = {
      {"three rows in document order", golden, true,
       "3 rows [1|1,2|0123456789ABCDE0|ＰＬＡＹＥＲ0|1,0,0|-7|1000,2,3,4,5,6|8589934593|-5|Arcade Kita|13,東京都|3,関東] "
       "[2|2,3|0123456789ABCDE1|ＰＬＡＹＥＲ1|1,0,0|-7|999,2,3,4,5,6|8589934593|-5|Arcade Kita|13,東京都|3,関東] "
       "[3|3,4|0123456789ABCDE2|ＰＬＡＹＥＲ2|1,0,0|-7|998,2,3,4,5,6|8589934593|-5|Arcade Kita|13,東京都|3,関東]"},
      {"120 rows: the first 100", Reply(kind, many), true,
       "100 rows [1" + noRow + "] [2" + noRow + "] [3" + noRow + "]"},
      {"id 7 without rank", Reply(kind, RankRecord(" id=\"7\"", "")), true, "1 rows [7" + noRow + "]"},
      {"records nested below the node",
       Reply(kind, "<page>" + RankRecord(" id=\"1\"", RankRecord(" id=\"2\"", "")) + "</page>"), true,
       "2 rows [1" + noRow + "] [2" + noRow + "]"},
      {"an empty id is no id", Reply(kind, RankRecord(" id=\"\"", "<rank>4</rank>")), true,
       "1 rows [0|4,0|||0,0,0|0|0,0,0,0,0,0|0|0||0,|0,]"},
      {"fields in another order, a name twice, text the game cannot show",
       Reply(kind, RankRecord(" id=\"5\"",
                              "<area>北海道</area><tenpo_name>店\xF0\x9F\x8E\xAE</tenpo_name>"
                              "<rank>9</rank><area>沖縄</area><player_name>ｶﾅ～</player_name>")),
       true, "1 rows [5|9,0||ｶﾅ～|0,0,0|0|0,0,0,0,0,0|0|0|店?|0,|0,北海道]"},
      {"numbers out of range",
       Reply(kind, RankRecord("",
                              "<rank>4294967296</rank><score_bi1>9223372036854775808</score_bi1>"
                              "<pref_id>99999999999</pref_id>")),
       true, "1 rows [0|0,0|||0,0,0|0|0,0,0,0,0,0|9223372036854775807|0||2147483647,|0,]"},
      {"over-long texts: name 32, shop 30, card id 16",
       Reply(kind, RankRecord("", "<player_name>" + std::string(40, 'p') + "</player_name><tenpo_name>" +
                                      std::string(40, 't') + "</tenpo_name><card_id>0123456789ABCDEFGHIJ</card_id>")),
       true,
       "1 rows [0|0,0|0123456789ABCDEF|" + std::string(32, 'p') + "|0,0,0|0|0,0,0,0,0,0|0|0|" + std::string(30, 't') +
           "|0,|0,]"},
      {"no rows", Reply(kind, ""), true, "0 rows"},
  };
  for (Case& c : Unusable(golden, GoldenReply(otherKind + ".xml"), "0 rows")) cases.push_back(c);
  // The case names are the same for the three kinds, so a failure must also say which kind it
  // belongs to.
  SCOPED_TRACE(kind);
  RunCases(
      cases, [](const char* reply) { return Controller::Create()->ParseReply(reply); },
      [](const auto& list) { return RankingSummary(list); });
  // The 100th row is the 100th record.
  auto controller = Controller::Create();
  // The ids start at 1, so index 99 holds id 100. The summaries show only three rows and would
  // miss a fault further down the list.
  EXPECT_EQ(controller->ParseReply(Reply(kind, many).c_str()).model->Get(99)->GetId(), 100);
}

TEST(WebApiReplyTest, RankingKinds) {
  // The second names go round in a circle, so each golden reply is also used once as the wrong
  // kind. The score kinds are thus tested against each other, although their node names differ
  // only by "_um".
  CheckRankingKind<CWinsRankController::CCWinsRankController>("c_wins_rank", "c_score_rank");
  CheckRankingKind<CScoreRankController::CCScoreRankController>("c_score_rank", "c_score_um_rank");
  CheckRankingKind<CScoreUMRankController::CCScoreUMRankController>("c_score_um_rank", "c_wins_rank");
}

TEST(WebApiReplyTest, RankingRowSetters) {
  CScoreRank::CCScoreRank row;
  // The setter returns the combined value, low half first: 1 + 2 * 4294967296.
  EXPECT_EQ(row.SetScoreBi1(1, 2), 8589934593);
  // The string passed here is destroyed when the statement ends, so the setter has to copy the
  // text.
  row.SetPlayerName(std::string(40, 'p').c_str());
  row.SetTenpoName(std::string(40, 't').c_str());
  EXPECT_EQ(std::string(row.GetPlayerName()), std::string(32, 'p'));
  EXPECT_EQ(std::string(row.GetTenpoName()), std::string(30, 't'));
  EXPECT_EQ(row.SetRank(5), 5u);
  // The checks after this cover a plain field and the 64-bit score, both nonzero before the reset.
  row.Reset();
  EXPECT_EQ(row.GetRank(), 0u);
  EXPECT_EQ(row.GetScoreBi1(), 0);
}

}  // namespace
