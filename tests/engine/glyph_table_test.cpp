// The glyph-table parser and the tool font over small synthetic files of each kind,
// and the files it must reject.
#include "engine/glyph_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/glyph_file.h"

namespace {

using testsupport::GlyphFile;
using testsupport::GlyphSpec;

// Glyph 0 of the code-map files here. Its b of 0 tells an unmapped code apart from kWide (20) and
// kNarrow (8), so most tests identify a glyph by b alone.
const GlyphSpec kEmpty{0, 0, 0, 0, 0, 0, 0};
const GlyphSpec kWide{0.25f, 0.5f, 0.5f, 0.75f, 1, 20, 22};
const GlyphSpec kNarrow{0.5f, 0.0f, 0.625f, 0.25f, -1, 8, 9};

// Codes 0..'C' mapped: 'A' → 1, 'B' → 2, everything else → 0.
std::vector<int16_t> AbMap() {
  // The map is indexed by character code, so 'C' + 1 entries make 'C' the last code. 'C' is then
  // inside the map but leads to glyph 0, while a code above it tests the path beyond the map.
  std::vector<int16_t> map('C' + 1, 0);
  map['A'] = 1;
  map['B'] = 2;
  return map;
}

// Looks up only the first character of text and drops the returned position. The tests that check
// how far GetGlyph steps call it directly.
FontGlyph Glyph(QB_CFont_Tool& tool, const char16_t* text, uint32_t flags = kGlyphWideText) {
  FontGlyph g;
  tool.GetGlyph(text, &g, flags);
  return g;
}

TEST(GlyphTableTest, ContinuousKindMapsItsRangeAndHalvesATexelInward) {
  // In a kind 4 file the glyph index is the code minus the first code, so 'A' is 0 and 'B' is 1.
  // The line height is stored as an integer, unlike the float of the code-map kinds.
  GlyphFile f = GlyphFile::Continuous(30, 'A', 'B', {kWide, kNarrow});
  QB_CFont_Tool tool;
  tool.textureWidth = 64;
  tool.textureHeight = 32;
  ASSERT_EQ(tool.ParseGlyphTable(f.bytes.data(), f.bytes.size()), 1);
  EXPECT_EQ(tool.GetLineHeight(), 30.0);
  const FontGlyph b = Glyph(tool, u"B");
  EXPECT_EQ(b.a, -1);
  EXPECT_EQ(b.b, 8);
  EXPECT_EQ(b.c, 9);
  EXPECT_EQ(b.lineHeight, 30);
  // Half a texel is 1/128 across and 1/64 down on this 64×32 texture, so left moves from 0.5 to
  // 0.5078125 and right from 0.625 to 0.6171875.
  EXPECT_FLOAT_EQ(b.left, 0.5f + 0.5f / 64);
  EXPECT_FLOAT_EQ(b.right, 0.625f - 0.5f / 64);
  EXPECT_FLOAT_EQ(b.top, 0.0f + 0.5f / 32);
  // Index 0 ('A' here, and every code outside the range) keeps texture coordinates 0.
  for (const char16_t* text : {u"A", u"Z", u"\x3042"}) {
    const FontGlyph g = Glyph(tool, text);
    // The metrics of glyph 0 still come from its record, here kWide, though its coordinates do
    // not.
    EXPECT_EQ(g.b, 20);
    EXPECT_EQ(g.left, 0.0f);
  }
}

TEST(GlyphTableTest, CodeMapKindsReadTheMapAndTheTexelBoxes) {
  const std::vector<GlyphSpec> glyphs = {kEmpty, kWide, kNarrow};
  GlyphFile five = GlyphFile::Mapped(kGlyphKindCodeMap, 24.9f, AbMap(), glyphs);
  QB_CFont_Tool tool;
  ASSERT_EQ(tool.ParseGlyphTable(five.bytes.data(), five.bytes.size()), 1);
  EXPECT_EQ(tool.GetLineHeight(), 24.0);  // a float line height is truncated
  EXPECT_EQ(Glyph(tool, u"A").b, 20);
  EXPECT_EQ(Glyph(tool, u"B").b, 8);
  EXPECT_EQ(Glyph(tool, u"C").b, 0);
  // U+3042 is far above 'C', so it must fall back to glyph 0 without indexing the map.
  EXPECT_EQ(Glyph(tool, u"\x3042").b, 0);  // beyond the map's last code

  GlyphFile lez =
      GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), glyphs, {{0, 0, 0, 0}, {16, 32, 8, 24}, {1, 2, 3, 4}});
  QB_CFont_Tool boxed;
  boxed.textureWidth = 64;
  boxed.textureHeight = 32;
  ASSERT_EQ(boxed.ParseGlyphTable(lez.bytes.data(), lez.bytes.size()), 1);
  const FontGlyph a = Glyph(boxed, u"A");
  EXPECT_EQ(a.boxLeft, 16);
  EXPECT_EQ(a.boxBottom, 24);
  // The box is {left, right, top, bottom} in texels: 16/64 = 0.25, 32/64 = 0.5 and 24/32 = 0.75,
  // with no half-texel inset for this kind.
  EXPECT_FLOAT_EQ(a.left, 0.25f);
  EXPECT_FLOAT_EQ(a.right, 0.5f);
  EXPECT_FLOAT_EQ(a.bottom, 0.75f);
}

TEST(GlyphTableTest, HostileOrDamagedFilesAreRejected) {
  const std::vector<GlyphSpec> glyphs = {kEmpty, kWide, kNarrow};
  // The file is 330 bytes: a 22-byte header, 68 map entries of 2 bytes, a 4-byte count, three
  // 24-byte records and three 32-byte boxes.
  const auto good = GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), glyphs, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    float textureWidth = 0.0f, textureHeight = 0.0f;  // 0: not known when parsing
  };
  std::vector<Case> cases;
  // The cuts leave nothing, the kind alone, two lengths that end inside the map (bytes 22 to 157),
  // and a file one byte short at the end of the last box.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{27}, size_t{100}, good.bytes.size() - 1}) {
    cases.push_back({"truncated", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + cut)});
  }
  auto oversized = good.bytes;
  const uint32_t huge = 0x10000000;
  // The map starts at byte 22 and holds 'C' + 1 entries, so the glyph count sits at 22 + 2 * ('C'
  // + 1) = 24 + 2 * 'C', byte 158. A count of 0x10000000 would need 0x180000000 bytes of records,
  // more than 32 bits can hold.
  std::memcpy(&oversized[24 + 2 * ('C')], &huge, 4);
  cases.push_back({"oversized count", oversized});
  auto zeroCount = good.bytes;
  std::memset(&zeroCount[24 + 2 * ('C')], 0, 4);
  cases.push_back({"no glyphs", zeroCount});
  auto mapped = AbMap();
  mapped['B'] = -2;
  cases.push_back({"negative map entry", GlyphFile::Mapped(kGlyphKindCodeMap, 24.0f, mapped, glyphs).bytes});
  // Three glyphs allow indices 0 to 2, so 3 is the first one past the end.
  mapped['B'] = 3;
  cases.push_back({"map entry past the glyphs", GlyphFile::Mapped(kGlyphKindCodeMap, 24.0f, mapped, glyphs).bytes});
  cases.push_back({"unknown kind", GlyphFile::Mapped(6, 24.0f, AbMap(), glyphs).bytes});
  cases.push_back(
      {"NaN line height",
       GlyphFile::Mapped(kGlyphKindCodeMap, std::numeric_limits<float>::quiet_NaN(), AbMap(), glyphs).bytes});
  cases.push_back({"negative line height", GlyphFile::Mapped(kGlyphKindCodeMap, -5.0f, AbMap(), glyphs).bytes});
  // Here last − first + 1 is 0, a range with no glyphs.
  cases.push_back({"last before first", GlyphFile::Continuous(30, 'B', 'A', {kWide, kNarrow}).bytes});
  cases.push_back({"continuous count past the end", GlyphFile::Continuous(30, 'A', 'Z', {kWide, kNarrow}).bytes});
  // Codes 0 to 0xFFFF make 65536 glyphs, a count that wraps to 0 in 16 bits; the file holds one
  // record.
  cases.push_back({"last code 65535 with a short map", GlyphFile::Continuous(30, 0, 0xFFFF, {kWide}).bytes});
  // A glyph's contents: coordinates that are not finite or outside 0..1, and texel
  // boxes outside the texture, would overflow the texel arithmetic of drawing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The bad record is never placed at index 0, because glyph 0's record is not checked and the
  // file would be accepted.
  for (const GlyphSpec& bad : {GlyphSpec{-1e30f, 0, 0.5f, 0.5f, 0, 8, 8}, GlyphSpec{0, 0, 1.5f, 0.5f, 0, 8, 8},
                               GlyphSpec{0, nan, 0.5f, 0.5f, 0, 8, 8}, GlyphSpec{0, 0, 0.5f, inf, 0, 8, 8},
                               GlyphSpec{0, -0.001f, 0.5f, 0.5f, 0, 8, 8}}) {
    cases.push_back({"a coordinate outside 0..1",
                     GlyphFile::Mapped(kGlyphKindCodeMap, 24.0f, AbMap(), {kEmpty, kWide, bad}).bytes});
    cases.push_back({"a coordinate outside 0..1 (kind 4)", GlyphFile::Continuous(30, 'A', 'B', {kWide, bad}).bytes});
  }
  const int32_t intMin = std::numeric_limits<int32_t>::min();
  // These cases leave the texture size at 0, so the boxes must be refused without it. In the
  // first, right minus left would overflow a 32-bit integer.
  for (const std::vector<int32_t>& box : std::vector<std::vector<int32_t>>{
           {intMin, 1000, 0, 30}, {0, 20000, 0, 30}, {0, 30, -1, 30}, {0, 30, 0, std::numeric_limits<int32_t>::max()}}) {
    cases.push_back({"a texel box outside any texture",
                     GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), glyphs, {{0, 0, 0, 0}, {0, 8, 0, 8}, box}).bytes});
  }
  // Only a known texture size can refuse this box: its right edge of 65 is one texel past 64. The
  // next case does the same with a bottom of 33 against 32.
  cases.push_back(
      {"a texel box outside its 64×32 texture",
       GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), glyphs, {{0, 0, 0, 0}, {0, 65, 0, 8}, {0, 8, 0, 8}}).bytes, 64,
       32});
  cases.push_back(
      {"a texel box below its 64×32 texture",
       GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), glyphs, {{0, 0, 0, 0}, {0, 8, 0, 33}, {0, 8, 0, 8}}).bytes, 64,
       32});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QB_CFont_Tool tool;
    tool.textureWidth = c.textureWidth;
    tool.textureHeight = c.textureHeight;
    // For the empty file data() may be null, so the parser must also refuse a null pointer with
    // size 0.
    EXPECT_EQ(tool.ParseGlyphTable(c.bytes.data(), c.bytes.size()), 0);
    EXPECT_FALSE(tool.HasTable());
    // Without its table the tool describes every glyph as empty.
    EXPECT_EQ(Glyph(tool, u"A").b, 0);
    // Starting from −1 shows that Measure writes a width of 0 even without a table.
    int w = -1, h = -1;
    tool.Measure(u"AB", &w, &h, 0, 0, kGlyphWideText);
    EXPECT_EQ(w, 0);
  }
}

TEST(GlyphTableTest, BoxesOnTheTextureEdgeAndAnUnreadGlyphZeroAreAccepted) {
  // Glyph 0 is drawn without coordinates, so its record is never read.
  const GlyphSpec junk{-1e30f, std::numeric_limits<float>::quiet_NaN(), 7.0f, -2.0f, 0, 0, 0};
  // Glyph 0's box is as bad as its record. The last box has no area and lies on the far corner, so
  // edges equal to the texture size are allowed.
  const auto file = GlyphFile::Mapped(kGlyphKindLez, 24.0f, AbMap(), {junk, kWide, kNarrow},
                                      {{-5, 99999, -5, 99999}, {0, 64, 0, 32}, {64, 64, 32, 32}});
  QB_CFont_Tool tool;
  tool.textureWidth = 64;
  tool.textureHeight = 32;
  ASSERT_EQ(tool.ParseGlyphTable(file.bytes.data(), file.bytes.size()), 1);
  // The box gives 64/64 = 1, while kWide's own right is 0.5, so for this kind the box decides the
  // coordinates.
  EXPECT_FLOAT_EQ(Glyph(tool, u"A").right, 1.0f);
  EXPECT_EQ(Glyph(tool, u"C").left, 0.0f);  // glyph 0
}

TEST(GlyphTableTest, GetGlyphLineBreaksAndMarks) {
  // The range starts at 32 so that the space and '!' have glyphs of their own: 'B' − 32 + 1 = 35
  // records.
  GlyphFile f = GlyphFile::Continuous(30, 32, 'B', std::vector<GlyphSpec>('B' - 32 + 1, kWide));
  QB_CFont_Tool tool;
  ASSERT_EQ(tool.ParseGlyphTable(f.bytes.data(), f.bytes.size()), 1);
  struct Case {
    const char16_t* text;
    uint32_t flags;
    int consumed;  // -1: end of text (null)
    int lineBreak, breakOpportunity;
  };
  // Consumed counts UTF-16 units. "\r\n" is one break of two units, and so is a backslash followed
  // by the letter n. A space and '!' are no breaks themselves but allow one.
  const Case cases[] = {
      {u"", kGlyphWideText, -1, 0, 0},
      {u"\nA", kGlyphWideText, 1, 1, 0},
      {u"\r\nA", kGlyphWideText, 2, 1, 0},
      {u"\\nA", kGlyphWideText, 2, 1, 0},
      {u"\rA", kGlyphWideText | kGlyphCrBreaks, 1, 1, 0},
      {u" A", kGlyphWideText, 1, 0, 1},
      {u"!", kGlyphWideText, 1, 0, 1},
      {u"A", kGlyphWideText, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FontGlyph g;
    const void* next = tool.GetGlyph(c.text, &g, c.flags);
    if (c.consumed < 0) {
      EXPECT_EQ(next, nullptr);
      continue;
    }
    EXPECT_EQ(next, c.text + c.consumed) << static_cast<int>(c.text[0]);
    EXPECT_EQ(g.lineBreak, c.lineBreak);
    EXPECT_EQ(g.breakOpportunity, c.breakOpportunity);
  }
}

TEST(GlyphTableTest, SingleByteTextStepsOverTwoByteCharactersButNotTheEnd) {
  GlyphFile f = GlyphFile::Continuous(30, 'A', 'B', {kWide, kNarrow});
  QB_CFont_Tool tool;
  ASSERT_EQ(tool.ParseGlyphTable(f.bytes.data(), f.bytes.size()), 1);
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xA0
  // escape.
  const char pair[] =
      "\x82\xA0"
      "B";
  FontGlyph g;
  EXPECT_EQ(tool.GetGlyph(pair, &g, 0), pair + 2);
  EXPECT_EQ(g.b, 20);  // glyph 0
  // A lead byte with only the terminator after it. Stepping two bytes would jump over the
  // terminator, so GetGlyph must step one and report the end on the next call.
  const char lone[] = "\x82";
  const void* next = tool.GetGlyph(lone, &g, 0);
  EXPECT_EQ(next, lone + 1);
  EXPECT_EQ(tool.GetGlyph(next, &g, 0), nullptr);
}

TEST(GlyphTableTest, MeasureTakesTheWidestLine) {
  GlyphFile f = GlyphFile::Continuous(30, 'A', 'B', {kWide, kNarrow});
  QB_CFont_Tool tool;
  ASSERT_EQ(tool.ParseGlyphTable(f.bytes.data(), f.bytes.size()), 1);
  int w = 0, h = 0;
  // A: a + c = 23; B: 8. Line 1 "AB" = 31 + 2 spacing; line 2 "A" = 23 + 1.
  EXPECT_EQ(tool.Measure(u"AB\nA", &w, &h, 1, 4, kGlyphWideText), 3);
  EXPECT_EQ(w, 33);
  // Each of the two lines adds the height and the line spacing: 2 * (30 + 4) = 68.
  EXPECT_EQ(h, 68);
  EXPECT_EQ(tool.Measure(u"AB", &w, &h, 0, 0, kGlyphWideText | kMeasureGlyphWidth), 2);
  // With kMeasureGlyphWidth a glyph counts its b alone: 20 + 8 = 28, against 23 + 8 = 31 by a + c.
  EXPECT_EQ(w, 28);
  int count = 0;
  EXPECT_EQ(tool.MeasureEx(u"AB", &w, &h, 0, 0, kGlyphWideText, &count), 2);
  EXPECT_EQ(count, 2);
}

}  // namespace
