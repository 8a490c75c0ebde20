// Placeholder images: one PNG for every file the image table names, at the row's size.
// Each is drawn as what it stands for, so that a screen built on placeholders reads as
// the scene: jewels are discs in their colours (rings for the hollow ones), colourless
// obstacles grey stones, characters figures built of their layers, a queued
// piece's back a dark rounded square, frames hollow borders, bars plain bars, captions,
// logos and count numbers their text on a clear ground, the count's shade a half
// spotlight, the danger mark a red ring, the lesson's panel a board with its lever and
// buttons; every other row is a plate in a colour of its
// own showing its id and label, so it still tells which image stands where.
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
// background's four quarters and the mode select background's last three.
struct KnownSize {
  int id, width, height;
};
constexpr KnownSize kKnownSizes[] = {{1606, 1024, 512}, {1607, 256, 512},  {1608, 1024, 256}, {1609, 256, 256},
                                     {1577, 256, 512},  {1578, 1024, 256}, {1579, 256, 256}};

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

// A text picture: the words in white with a dark outline on a clear ground, as large as
// the picture allows.
void DrawCaption(Canvas& canvas, const std::string& text, TTF_Font* font) {
  const int pad = std::max(1, std::min(canvas.width(), canvas.height()) / 16);
  const int w = canvas.width() - 2 * pad;
  const int h = canvas.height() - 2 * pad;
  const int o = std::max(1, w / 300);  // about a tenth of a line of text fitted to the width
  for (int dy : {-o, o}) {
    for (int dx : {-o, o}) canvas.TextInBox(font, text, pad + dx, pad + dy, w, h, 0xC0000000u, true);
  }
  canvas.TextInBox(font, text, pad, pad, w, h, 0xFFFFFFFFu, true);
}

// A hollow border in the row's own colour: what it frames shows through.
void DrawFrame(Canvas& canvas, int id) {
  const float hue = static_cast<float>((id * 47) % 360);
  const int border = std::max(2, std::min(canvas.width(), canvas.height()) / 24);
  const uint32_t edge = MakeColorHsv(hue, 0.5f, 0.9f);
  canvas.FillRect(0, 0, canvas.width(), border, edge);
  canvas.FillRect(0, canvas.height() - border, canvas.width(), border, edge);
  canvas.FillRect(0, 0, border, canvas.height(), edge);
  canvas.FillRect(canvas.width() - border, 0, border, canvas.height(), edge);
}

// A plain bar with a lighter rim along its length.
void DrawBar(Canvas& canvas, int id) {
  const float hue = id == 18 ? 0.0f : static_cast<float>((id * 47) % 360);  // the challenger's band is red
  canvas.Fill(MakeColorHsv(hue, 0.5f, 0.6f));
  const bool across = canvas.width() >= canvas.height();
  const int rim = std::max(1, (across ? canvas.height() : canvas.width()) / 6);
  const uint32_t light = MakeColorHsv(hue, 0.3f, 0.95f);
  if (across) {
    canvas.FillRect(0, 0, canvas.width(), rim, light);
  } else {
    canvas.FillRect(0, 0, rim, canvas.height(), light);
  }
}

// The back a queued piece's jewels sit on: a dark, nearly opaque square with a light rim.
void DrawPieceBack(Canvas& canvas) {
  canvas.Fill(0xD8202838u);
  const int rim = std::max(1, canvas.width() / 16);
  const uint32_t light = 0xF0708098u;
  canvas.FillRect(0, 0, canvas.width(), rim, light);
  canvas.FillRect(0, canvas.height() - rim, canvas.width(), rim, light);
  canvas.FillRect(0, 0, rim, canvas.height(), light);
  canvas.FillRect(canvas.width() - rim, 0, rim, canvas.height(), light);
}

// One half of the count's shade (the screen draws it and its mirror): dark outside a
// circle centred on the picture's inner edge, clear inside, so the count stands lit.
void DrawHalfSpotlight(Canvas& canvas) {
  canvas.Fill(0xFFFFFFFFu);
  const float r = static_cast<float>(canvas.height()) * 0.42f;
  canvas.Disc(static_cast<float>(canvas.width()), static_cast<float>(canvas.height()) * 0.5f, r, 0x00FFFFFFu);
}

// The mark on a cell about to overflow: a red ring around a "!".
void DrawWarningMark(Canvas& canvas, TTF_Font* font) {
  const float side = static_cast<float>(std::min(canvas.width(), canvas.height()));
  canvas.Disc(side * 0.5f, side * 0.5f, side * 0.48f, 0xFFE02020u, side * 0.36f);
  const int box = static_cast<int>(side * 0.6f);
  const int at = static_cast<int>(side * 0.2f);
  canvas.TextInBox(font, "!", at, at, box, box, 0xFFE02020u, true);
}

// One layer of a character, drawn into the square all four layers share: the head high
// up, the body in the middle, the legs below, the fourth layer (hair, a weapon or a
// figure) round the head; in the character's own hue on a clear ground, so the layers
// stack into a figure and what stands behind it shows.
void DrawCharacterLayer(Canvas& canvas, int offset, float hue) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  const auto px = [](float v) { return static_cast<int>(v); };
  if (offset < 8) {  // head, with two eyes
    canvas.Disc(0.5f * w, 0.27f * h, 0.15f * w, 0xFFF0D0B0u);
    canvas.Disc(0.44f * w, 0.26f * h, 0.025f * w, 0xFF202020u);
    canvas.Disc(0.56f * w, 0.26f * h, 0.025f * w, 0xFF202020u);
  } else if (offset < 14) {  // body and arms
    const uint32_t cloth = MakeColorHsv(hue, 0.7f, 0.85f);
    canvas.FillRect(px(0.33f * w), px(0.42f * h), px(0.34f * w), px(0.27f * h), cloth);
    canvas.FillRect(px(0.22f * w), px(0.43f * h), px(0.09f * w), px(0.22f * h), cloth);
    canvas.FillRect(px(0.69f * w), px(0.43f * h), px(0.09f * w), px(0.22f * h), cloth);
  } else if (offset < 20) {  // legs
    const uint32_t trousers = MakeColorHsv(hue, 0.6f, 0.45f);
    canvas.FillRect(px(0.36f * w), px(0.69f * h), px(0.11f * w), px(0.27f * h), trousers);
    canvas.FillRect(px(0.53f * w), px(0.69f * h), px(0.11f * w), px(0.27f * h), trousers);
  } else {  // the fourth layer: a ring round the head
    canvas.Disc(0.5f * w, 0.25f * h, 0.2f * w, MakeColorHsv(hue + 180.0f, 0.6f, 0.6f), 0.16f * w);
  }
}

void DrawCharacterLayer(Canvas& canvas, int id) {
  const int character = (id - kFirstCharacterImage) / kImagesPerCharacter;
  DrawCharacterLayer(canvas, (id - kFirstCharacterImage) % kImagesPerCharacter,
                     static_cast<float>((character * 61) % 360));
}

// One of the ending's dancers: a whole figure in a picture of its own.
void DrawDancer(Canvas& canvas, int id) {
  const float hue = static_cast<float>((id * 83) % 360);
  for (int offset : {8, 14, 0}) DrawCharacterLayer(canvas, offset, hue);
}

// The speaker between the boards: a dark cabinet with a woofer and a tweeter.
void DrawSpeaker(Canvas& canvas) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  canvas.Fill(0xC0181820u);
  canvas.Disc(0.5f * w, 0.28f * h, 0.22f * w, 0xFF9090A0u, 0.12f * w);
  canvas.Disc(0.5f * w, 0.66f * h, 0.4f * w, 0xFF9090A0u, 0.3f * w);
  canvas.Disc(0.5f * w, 0.66f * h, 0.12f * w, 0xFF606070u);
}

// A music note: a head and a stem in the row's hue on a clear ground.
void DrawNote(Canvas& canvas, int id) {
  const float hue = static_cast<float>((id * 47) % 360);
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  const uint32_t ink = MakeColorHsv(hue, 0.5f, 1.0f);
  canvas.Disc(0.42f * w, 0.72f * h, 0.18f * w, ink);
  canvas.FillRect(static_cast<int>(0.56f * w), static_cast<int>(0.18f * h), std::max(1, static_cast<int>(0.06f * w)),
                  static_cast<int>(0.56f * h), ink);
}

// A colourless obstacle: a grey stone with a dark cross; its second frame is the glow
// drawn over it, a pale ring.
void DrawStone(Canvas& canvas, bool glow) {
  const float side = static_cast<float>(std::min(canvas.width(), canvas.height()));
  const float c = side * 0.5f;
  if (glow) {
    canvas.Disc(c, c, side * 0.46f, 0xFFF0F0FFu, side * 0.36f);
    return;
  }
  canvas.Disc(c, c, side * 0.46f, 0xFF505058u);
  canvas.Disc(c, c, side * 0.40f, 0xFF8C8C98u);
  const int bar = std::max(1, static_cast<int>(side * 0.08f));
  const int reach = static_cast<int>(side * 0.5f);
  canvas.FillRect(static_cast<int>(c) - reach / 2, static_cast<int>(c) - bar / 2, reach, bar, 0xFF404048u);
  canvas.FillRect(static_cast<int>(c) - bar / 2, static_cast<int>(c) - reach / 2, bar, reach, 0xFF404048u);
}

// A board for what a screen draws on it: the lesson's dark one for its controls, the
// ending's pale one for its message.
void DrawPanel(Canvas& canvas, bool pale = false) {
  canvas.Fill(pale ? 0xF0F4ECDCu : 0xE0202838u);
  const int rim = std::max(2, std::min(canvas.width(), canvas.height()) / 32);
  const uint32_t light = pale ? 0xFFC09060u : 0xFFB0C0D8u;
  canvas.FillRect(0, 0, canvas.width(), rim, light);
  canvas.FillRect(0, canvas.height() - rim, canvas.width(), rim, light);
  canvas.FillRect(0, 0, rim, canvas.height(), light);
  canvas.FillRect(canvas.width() - rim, 0, rim, canvas.height(), light);
}

// The lesson's lever: a ball on a stick, upright or leaning (-1 left, 1 right).
void DrawLever(Canvas& canvas, int lean) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  const int steps = 12;
  for (int i = 0; i <= steps; ++i) {  // the stick, from the base up to the ball
    const float t = static_cast<float>(i) / steps;
    canvas.Disc(0.5f * w + lean * 0.25f * w * t, 0.85f * h - 0.55f * h * t, 0.05f * w, 0xFFC0C0C8u);
  }
  canvas.Disc(0.5f * w, 0.88f * h, 0.2f * w, 0xFF404048u);
  canvas.Disc(0.5f * w + lean * 0.25f * w, 0.3f * h, 0.2f * w, 0xFFE03030u);
}

// A lesson button with its letter: a ring when up, filled when pressed.
void DrawButton(Canvas& canvas, char letter, bool pressed, TTF_Font* font) {
  const float side = static_cast<float>(std::min(canvas.width(), canvas.height()));
  const uint32_t colour = pressed ? 0xFFF0C020u : 0xFF80A0F0u;
  canvas.Disc(side * 0.5f, side * 0.5f, side * 0.46f, colour, pressed ? 0.0f : side * 0.36f);
  const int box = static_cast<int>(side * 0.5f);
  const int at = static_cast<int>(side * 0.25f);
  canvas.TextInBox(font, std::string(1, letter), at, at, box, box, pressed ? 0xFF202020u : 0xFFFFFFFFu, true);
}

// The title's scrolling strips, drawn additively: faint bands of light on a clear ground.
void DrawLightStrips(Canvas& canvas, int id) {
  const float hue = static_cast<float>((id * 47) % 360);
  const int band = std::max(1, canvas.height() / 16);
  for (int k = 0; k < 4; ++k) {
    canvas.FillRect(0, (4 * k + 1) * band, canvas.width(), band, MakeColorHsva(hue, 0.6f, 0.35f, 1.0f));
  }
}

// A side staff: five lines down a clear strip, where the notes run.
void DrawStaff(Canvas& canvas) {
  const int line = std::max(1, canvas.width() / 64);
  for (int k = 0; k < 5; ++k) {
    const int x = canvas.width() * (55 + 7 * k) / 100;
    canvas.FillRect(x, 0, line, canvas.height(), 0xE0E8E8F0u);
  }
}

// The mode select's spotlight: a soft pool of light on a clear ground; a tall picture
// (the ending's beams) is a shaft of it.
void DrawSpotlight(Canvas& canvas) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  if (h > 2.0f * w) {
    canvas.FillRect(canvas.width() / 4, 0, canvas.width() / 2, canvas.height(), 0x50FFFFF0u);
    return;
  }
  canvas.Disc(0.5f * w, 0.5f * h, 0.46f * std::min(w, h), 0x50FFFFF0u);
}

enum class Look {
  Plate,
  Caption,
  Frame,
  Bar,
  PieceBack,
  HalfSpotlight,
  WarningMark,
  CharacterLayer,
  Speaker,
  Note,
  Clear,
  Panel,
  Lever,
  Button,
  LightStrips,
  Staff,
  Spotlight,
  Dancer,
  PalePanel,
  Ray
};

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// How a row is drawn, by what its label says it is.
Look LookOf(int id, const std::string& label, int w, int h) {
  if (id == 236 || id == 237) return Look::PieceBack;
  if (id == 242) return Look::HalfSpotlight;
  if (id == 304) return Look::WarningMark;
  if (id == 20) return Look::Speaker;
  if (id == 352 || id == 1581) return Look::Staff;
  if (id == 1584) return Look::Spotlight;
  if (id >= 1663 && id <= 1675) return Look::Dancer;
  if (id == 1662) return Look::Spotlight;  // the ending's beams of light
  if (id == 1614 || id == 1648 || id == 1649) return Look::Panel;
  if (id == 1657) return Look::PalePanel;
  if (id == 1661) return Look::Ray;
  if (id >= 1616 && id <= 1618) return Look::Lever;
  if (id >= 1619 && id <= 1624) return Look::Button;
  if (id >= kFirstCharacterImage && id < kFirstCharacterImage + kImagesPerCharacter * kCharacterCount) {
    return Contains(label, "(none)") ? Look::Clear : Look::CharacterLayer;
  }
  if (Contains(label, "Music Note") || Contains(label, "Beat Road Note")) return Look::Note;
  if ((id >= 243 && id <= 246) || id == 1615 || id == 1484 || id == 1502 || id == 1503) return Look::Caption;
  // The title's front pieces stand before its back and strips: a frame lets them show.
  if (Contains(label, "Frame") || id == 491 || id == 492) return Look::Frame;
  if (id == 494 || id == 495) return Look::LightStrips;
  for (const char* word : {"Text", "Caption", "Logo", "Header", "Message", "BEST", "GOOD", "BAD"}) {
    if (Contains(label, word)) return Look::Caption;
  }
  if (std::max(w, h) >= 4 * std::min(w, h) || id == 493 || Contains(label, "Bar")) return Look::Bar;
  return Look::Plate;
}

// The words a caption row shows: the count's number or "START", else its label.
std::string CaptionText(int id, const std::string& label) {
  if (id == 243) return "START";
  if (id >= 244 && id <= 246) return std::to_string(id - 243);
  if (id == 1615) return "\u2192";                // the lesson's arrow
  if (id == 1484) return "\u25B2";                // the character select's arrow (drawn flipped below)
  if (id == 1502 || id == 1503) return "\u25BC";  // the song chooser's pointer
  return label;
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
    const std::string label = plat::Utf16ToUtf8Lossy(row.label);
    if (hue >= 0.0f) {
      DrawJewel(canvas, hue, path.find("TQAC01HRJ") != std::string::npos);
    } else if (path.find("UIPZL_Jammer_") != std::string::npos) {
      DrawStone(canvas, path.find("UIPZL_Jammer_01") != std::string::npos);
    } else {
      switch (LookOf(id, label, w, h)) {
        case Look::Caption: DrawCaption(canvas, CaptionText(id, label), font); break;
        case Look::Frame: DrawFrame(canvas, id); break;
        case Look::Bar: DrawBar(canvas, id); break;
        case Look::PieceBack: DrawPieceBack(canvas); break;
        case Look::HalfSpotlight: DrawHalfSpotlight(canvas); break;
        case Look::WarningMark: DrawWarningMark(canvas, font); break;
        case Look::CharacterLayer: DrawCharacterLayer(canvas, id); break;
        case Look::Speaker: DrawSpeaker(canvas); break;
        case Look::Note: DrawNote(canvas, id); break;
        case Look::Clear: break;
        case Look::LightStrips: DrawLightStrips(canvas, id); break;
        case Look::Staff: DrawStaff(canvas); break;
        case Look::Spotlight: DrawSpotlight(canvas); break;
        case Look::Dancer: DrawDancer(canvas, id); break;
        case Look::PalePanel: DrawPanel(canvas, true); break;
        case Look::Ray: canvas.Fill(0x90FFFFFFu); break;  // tinted by the screen
        case Look::Panel: DrawPanel(canvas); break;
        case Look::Lever: DrawLever(canvas, id == 1617 ? -1 : id == 1618 ? 1 : 0); break;
        case Look::Button: DrawButton(canvas, static_cast<char>('A' + (id - 1619) % 3), id >= 1622, font); break;
        case Look::Plate: DrawPlate(canvas, id, label, font); break;
      }
    }
    ok = SaveCanvas(canvas, root / plat::MapWindowsPath(path));
  }
  TTF_CloseFont(font);
  std::printf("resgen: %zu images\n", written.size());
  return ok;
}

}  // namespace resgen
