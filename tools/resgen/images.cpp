// Placeholder images: one PNG for every file the image table names, at the row's size.
// Jewels are drawn as discs in their colours (rings for the hollow ones); every other
// row is a plate in a colour of its own showing its id and label, so a screen built on
// placeholders still tells which image stands where.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "engine/image_table.h"
#include "engine/sprite.h"
#include "platform/text.h"
#include "platform/win/paths.h"
#include "tools/resgen/canvas.h"
#include "tools/resgen/resgen.h"

namespace resgen {
namespace {

// A row without a size still needs a picture that can be seen.
constexpr int kSizelessSide = 256;

// Sizeless rows whose pictures the screens place by a size of their own: the continue
// background's four quarters.
struct KnownSize {
  int id, width, height;
};
constexpr KnownSize kKnownSizes[] = {{1606, 1024, 512}, {1607, 256, 512}, {1608, 1024, 256}, {1609, 256, 256}};

void PlaceholderSize(int id, const ImageRecord& row, int* width, int* height) {
  *width = row.width > 0 ? row.width : kSizelessSide;
  *height = row.height > 0 ? row.height : kSizelessSide;
  for (const KnownSize& known : kKnownSizes) {
    if (known.id == id) {
      *width = known.width;
      *height = known.height;
    }
  }
}

struct JewelColour {
  const char* word;
  float hue;
};
constexpr JewelColour kJewelColours[] = {{"PINK", 300}, {"BLUE", 180}, {"YELLOW", 60}, {"GREEN", 120}, {"RED", 0}};
// Hollow jewels A to E, numbered 0 to 4 in their file names.
constexpr float kHollowHues[5] = {0, 180, 60, 120, 300};

// The hue of a jewel file, or a negative value for any other file.
float JewelHue(const std::string& path) {
  if (path.find("UIPZL_") != std::string::npos && path.find("UIPZLEFF_") == std::string::npos) {
    for (const JewelColour& c : kJewelColours) {
      if (path.find(std::string("_") + c.word) != std::string::npos) return c.hue;
    }
  }
  const size_t hollow = path.find("TQAC01HRJ");
  if (hollow != std::string::npos && hollow + 9 < path.size()) {
    const int n = path[hollow + 9] - '0';
    if (n >= 0 && n < 5) return kHollowHues[n];
  }
  return -1.0f;
}

void DrawJewel(Canvas& canvas, float hue, bool hollow) {
  const float side = static_cast<float>(std::min(canvas.width(), canvas.height()));
  const float c = side * 0.5f;
  if (hollow) {
    canvas.Disc(c, c, side * 0.46f, MakeColorHsv(hue, 0.8f, 1.0f), side * 0.34f);
    return;
  }
  canvas.Disc(c, c, side * 0.46f, MakeColorHsv(hue, 0.85f, 0.55f));
  canvas.Disc(c, c, side * 0.40f, MakeColorHsv(hue, 0.75f, 0.95f));
  canvas.Disc(c - side * 0.13f, c - side * 0.13f, side * 0.10f, MakeColorHsva(hue, 0.15f, 1.0f, 0.86f));
}

void DrawPlate(Canvas& canvas, int id, const std::string& label, TTF_Font* font) {
  const float hue = static_cast<float>((id * 47) % 360);
  canvas.Fill(MakeColorHsv(hue, 0.45f, 0.35f));
  const int border = std::max(1, std::min(canvas.width(), canvas.height()) / 32);
  const uint32_t edge = MakeColorHsv(hue, 0.5f, 0.9f);
  canvas.FillRect(0, 0, canvas.width(), border, edge);
  canvas.FillRect(0, canvas.height() - border, canvas.width(), border, edge);
  canvas.FillRect(0, 0, border, canvas.height(), edge);
  canvas.FillRect(canvas.width() - border, 0, border, canvas.height(), edge);
  const int w = canvas.width() - 4 * border;
  const int h = canvas.height() - 4 * border;
  // The id above, the label below; a small plate shows the id alone.
  if (h >= 24) {
    canvas.TextInBox(font, std::to_string(id), 2 * border, 2 * border, w, h / 2, 0xFFFFFFFFu);
    canvas.TextInBox(font, label, 2 * border, 2 * border + h / 2, w, h / 2, 0xFFE0E0E0u);
  } else {
    canvas.TextInBox(font, std::to_string(id), 2 * border, 2 * border, w, h, 0xFFFFFFFFu);
  }
}

}  // namespace

bool GenerateImages(const std::filesystem::path& root) {
  TTF_Font* font = OpenLatinFont(48);
  if (!font) return false;
  std::set<std::string> written;  // rows of the two players name the same files
  bool ok = true;
  for (int id = 1; id < kImageCount && ok; ++id) {
    const ImageRecord& row = g_ImageTable[id];
    if (row.path[0] == 0) continue;
    const std::string path = plat::Utf16ToUtf8Lossy(row.path);
    if (!written.insert(path).second) continue;
    int w = 0, h = 0;
    PlaceholderSize(id, row, &w, &h);
    Canvas canvas(w, h);
    const float hue = JewelHue(path);
    if (hue >= 0.0f) {
      DrawJewel(canvas, hue, path.find("TQAC01HRJ") != std::string::npos);
    } else {
      DrawPlate(canvas, id, plat::Utf16ToUtf8Lossy(row.label), font);
    }
    ok = SaveCanvas(canvas, root / plat::MapWindowsPath(path));
  }
  TTF_CloseFont(font);
  std::printf("resgen: %zu images\n", written.size());
  return ok;
}

}  // namespace resgen
