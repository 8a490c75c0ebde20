// The image table: the rows given by name and size, the generated groups, and the
// load groups' ownership rules.
#include "engine/image_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "tests/engine/recording_device.h"

namespace {

// Turns the row's UTF-16 path into UTF-8 so that it compares with a narrow literal. The id is used
// directly as the index, so it must name a row of the table.
std::string Path(int id) { return plat::Utf16ToUtf8Lossy(g_ImageTable[id].path); }
std::string Label(int id) { return plat::Utf16ToUtf8Lossy(g_ImageTable[id].label); }

TEST(ImageTableTest, SpelledOutRows) {
  // One image may have several rows here: id 2 pins its path and label in one and its 256 by 256
  // size in another.
  struct Row {
    int id;
    const char* path;
    const char* label;  // null: not pinned
    int w, h;           // -1: not pinned
  };
  // For the generated runs the pinned ids are mostly the ends, so a run that starts late or counts
  // wrongly shows up. The jewels fit 210 + 5 * (P - 1) + J: J4P1 is 214 and J0P2 is 215. The
  // DESTEX run puts No.60 at 365 + 60 = 425.
  const Row rows[] = {
      {1, "Resource\\KRT\\NOTICE\\Warning.png", nullptr, -1, -1},
      {2, "Resource\\KRT\\Logo\\ZELLogo256.png", "WQS Title Logo", -1, -1},
      {3, "Resource\\Textures\\Title\\TQTitle.png", "Korvasel Title Logo", -1, -1},
      {4, "Resource\\Textures\\Controller\\RawInputKeyboard.png", "HID Keyboard", -1, -1},
      {8, "Resource\\Textures\\Controller\\DirectInputGeneric.png", "HID DirectInput Controller", -1, -1},
      {11, "Resource\\Textures\\LFX\\LensFlareA.png", "Lens Flare A (Burst)", -1, -1},
      {12, "Resource\\Textures\\LFX\\LensFlareB.png", "Lens Flare B (Tyndall)", -1, -1},
      {13, "Resource\\Textures\\LFX\\LensFlareC.png", "Lens Flare C (Circle)", -1, -1},
      {14, "Resource\\Textures\\LFX\\LensFlareU.png", "Lens Flare U (Unionized)", -1, -1},
      {15, "Resource\\Textures\\Sparkle\\TQSparkle.png", "Sparkle (2x60 All Patterns)", 1024, 512},
      {22, "Resource\\KRT\\UIAC\\Quorelink\\base1024.png", "Kto Base0", -1, -1},
      {23, "Resource\\KRT\\UIAC\\Quorelink\\base256.png", "Kto Base1", -1, -1},
      {24, "Resource\\KRT\\UIAC\\Quorelink\\0.png", "Kto 0", -1, -1},
      {33, "Resource\\KRT\\UIAC\\Quorelink\\9.png", "Kto 9", -1, -1},
      {36, "Resource\\Textures\\MusicNotes\\TQAC01EFXMusicNote2M.png", nullptr, -1, -1},
      {51, "Resource\\Textures\\MusicNotes\\TQAC01EFXMusicNoteSymbolP2.png", nullptr, -1, -1},
      {54, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Connected_PINK.png", nullptr, -1, -1},
      {58, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Connected_RED.png", nullptr, -1, -1},
      {59, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Connected_PINK.png", nullptr, -1, -1},
      {64, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Beattime_PINK.png", nullptr, -1, -1},
      {74, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Korvasel_PINK.png", nullptr, -1, -1},
      {84, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Isolated_PINK00.png", nullptr, -1, -1},
      {87, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Isolated_PINK03.png", nullptr, -1, -1},
      {124, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Isolated_PINK10.png", nullptr, -1, -1},
      {173, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Isolated_RED32.png", nullptr, -1, -1},
      {174, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Explosed_PINK.png", nullptr, -1, -1},
      {185, nullptr, nullptr, 128, 128},
      {186, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Obstacle_PINK.png", nullptr, -1, -1},
      {196, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_ObstacleS_PINK.png", nullptr, -1, -1},
      {206, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Jammer_00.png", nullptr, -1, -1},
      {209, "Resource\\KRT\\UIAC\\Beaton\\UIPZL_Jammer_01.png", nullptr, -1, -1},
      {210, "Resource\\Textures\\Jewels\\TQAC01HRJ0P1.png", nullptr, 128, 128},
      {214, "Resource\\Textures\\Jewels\\TQAC01HRJ4P1.png", nullptr, 128, 128},
      {215, "Resource\\Textures\\Jewels\\TQAC01HRJ0P2.png", nullptr, 128, 128},
      {365, "Resource\\Textures\\DESTEX\\00.png", "Destex Texture No.00 of 60", 128, 128},
      {424, nullptr, nullptr, 128, 128},
      {425, "Resource\\Textures\\DESTEX\\60.png", "Destex Texture No.60 of 60", -1, -1},
      {428, "Resource\\KRT\\UIAC\\Beaton\\UIPZLEFF_Aura00.png", nullptr, -1, -1},
      {451, "Resource\\KRT\\UIAC\\Beaton\\UIPZLEFF_Aura23.png", nullptr, -1, -1},
      {454, "Resource\\KRT\\UIAC\\Beaton\\UIPZLEFF_Del00.png", nullptr, -1, -1},
      {483, "Resource\\KRT\\UIAC\\Beaton\\UIPZLEFF_Del29.png", nullptr, -1, -1},
      {496, "Resource\\KRT\\UIAC\\Title\\TITLELOGO.png", nullptr, -1, -1},
      {523, "Resource\\KRT\\CHAR\\P01Sepparate\\HEAD\\TQACCHRP01HeadNormal.png", nullptr, -1, -1},
      {538, "Resource\\KRT\\CHAR\\P01Sepparate\\LEGS\\TQACCHRP01FootCharge.png", nullptr, -1, -1},
      {543, "Resource\\KRT\\CHAR\\TQACCHRDAMMY.png", nullptr, -1, -1},
      {549 + 20, "Resource\\KRT\\CHAR\\P02Sepparate\\HEAD\\HAIR\\TQACCHRP02HeadNormalBack.png", nullptr, -1, -1},
      {1512, nullptr, "[SkinTown] BG", -1, -1},
      {1513, nullptr, "[SkinTown] BG 1/4", -1, -1},
      {1516, nullptr, "[SkinTown] BG 4/4", -1, -1},
      // Sizes the drawing states outright.
      {2, nullptr, nullptr, 256, 256},
      {18, nullptr, nullptr, 8, 256},
      {19, nullptr, nullptr, 1024, 1024},
      {356, nullptr, nullptr, 32, 64},
      {1487, nullptr, nullptr, 64, 64},
      {1582, nullptr, nullptr, 512, 128},
      {1584, nullptr, nullptr, 512, 512},
      // Sizes the drawing implies: a queued piece's back drawn at 0.025 times its box,
      // the title's bars stretched twenty times across the picture.
      {236, nullptr, nullptr, 40, 40},
      {493, nullptr, nullptr, 64, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // The null check is also needed for correctness: comparing a std::string with a null char
    // pointer is undefined.
    if (r.path) {
      EXPECT_EQ(Path(r.id), r.path);
    }
    if (r.label) {
      EXPECT_EQ(Label(r.id), r.label);
    }
    // The width alone decides whether both sizes are checked, so a row must give w and h together
    // or leave both at -1.
    if (r.w >= 0) {
      EXPECT_EQ(g_ImageTable[r.id].width, r.w);
      EXPECT_EQ(g_ImageTable[r.id].height, r.h);
    }
  }
}

// Two kinds of row have no size: those with no path either, and a fixed set of images that have a
// path but zero width.
TEST(ImageTableTest, EmptyAndSizelessRows) {
  for (int id : {0, 9, 10, 34, 35, 52, 53, 220, 221, 1433, 1434, 1680, 1681}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(g_ImageTable[id].path[0], 0);
    EXPECT_EQ(g_ImageTable[id].width, 0);
  }
  int sizeless = 0;
  // Row 0 is left out because the list above already checks it.
  for (int id = 1; id < kImageCount; ++id) {
    if (g_ImageTable[id].path[0] != 0 && g_ImageTable[id].width == 0) {
      ++sizeless;
      EXPECT_TRUE((id >= 1577 && id <= 1580) || id == 1599 || id == 1600 || (id >= 1606 && id <= 1611)) << id;
    }
  }
  // The range check in the loop only rejects strays; the count catches a row that has gained a
  // size or lost its path. The ranges hold 4 + 2 + 6 = 12 rows, so both checks together pin the
  // exact set.
  EXPECT_EQ(sizeless, 12);
}

TEST(ImageTableTest, SizesArePowersOfTwoAndPathsAreInTheResourceTree) {
  // n & (n - 1) clears the lowest set bit, so it is zero for 256 but 32 for 40. Zero would pass
  // that test as well, which the lower bound of 8 prevents.
  const auto powerOfTwo = [](int n) { return n >= 8 && n <= 1024 && (n & (n - 1)) == 0; };
  for (int id = 1; id < kImageCount; ++id) {
    const ImageRecord& row = g_ImageTable[id];
    if (row.path[0] == 0 || row.width == 0) continue;
    SCOPED_TRACE(id);
    // The board frames and the queued piece's back are sized by the boxes the play
    // scene draws them in, not by a texture's rule.
    const bool boxed = (id >= 230 && id <= 233) || id == 236 || id == 237;
    // The exemption covers the size only; the boxed rows must still pass the path and label checks
    // below.
    EXPECT_TRUE(boxed || (powerOfTwo(row.width) && powerOfTwo(row.height)));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(Path(id).rfind("Resource\\", 0), 0u);
    EXPECT_NE(row.label[0], 0);
  }
}

// The function returns the pointer it was given. The same variable is reused below, so the 128
// left by row 185 proves that a bad id writes zeros and does not leave the output as it was.
TEST(ImageTableTest, GetImageSizeAnswersFromTheTable) {
  Vec2 size;
  EXPECT_EQ(GetImageSize(&size, 185), &size);
  EXPECT_EQ(size.x, 128);
  // In order: the empty row, a row with a path but no size, an id below the table, the first one
  // past its end, and one far past it.
  for (int id : {0, 1577, -1, kImageCount, 100000}) {
    GetImageSize(&size, id);
    EXPECT_EQ(size.x, 0) << id;
    EXPECT_EQ(size.y, 0) << id;
    EXPECT_EQ(ImageTexture(id), nullptr) << id;
  }
}

// The textures sit in the global table and outlive a test body, so leftovers would upset the
// counts of the next test. TearDown runs before the device member is destroyed, so the releases
// happen while the device still exists.
class LoadGroupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseUiImages();
    for (int k = 0; k < kCharacterCount; ++k) ReleaseCharacterImages(k);
    ReleaseStartupImages();
  }
  testsupport::RecordingDevice device;
};

// Counts the rows that hold a texture, with both ends of the range included.
int LoadedIn(int first, int last) {
  int n = 0;
  for (int id = first; id <= last; ++id) n += g_ImageTable[id].texture != nullptr;
  return n;
}

// Each skin has five rows, starting at 1512 + 5 * skin, so the ten skins fill 1512 to 1561 and
// skin 7 starts at 1512 + 35.
TEST_F(LoadGroupTest, SkinsComeAndGoOneAtATime) {
  for (int skin : {3, 7}) {
    // The first pass releases with no skin loaded, so a release must also work on empty rows.
    ReleaseSkinImages();
    LoadSkinImages(&device, skin);
  }
  // Five in the whole range shows that skin 3 has gone; five in the second range shows that those
  // left belong to skin 7.
  EXPECT_EQ(LoadedIn(1512, 1561), 5);
  EXPECT_EQ(LoadedIn(1512 + 35, 1512 + 39), 5);
  LoadSkinImages(&device, 10);  // no such skin
  LoadSkinImages(&device, -1);
  // A skin number out of range must leave the loaded skin in place, neither replacing nor
  // releasing it.
  EXPECT_EQ(LoadedIn(1512, 1561), 5);
}

// Loading a second time without a release between must still leave all 14 rows filled.
TEST_F(LoadGroupTest, ResultImagesReloadInPlace) {
  LoadResultImages(&device);
  LoadResultImages(&device);
  EXPECT_EQ(LoadedIn(1627, 1640), 14);
  ReleaseUiImages();  // releases the result and ending groups too
  EXPECT_EQ(LoadedIn(1, kImageCount - 1), 0);
}

TEST_F(LoadGroupTest, CharacterPosesBorrowTheRowsAndAreClearedWithThem) {
  LoadCharacterImages(&device, 2);
  const int base = kFirstCharacterImage + 2 * kImagesPerCharacter;
  // Offsets into the character's 26 images, by pose row: head, body, legs, fourth layer.
  constexpr int kOffsets[9][4] = {{3, 8, 14, 21},  {0, 8, 14, 20},  {1, 8, 14, 20},  {2, 8, 14, 20}, {3, 9, 15, 21},
                                  {4, 10, 16, 22}, {5, 11, 17, 23}, {6, 12, 18, 24}, {7, 13, 19, 25}};
  // Poses share rows: 1 to 3 differ only in the head (offsets 0, 1, 2) and use the same body 8,
  // legs 14 and fourth layer 20. A texture can therefore stand in several pose slots.
  for (int pose = 0; pose < 9; ++pose) {
    for (int layer = 0; layer < 4; ++layer) {
      // The row owns the texture and the pose table holds only its raw pointer.
      EXPECT_EQ(g_CharacterPoseTextures[2][pose][layer], g_ImageTable[base + kOffsets[pose][layer]].texture.get())
          << "pose " << pose << " layer " << layer;
    }
  }
  ReleaseCharacterImages(2);
  // The pose pointers must be cleared along with the rows, or they would dangle once the textures
  // are freed.
  EXPECT_EQ(g_CharacterPoseTextures[2][0][0], nullptr);
  EXPECT_EQ(LoadedIn(base, base + 25), 0);
}

TEST_F(LoadGroupTest, GroupsCoverTheirRowsAndNeverLoadedRowsStayEmpty) {
  LoadStartupImages(&device);
  LoadEffectImages(&device);
  LoadNoteImages(&device);
  LoadUiImages(&device);
  LoadImageGroup489(&device);
  EXPECT_EQ(g_StartupLogoTexture, g_ImageTable[2].texture.get());
  // Row 1627 belongs to the result group, so its null here also shows that LoadUiImages does not
  // load that group.
  for (int id : {275, 278, 282, 486, 1448, 1477, 1506, 1509, 1627, 1657}) EXPECT_EQ(ImageTexture(id), nullptr) << id;
  EXPECT_EQ(LoadedIn(54, 219), 166);
  // The range has 119 rows and 115 are expected: 365 to 425, 428 to 451 and 454 to 483. The gaps
  // 426, 427, 452 and 453 stay empty.
  EXPECT_EQ(LoadedIn(365, 483), 61 + 24 + 30);
  ReleaseStartupImages();
  EXPECT_EQ(g_StartupLogoTexture, nullptr);
  // TearDown does not call the effect, note and 489 releases itself, so the test does.
  ReleaseEffectImages();
  ReleaseNoteImages();
  ReleaseImageGroup489();
}

// Uses a real device in place of the recording one, so the loads really look for files. A file
// that cannot be found must leave its row without a texture.
TEST(ImageLoadTest, AMissingResourceFolderLeavesEveryRowEmpty) {
  auto device = plat::gfx::CreateDevice({});
  ASSERT_NE(device, nullptr);
  // The tests run in their build folder, which has no Resource folder.
  LoadStartupImages(device.get());
  LoadUiImages(device.get());
  EXPECT_EQ(LoadedIn(1, kImageCount - 1), 0);
  // The device is local to this test, so the groups are released before it goes out of scope.
  ReleaseUiImages();
  ReleaseStartupImages();
}

}  // namespace
