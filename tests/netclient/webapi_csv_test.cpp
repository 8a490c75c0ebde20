// Key-value lists.
#include "netclient/webapi_csv.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<ZOP::CsvParams::CCsvParams> Parse(const char* text) { return CreateGameServerInfo()->Parse(text); }

// The quotes keep an empty value apart from a missing one: "" against none. Building a string also
// makes the comparison go by content, where EXPECT_EQ on two char pointers would compare
// addresses.
std::string Show(const char* text) { return text != nullptr ? "\"" + std::string(text) + "\"" : "none"; }

TEST(KeyValueTest, Lookups) {
  struct Case {
    const char* text;
    // Counts pieces, not usable pairs: "a=1," has 2, and both empty and null text have 1. Twelve
    // pieces still give 10, the list's capacity.
    uint32_t pairs;
    const char* key;
    const char* value;  // none: not found
  };
  // A piece splits at its first "=", so "a=1=2" holds "1=2". Nothing is trimmed: "a = 1" has the
  // key "a " with a trailing space and the value " 1". Keys are case-sensitive, and the first of
  // two equal keys wins.
  const Case cases[] = {
      {"a=1,b=2", 2, "b", "2"},
      {"a=1,", 2, "a", "1"},
      {"a=", 1, "a", ""},
      {"=x", 1, "", "x"},
      {"a=1=2", 1, "a", "1=2"},
      {"k=first,k=second", 2, "k", "first"},
      {"a = 1", 1, "a", nullptr},
      {"a = 1", 1, "a ", " 1"},
      {"A=1", 1, "a", nullptr},
      {"noequals,b=2", 2, "noequals", nullptr},
      {"", 1, "", nullptr},
      {nullptr, 1, "", nullptr},
      {"p1=1,p2=2,p3=3,p4=4,p5=5,p6=6,p7=7,p8=8,p9=9,p10=10,p11=11,p12=12", 10, "p10", "10"},
      {"p1=1,p2=2,p3=3,p4=4,p5=5,p6=6,p7=7,p8=8,p9=9,p10=10,p11=11,p12=12", 10, "p11", nullptr},
      {"p1=1,p2=2,p3=3,p4=4,p5=5,p6=6,p7=7,p8=8,p9=9,p10=10,p11=11,p12=12", 10, "p12", nullptr},
      {"shop=12,card_id=0123456789ABCDEF,x=1", 3, "card_id", "0123456789ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text) + " " + Show(c.key));
    const auto pairs = Parse(c.text);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs->GetCount(), c.pairs);
    EXPECT_EQ(Show(pairs->GetValue(c.key)), Show(c.value));
  }
}

// "a=1," ends in an empty piece; that pair, like any piece without "=", has neither
// key nor value, so no lookup finds it.
TEST(KeyValueTest, PiecesWithoutEquals) {
  ZOP::Csv::CCsv parser;
  for (const char* piece : {"", "abc", "a b"}) {
    SCOPED_TRACE(piece);
    auto pair = parser.ParsePair(piece, std::strlen(piece));
    EXPECT_EQ(pair->GetKey(), nullptr);
    EXPECT_EQ(pair->GetValue(), nullptr);
  }
  auto pair = parser.ParsePair("k=v,ignored", 3);  // only the piece's own bytes
  EXPECT_STREQ(pair->GetKey(), "k");
  EXPECT_STREQ(pair->GetValue(), "v");
  // The second pair here has a null key, yet a lookup of null must not match it.
  EXPECT_EQ(Parse("a=1,")->Find(nullptr), nullptr);
}

// The 11th and later pairs are deleted, not leaked (LeakSanitizer).
TEST(KeyValueTest, FullListDeletesWhatItCannotKeep) {
  auto list = ZOP::CsvParams::CCsvParams::Create();
  for (int i = 0; i < 10; ++i) {
    auto pair = ZOP::CsvParam::CCsvParam::Create();
    pair->SetKey("k" + std::to_string(i));
    EXPECT_TRUE(list->Add(std::move(pair)));
  }
  auto eleventh = ZOP::CsvParam::CCsvParam::Create();
  eleventh->SetKey(std::string("k10"));
  // A value this long needs heap storage of its own, so a refused pair that was not deleted would
  // leak that as well.
  eleventh->SetValue(std::string(1000, 'v'));
  EXPECT_FALSE(list->Add(std::move(eleventh)));
  EXPECT_EQ(list->GetCount(), 10u);
  EXPECT_EQ(list->Find("k10"), nullptr);
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0u);
}

}  // namespace
