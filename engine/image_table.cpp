// The image table's load groups: see image_table.h.
#include "engine/image_table.h"

#include <string>

#include "platform/log.h"
#include "platform/text.h"
#include "platform/win/paths.h"

// Creates and releases the textures of the image table's rows, group by group, and answers size
// and texture lookups by image id. A group is a list of id ranges, or for characters and skins a
// block computed from an index, and both kinds pass through the same row loader and releaser. The
// rows must be filled in first, because loading reads the path from them. Each row owns its
// texture, while the pose table and the logo pointer hold plain copies that are set after a load
// and cleared on release.
ImageRecord g_ImageTable[kImageCount];
plat::gfx::Texture* g_CharacterPoseTextures[kCharacterCount][9][4];
plat::gfx::Texture* g_StartupLogoTexture = nullptr;

namespace {

// The table's constant part is filled before main, so any code may read it.
const bool g_RowsBuilt = [] {
  BuildImageRows(g_ImageTable);
  return true;
}();

// Both ends are included, so {1, 8} is eight images and {1435, 1435} is one.
struct IdRange {
  int first, last;
};

constexpr IdRange kStartupGroup[] = {{1, 8}};
constexpr IdRange kEffectGroup[] = {{11, 33}};
constexpr IdRange kNoteGroup[] = {{36, 51}};
// A new image must fall inside one of these ranges to load with the group. Row 486, for example,
// has a path but lies between the listed ranges, so loading this group leaves its texture null.
constexpr IdRange kUiGroup[] = {
    {54, 219},    {499, 508},   {511, 520},   {222, 227},   {230, 239},   {250, 252},   {242, 247},   {255, 259},
    {262, 266},   {269, 272},   {285, 293},   {296, 299},   {302, 305},   {308, 333},   {336, 356},   {359, 362},
    {1480, 1488}, {1491, 1503}, {1564, 1567}, {1570, 1573}, {1576, 1594}, {1606, 1611}, {1597, 1603}, {1614, 1624},
    {1643, 1649}, {1652, 1654}, {1682, 1685}, {365, 425},   {428, 451},   {454, 483},   {1435, 1435}, {1438, 1445}};
constexpr IdRange kGroup489[] = {{489, 496}};
constexpr IdRange kResultGroup[] = {{1627, 1640}};
constexpr IdRange kEndingGroup[] = {{1657, 1679}};

// Which of a character's 26 images stands in each pose row, per layer.
constexpr int kPoseOffsets[9][4] = {{3, 8, 14, 21},  {0, 8, 14, 20},  {1, 8, 14, 20},  {2, 8, 14, 20}, {3, 9, 15, 21},
                                    {4, 10, 16, 22}, {5, 11, 17, 23}, {6, 12, 18, 24}, {7, 13, 19, 25}};

// Assigning the new texture destroys the one the row held, so pointers borrowed earlier must be
// fetched again after a reload. A failure is only logged and the caller gets no result.
void LoadRow(plat::gfx::Device* device, int id) {
  ImageRecord& row = g_ImageTable[id];
  const std::string label = plat::Utf16ToUtf8Lossy(row.label);
  std::string error = "no device";
  if (device) {
    const auto path = plat::ResolvePath(plat::Utf16ToUtf8Lossy(row.path));
    row.texture = device->LoadTexture(path, &error);
  }
  if (row.texture) {
    plat::DebugLog("Load texture [%s](%dx%d) succeeded.\n", label.c_str(), row.width, row.height);
  } else {
    plat::DebugLog("Load texture [%s](%dx%d) failed.\n", label.c_str(), row.width, row.height);
  }
}

// Releasing an empty row does nothing, so groups may be released before they were ever loaded.
void ReleaseRow(int id) { g_ImageTable[id].texture.reset(); }

void LoadRange(plat::gfx::Device* device, int first, int last) {
  for (int id = first; id <= last; ++id) LoadRow(device, id);
}

void ReleaseRange(int first, int last) {
  for (int id = first; id <= last; ++id) ReleaseRow(id);
}

// Loads the group's ranges in their listed order.
template <size_t N>
void LoadGroup(plat::gfx::Device* device, const IdRange (&ranges)[N]) {
  for (const IdRange& r : ranges) LoadRange(device, r.first, r.last);
}

template <size_t N>
void ReleaseGroup(const IdRange (&ranges)[N]) {
  for (const IdRange& r : ranges) ReleaseRange(r.first, r.last);
}

bool ValidCharacter(int character) { return character >= 0 && character < kCharacterCount; }
bool ValidSkin(int skin) { return skin >= 0 && skin < kSkinCount; }

}  // namespace

Vec2* GetImageSize(Vec2* out, int id) {
  if (id < 0 || id >= kImageCount) {
    *out = Vec2(0.0f, 0.0f);
  } else {
    *out = Vec2(static_cast<float>(g_ImageTable[id].width), static_cast<float>(g_ImageTable[id].height));
  }
  return out;
}

// The pointer stays the table's property and dangles once its row is released or reloaded.
plat::gfx::Texture* ImageTexture(int id) {
  if (id < 0 || id >= kImageCount) return nullptr;
  return g_ImageTable[id].texture.get();
}

void LoadStartupImages(plat::gfx::Device* device) {
  LoadGroup(device, kStartupGroup);
  // Taken after the load, since the row's texture does not exist before; null if that image
  // failed.
  g_StartupLogoTexture = g_ImageTable[2].texture.get();
}

void LoadEffectImages(plat::gfx::Device* device) { LoadGroup(device, kEffectGroup); }
void LoadNoteImages(plat::gfx::Device* device) { LoadGroup(device, kNoteGroup); }
void LoadUiImages(plat::gfx::Device* device) { LoadGroup(device, kUiGroup); }
void LoadImageGroup489(plat::gfx::Device* device) { LoadGroup(device, kGroup489); }

void LoadCharacterImages(plat::gfx::Device* device, int character) {
  if (!ValidCharacter(character)) return;
  const int first = kFirstCharacterImage + kImagesPerCharacter * character;
  // The last id is inclusive, hence the − 1: character 1 covers 549 to 574.
  LoadRange(device, first, first + kImagesPerCharacter - 1);
  for (int pose = 0; pose < 9; ++pose) {
    for (int layer = 0; layer < 4; ++layer) {
      // Character 1, pose 4, layer 2 reads image 549 + 15 = 564. An image that failed to load
      // leaves null here.
      g_CharacterPoseTextures[character][pose][layer] = g_ImageTable[first + kPoseOffsets[pose][layer]].texture.get();
    }
  }
}

void LoadSkinImages(plat::gfx::Device* device, int skin) {
  if (!ValidSkin(skin)) return;
  const int first = kFirstSkinImage + kImagesPerSkin * skin;
  LoadRange(device, first, first + kImagesPerSkin - 1);
}

void LoadResultImages(plat::gfx::Device* device) {
  // Frees the old set before the new one is created, so the two never take up memory together.
  ReleaseResultImages();
  LoadGroup(device, kResultGroup);
}

void LoadEndingImages(plat::gfx::Device* device) {
  ReleaseEndingImages();
  LoadGroup(device, kEndingGroup);
}

void ReleaseStartupImages() {
  ReleaseGroup(kStartupGroup);
  g_StartupLogoTexture = nullptr;
}

void ReleaseEffectImages() { ReleaseGroup(kEffectGroup); }
void ReleaseNoteImages() { ReleaseGroup(kNoteGroup); }
void ReleaseImageGroup489() { ReleaseGroup(kGroup489); }
void ReleaseResultImages() { ReleaseGroup(kResultGroup); }
void ReleaseEndingImages() { ReleaseGroup(kEndingGroup); }

// Also drops the skins and the result and ending images, which LoadUiImages does not bring back;
// they need their own loaders afterwards.
void ReleaseUiImages() {
  ReleaseGroup(kUiGroup);
  ReleaseSkinImages();
  ReleaseResultImages();
  ReleaseEndingImages();
}

void ReleaseCharacterImages(int character) {
  if (!ValidCharacter(character)) return;
  const int first = kFirstCharacterImage + kImagesPerCharacter * character;
  ReleaseRange(first, first + kImagesPerCharacter - 1);
  // The rows' textures are gone by now, so every borrowed pointer of this character must be
  // cleared or it would dangle.
  for (auto& pose : g_CharacterPoseTextures[character]) {
    for (auto*& layer : pose) layer = nullptr;
  }
}

void ReleaseSkinImage(int skin) {
  if (!ValidSkin(skin)) return;
  const int first = kFirstSkinImage + kImagesPerSkin * skin;
  ReleaseRange(first, first + kImagesPerSkin - 1);
}

void ReleaseSkinImages() {
  for (int skin = 0; skin < kSkinCount; ++skin) ReleaseSkinImage(skin);
}
