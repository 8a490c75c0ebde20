// The image table: every picture the game draws (apart from the bitmap fonts) is one
// row, found by its row number (the image id). A row names a PNG file under Resource,
// a label for diagnostics and the image's size; the size always comes from the table,
// never from the file. The load groups create and release the rows' textures.
//
// Main thread only (the loaders run inside the frame render). The table owns every
// texture; g_CharacterPoseTextures and the start-up logo copy only borrow them and are
// cleared when their rows are released.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/random.h"
#include "platform/gfx/gfx.h"

constexpr int kImageCount = 1686;
constexpr int kImagePathChars = 128;
constexpr int kCharacterCount = 35;
constexpr int kImagesPerCharacter = 26;
constexpr int kFirstCharacterImage = 523;
constexpr int kSkinCount = 10;
constexpr int kFirstSkinImage = 1512;
constexpr int kImagesPerSkin = 5;

struct ImageRecord {
  char16_t path[kImagePathChars];   // relative to the working directory, backslashes
  char16_t label[kImagePathChars];  // human-readable name
  int32_t width;
  int32_t height;
  std::unique_ptr<plat::gfx::Texture> texture;  // null until its group is loaded
};

extern ImageRecord g_ImageTable[kImageCount];

// [character][pose row][layer]: head, body, legs, fourth layer. Borrowed from the table.
extern plat::gfx::Texture* g_CharacterPoseTextures[kCharacterCount][9][4];
// Image 2's texture, kept for the start-up screen while the start-up group is loaded.
extern plat::gfx::Texture* g_StartupLogoTexture;

// The row's size as floats, written to out and returned; (0, 0) for an empty row and
// for an id outside the table.
Vec2* GetImageSize(Vec2* out, int id);
// The row's texture, or null (not loaded, or an id outside the table): draws nothing.
plat::gfx::Texture* ImageTexture(int id);

void LoadStartupImages(plat::gfx::Device* device);
void LoadEffectImages(plat::gfx::Device* device);
void LoadNoteImages(plat::gfx::Device* device);
void LoadUiImages(plat::gfx::Device* device);
void LoadImageGroup489(plat::gfx::Device* device);
void LoadCharacterImages(plat::gfx::Device* device, int character);
void LoadSkinImages(plat::gfx::Device* device, int skin);
void LoadResultImages(plat::gfx::Device* device);
void LoadEndingImages(plat::gfx::Device* device);

void ReleaseStartupImages();
void ReleaseEffectImages();
void ReleaseNoteImages();
void ReleaseUiImages();
void ReleaseImageGroup489();
void ReleaseCharacterImages(int character);
void ReleaseSkinImage(int skin);
void ReleaseSkinImages();
void ReleaseResultImages();
void ReleaseEndingImages();

// Fills the table's constant part (paths, labels, sizes); runs once before main.
void BuildImageRows(ImageRecord* rows);
