// The constant part of the image table: paths, labels and sizes of all 1686 rows.
// Rows are written group by group in id order; the large regular groups (jewels,
// character layers, numbered animation frames, background skins) are generated from
// their naming rules. Ids not written here stay empty rows (no path, 0×0).
//
// Runs once before main (image_table.cpp); nothing here changes afterwards.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/image_table.h"

namespace {

// The rows are the program's own constants: a row outside the table or a path too long
// for its record is a mistake in this file, caught at start-up in every build.
void CheckRow(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "image table: %s\n", what);
  std::abort();
}

class RowWriter {
 public:
  explicit RowWriter(ImageRecord* rows) : rows_(rows) {}

  // `path` is below "Resource\", with backslashes.
  void Row(int id, const std::string& path, const std::string& label, int w, int h) {
    CheckRow(id > 0 && id < kImageCount, "a row id outside the table");
    Copy(rows_[id].path, "Resource\\" + path);
    Copy(rows_[id].label, label);
    rows_[id].width = w;
    rows_[id].height = h;
  }

  void Size(int id, int w, int h) {
    CheckRow(id > 0 && id < kImageCount, "a row id outside the table");
    rows_[id].width = w;
    rows_[id].height = h;
  }

  // Consecutive rows from `first`, one per name: folder\prefix+name+".png", labelled
  // labelPrefix+name.
  void Names(int first, const std::string& folder, const std::string& prefix, std::initializer_list<const char*> names,
             const std::string& labelPrefix, int w, int h) {
    int id = first;
    for (const char* name : names) Row(id++, folder + "\\" + prefix + name + ".png", labelPrefix + name, w, h);
  }

 private:
  static void Copy(char16_t (&dest)[kImagePathChars], const std::string& ascii) {
    CheckRow(ascii.size() < kImagePathChars, "a path or label too long for its record");
    size_t i = 0;
    for (; i < ascii.size() && i + 1 < kImagePathChars; ++i) dest[i] = static_cast<char16_t>(ascii[i]);
    dest[i] = 0;
  }

  ImageRecord* rows_;
};

std::string Num(int n, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, n);
  return buffer;
}

// Jewel colours in the order the rows list them: E, B, C, D, A.
constexpr const char* kJewelFiles[5] = {"PINK", "BLUE", "YELLOW", "GREEN", "RED"};
constexpr const char* kJewelLetters[5] = {"E", "B", "C", "D", "A"};

void StartupAndEffects(RowWriter& w) {
  w.Row(1, "KRT\\NOTICE\\Warning.png", "Warning Notice", 1024, 512);
  w.Row(2, "KRT\\Logo\\ZELLogo256.png", "WQS Title Logo", 256, 256);
  w.Row(3, "Textures\\Title\\TQTitle.png", "Korvasel Title Logo", 1024, 512);
  const char* controllers[5][2] = {{"RawInputKeyboard", "HID Keyboard"},
                                   {"RawInputMouse", "HID Mouse"},
                                   {"XInputXbox360", "HID XInput Xbox 360 Controller"},
                                   {"XInputGeneric", "HID XInput Controller"},
                                   {"DirectInputGeneric", "HID DirectInput Controller"}};
  for (int i = 0; i < 5; ++i) {
    w.Row(4 + i, std::string("Textures\\Controller\\") + controllers[i][0] + ".png", controllers[i][1], 128, 128);
  }
  const char* flares[4][2] = {{"LensFlareA", "Lens Flare A (Burst)"},
                              {"LensFlareB", "Lens Flare B (Tyndall)"},
                              {"LensFlareC", "Lens Flare C (Circle)"},
                              {"LensFlareU", "Lens Flare U (Unionized)"}};
  for (int i = 0; i < 4; ++i) {
    w.Row(11 + i, std::string("Textures\\LFX\\") + flares[i][0] + ".png", flares[i][1], 256, 256);
  }
  w.Row(15, "Textures\\Sparkle\\TQSparkle.png", "Sparkle (2x60 All Patterns)", 1024, 512);
  w.Row(16, "KRT\\UIAC\\UIAC_WinStar.png", "Win Star", 64, 64);
  w.Row(17, "KRT\\UIAC\\UIAC_WinStarEmpty.png", "Win Star Empty", 64, 64);
  w.Row(18, "KRT\\UIAC\\UIAC_ChallengerBar.png", "Challenger Bar", 8, 256);
  w.Row(19, "KRT\\UIAC\\UIAC_ChallengerText.png", "Challenger Text", 1024, 1024);
  w.Row(20, "KRT\\UIAC\\UIAC_CenterSpeaker.png", "Center Speaker", 256, 512);
  w.Row(21, "KRT\\UIAC\\UIAC_RockTheBeat.png", "Rock the Beat! Logo", 512, 256);
  w.Row(22, "KRT\\UIAC\\Quorelink\\base1024.png", "Kto Base0", 1024, 1024);
  w.Row(23, "KRT\\UIAC\\Quorelink\\base256.png", "Kto Base1", 256, 256);
  for (int d = 0; d <= 9; ++d) {
    w.Row(24 + d, "KRT\\UIAC\\Quorelink\\" + std::to_string(d) + ".png", "Kto " + std::to_string(d), 32, 32);
  }
  w.Names(36, "Textures\\MusicNotes", "TQAC01EFXMusicNote",
          {"2M", "2R", "4M", "4R", "8M", "8R", "16M", "16R", "32M", "32R", "ClefF", "ClefG", "Flat", "Sharp",
           "SymbolP1", "SymbolP2"},
          "Music Note ", 128, 128);  // the staves centre their notes as 128×128
}

// Ten rows (five colours, 1P then 2P) of one jewel kind; both players name the same files.
void JewelRun(RowWriter& w, int first, const std::string& kind, const std::string& suffix, const std::string& label,
              int size) {
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 5; ++c) {
      w.Row(first + side * 5 + c, "KRT\\UIAC\\Beaton\\UIPZL_" + kind + "_" + kJewelFiles[c] + suffix + ".png",
            label + " " + kJewelLetters[c] + " " + std::to_string(side + 1) + "P", size, size);
    }
  }
}

void Jewels(RowWriter& w) {
  JewelRun(w, 54, "Connected", "", "Jewel", 64);
  JewelRun(w, 64, "Beattime", "", "Jewel Beat Timing", 64);
  JewelRun(w, 74, "Korvasel", "", "Jewel Korvasel", 64);
  int id = 84;
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 5; ++c) {
      for (int frame = 0; frame < 4; ++frame) {
        w.Row(id++, "KRT\\UIAC\\Beaton\\UIPZL_Isolated_" + std::string(kJewelFiles[c]) + Num(frame, 2) + ".png",
              "Jewel Isolated " + std::string(kJewelLetters[c]) + " " + Num(frame, 2) + " " + std::to_string(side + 1) +
                  "P",
              64, 64);
      }
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 5; ++c) {
      for (int variant : {10, 20, 30, 31, 32}) {
        w.Row(id++, "KRT\\UIAC\\Beaton\\UIPZL_Isolated_" + std::string(kJewelFiles[c]) + Num(variant, 2) + ".png",
              "Jewel Isolated " + std::string(kJewelLetters[c]) + " " + Num(variant, 2) + " " +
                  std::to_string(side + 1) + "P",
              64, 64);
      }
    }
  }
  JewelRun(w, 174, "Explosed", "", "Jewel Exploded", 64);
  w.Row(184, "KRT\\UIAC\\Beaton\\UIPZL_BestTiming.png", "Best Timing Effect", 128, 128);
  w.Row(185, "KRT\\UIAC\\Beaton\\UIPZL_Exploding.png", "Exploding Effect", 128, 128);
  JewelRun(w, 186, "Obstacle", "", "Obstacle", 64);
  JewelRun(w, 196, "ObstacleS", "", "Obstacle Small", 64);
  for (int side = 0; side < 2; ++side) {
    for (int frame = 0; frame < 2; ++frame) {
      w.Row(206 + side * 2 + frame, "KRT\\UIAC\\Beaton\\UIPZL_Jammer_" + Num(frame, 2) + ".png",
            "Obstacle Colourless " + Num(frame, 2) + " " + std::to_string(side + 1) + "P", 64, 64);
    }
  }
  const char* hollow = "ABCDE";
  for (int side = 0; side < 2; ++side) {
    for (int j = 0; j < 5; ++j) {
      w.Row(210 + side * 5 + j,
            "Textures\\Jewels\\TQAC01HRJ" + std::to_string(j) + "P" + std::to_string(side + 1) + ".png",
            std::string("Hollow Jewel ") + hollow[j] + " " + std::to_string(side + 1) + "P", 128, 128);
    }
  }
  JewelRun(w, 499, "Dachi", "", "Jewel Dachi", 64);
  JewelRun(w, 511, "OnDeck", "", "Jewel On Deck", 64);
}

// Sizes of the play scene's pieces as the scene places them: the board box is 285×482
// with 48-pixel cells, the gap between the boards 245 pixels.
void PlaySceneSizes(RowWriter& w) {
  // The board frames hug the box they are centred on.
  for (int id = 230; id <= 233; ++id) w.Size(id, 320, 512);
  // A queued piece's back is drawn at 0.025 times its box: 40×40 fills the box.
  w.Size(236, 40, 40);
  w.Size(237, 40, 40);
  // The ready count: the shade's two mirrored halves meet in the middle; the numbers
  // swell to 1.4 times between the boards; the start caption is one line; the bars lie
  // across the boards beside the number.
  w.Size(242, 512, 512);
  w.Size(243, 512, 128);
  for (int id = 244; id <= 246; ++id) w.Size(id, 128, 128);
  w.Size(247, 256, 32);
  // The obstacle meter's markers are spaced 14, 20 and 28 pixels apart above the board;
  // the full bar and the signal flash are centred 161 pixels along it.
  w.Size(269, 16, 16);
  w.Size(270, 16, 32);
  w.Size(271, 32, 32);
  w.Size(272, 256, 32);
  w.Size(226, 256, 32);
  w.Size(227, 256, 32);
  // The beat power meter stands upright in the gap beside the board, 400 pixels of
  // swing; its bar and the pressed mark are thin across it.
  for (int id : {285, 287, 288}) w.Size(id, 32, 512);
  w.Size(289, 32, 8);
  w.Size(290, 32, 8);
  // The staff the side staves show after play, a 256×1024 strip.
  w.Size(352, 256, 1024);
  // The danger mark sits inside one cell (the top-out mark swoops in from 32 times).
  w.Size(304, 32, 32);
}

void PlayScene(RowWriter& w) {
  w.Names(222, "KRT\\UIAC\\NextJammer", "UIAC_NextJammer", {"1", "3", "4", "5"}, "Next Obstacle ", 64, 64);
  w.Names(226, "KRT\\UIAC\\JammerMeter", "UIAC_JammerSignal", {"1P", "2P"}, "Obstacle Signal ", 32, 256);
  w.Names(230, "KRT\\UIAC\\PlayField", "UIAC_Frame",
          {"Normal1P", "Normal2P", "Danger1P", "Danger2P", "OnDeck1P", "OnDeck2P", "NextPop1P", "NextPop2P"},
          "Play Field Frame ", 512, 1024);
  w.Names(238, "Textures\\CommonGame\\Frame", "StateIcon", {"A", "B"}, "State Icon ", 64, 64);
  w.Names(242, "KRT\\UIAC", "UIAC_Count", {"Circle", "Start", "1", "2", "3", "Bar"}, "Count ", 256, 256);
  w.Names(250, "Textures\\CommonGame\\Icon", "Icon", {"Attack", "Danger", "Warning"}, "Icon ", 128, 128);
  w.Names(255, "Textures\\CommonGame\\EFX", "EFX", {"LightBall", "Missile", "PulseWave", "ShieldSphere", "Star"},
          "Effect ", 128, 128);
  w.Row(262, "Textures\\CommonGame\\Etc\\Eclipse.png", "Eclipse", 256, 256);
  w.Names(263, "KRT\\UIAC", "UIAC_Caption", {"TIME", "SCORE", "LV", "LVUP"}, "Caption ", 128, 32);
  w.Names(269, "KRT\\UIAC\\JammerMeter", "UIAC_JammerMeter", {"A", "B", "C", "Full"}, "Obstacle Meter ", 64, 256);
  w.Row(275, "Textures\\BeatGaugeType01\\BeatGauge.png", "Beat Gauge Type 01", 256, 64);
  w.Names(278, "Textures\\BeatGaugeType02", "BeatGauge", {"Base", "Bar", "Cursor", "Mark", "Frame"},
          "Beat Gauge Type 02 ", 256, 64);
  w.Names(285, "KRT\\UIAC\\BeatPowMeter", "UIAC_BeatPow",
          {"Frame", "PermitArea", "Empty", "Bar", "BarTop", "History", "BEST", "GOOD", "BAD"}, "Beat Power ", 256, 64);
  w.Names(296, "KRT\\UIAC", "UIAC_Energy", {"Bonus1P", "Bonus2P", "Normal1P", "Normal2P"}, "Energy ", 256, 64);
  w.Names(302, "KRT\\UIAC\\TimeArrow", "UIAC_TimeArrow", {"Base1P", "Base2P", "BAD", "GOOD"}, "Time Arrow ", 128, 64);
  w.Names(308, "KRT\\EFF", "EFF_",
          {"BulletA",      "BulletB",      "BulletC",        "BulletD",      "BulletE",      "BulletTrail",
           "Charge",       "Damage00",     "Damage01",       "Damage02",     "Damage03",     "EmotionA",
           "EmotionB",     "EmotionC",     "HitCounterBack", "ChargeAura",   "DamageAura00", "DamageAura01",
           "DamageAura02", "DamageAura03", "DamageAura04",   "DamageAura05", "DamageAura06", "DamageAura07",
           "DamageAura08", "DamageAura09"},
          "Battle Effect ", 128, 128);
  w.Names(336, "KRT\\UIAC\\BeatRoad", "UIAC_BeatRoad",
          {"Success", "MetronomeBase", "MetronomeNeedle", "MetronomeWeight", "MetronomeLamp", "Note01", "Note02",
           "Note03",  "Note04",        "Note05",          "Note06",          "Note07",        "Note08", "Note09",
           "Note10",  "StaffBack",     "Guide1",          "Guide2",          "Guide3",        "Guide4"},
          "Beat Road ", 128, 128);
  w.Row(356, "KRT\\UIAC\\UIAC_BeatRoadFrame.png", "Beat Road Background Frame", 32, 64);
  w.Names(359, "KRT\\UIAC\\TensionGauge", "UIAC_Tension", {"Energy", "Frame1P", "Frame2P", "BlackBack"},
          "Tension Gauge ", 256, 64);
  // The lesson's praise burst, one frame a row (128×128, drawn at 1.5 times).
  for (int i = 0; i <= 60; ++i) {
    w.Row(365 + i, "Textures\\DESTEX\\" + Num(i, 2) + ".png", "Destex Texture No." + Num(i, 2) + " of 60", 128, 128);
  }
  for (int i = 0; i < 24; ++i) {
    w.Row(428 + i, "KRT\\UIAC\\Beaton\\UIPZLEFF_Aura" + Num(i, 2) + ".png", "Erase Aura " + Num(i, 2), 128, 128);
  }
  for (int i = 0; i < 30; ++i) {
    w.Row(454 + i, "KRT\\UIAC\\Beaton\\UIPZLEFF_Del" + Num(i, 2) + ".png", "Erase Smoke " + Num(i, 2), 128, 128);
  }
  w.Row(486, "KRT\\UIAC\\HowToPlay\\HowToPlay.png", "How To Play", 1024, 1024);
  w.Names(489, "KRT\\UIAC\\Title", "UIAC_Title", {"BackA", "BackB", "FrontA", "FrontB", "Vista", "Back2", "Back3"},
          "Title ", 1024, 1024);
  w.Row(496, "KRT\\UIAC\\Title\\TITLELOGO.png", "Title Logo", 1024, 512);
  PlaySceneSizes(w);
  // The title's right-hand back and front pieces sit at x 1152 beside 1024-wide left
  // pieces (the picture's last 256 columns); the top and bottom bars are one short
  // piece stretched twenty times across the picture at y 16 and 704.
  w.Size(490, 256, 1024);
  w.Size(492, 256, 1024);
  w.Size(493, 64, 32);
}

// A character's 26 layer images: 8 head poses, then body, legs and a fourth layer with
// six poses each. The layers stack in one 128×128 square: the portrait centres each by
// that size.
struct CharacterSpec {
  std::string code, label;
  const char* fourthFolder;  // null: the character has no fourth layer
  const char* fourthPart;
};

CharacterSpec Character(int k) {
  if (k < 3) return {"P0" + std::to_string(k + 1), std::string("CHARA ") + char('A' + k), "HEAD\\HAIR", "Head"};
  if (k < 13) {
    const int n = k - 2;
    CharacterSpec spec{"E" + Num(n, 2), "ENEMY " + Num(n, 2), "HEAD\\HAIR", "Head"};
    if (n == 5) spec = {spec.code, spec.label, "WEAPON", "Body"};
    if (n == 10) spec = {spec.code, spec.label, "FIGURE", "Body"};
    return spec;
  }
  const int n = k - 12;
  return {"X" + Num(n, 2), "EXTRA " + Num(n, 2), "HEAD\\HAIR", "Head"};
}

void Characters(RowWriter& w) {
  static const char* const kHeadPoses[8] = {"Normal", "Laugh", "Sad", "Charge", "Attack", "Damage", "Win", "Lose"};
  static const char* const kPoses[6] = {"Normal", "Charge", "Attack", "Damage", "Win", "Lose"};
  for (int k = 0; k < kCharacterCount; ++k) {
    CharacterSpec spec = Character(k);
    if (k == 0) spec.fourthFolder = nullptr;  // the first player character wears no extra layer
    const std::string dir = "KRT\\CHAR\\" + spec.code + "Sepparate\\";
    const std::string stem = "TQACCHR" + spec.code;
    int id = kFirstCharacterImage + kImagesPerCharacter * k;
    for (const char* pose : kHeadPoses) {
      w.Row(id++, dir + "HEAD\\" + stem + "Head" + pose + ".png", spec.label + " Head " + pose, 128, 128);
    }
    for (const char* pose : kPoses) {
      w.Row(id++, dir + "BODY\\" + stem + "Body" + pose + ".png", spec.label + " Body " + pose, 128, 128);
    }
    for (const char* pose : kPoses) {
      w.Row(id++, dir + "LEGS\\" + stem + "Foot" + pose + ".png", spec.label + " Legs " + pose, 128, 128);
    }
    for (const char* pose : kPoses) {
      if (spec.fourthFolder) {
        w.Row(id++, dir + spec.fourthFolder + "\\" + stem + spec.fourthPart + pose + "Back.png",
              spec.label + " Layer4 " + pose, 128, 128);
      } else {
        w.Row(id++, "KRT\\CHAR\\TQACCHRDAMMY.png", spec.label + " Layer4 " + pose + " (none)", 128, 128);
      }
    }
  }
}

void QuarterSizes(RowWriter& w, int first) {
  w.Size(first, 1024, 512);
  w.Size(first + 1, 256, 512);
  w.Size(first + 2, 1024, 256);
  w.Size(first + 3, 256, 256);
}

void Screens(RowWriter& w) {
  w.Row(1435, "KRT\\UIAC\\Transition\\UIAC_DescriptionBase.png", "Description Base", 1024, 256);
  w.Names(1438, "KRT\\UIAC\\VSTransi", "UIAC_VSTransi", {"BackA", "BackB", "BackC", "BackD", "Base"}, "VS Transition ",
          1024, 1024);
  w.Names(1443, "KRT\\UIAC", "UIAC_Cleared", {"Easy", "Normal", "Hard"}, "Cleared Certificate ", 512, 256);
  for (int i = 0; i < 24; ++i) {
    w.Row(1448 + i, "KRT\\UIAC\\CutIn\\UIAC_CutIn" + Num(i, 2) + ".png", "Move Cut-in " + Num(i, 2), 1024, 256);
  }
  w.Row(1472, "KRT\\UIAC\\MoveGauge\\UIAC_MoveGauge.png", "Move Gauge", 256, 64);
  for (int i = 0; i < 4; ++i) {
    w.Row(1473 + i, "KRT\\UIAC\\BeatStar\\UIAC_BeatStar" + Num(i, 2) + ".png", "Beat Star " + Num(i, 2), 64, 64);
  }
  w.Row(1477, "KRT\\UIAC\\BeatRoad\\UIAC_BeatRoadBack2.png", "Beat Road Background 2", 1024, 256);
  w.Names(1480, "KRT\\UIAC\\CharaSelect", "UIAC_CharaSelect",
          {"BackA", "BackB", "BackC", "BackD", "Arrow", "Frame", "Explain", "Loop", "Header"}, "Character Select ",
          1024, 1024);
  w.Names(1491, "KRT\\UIAC\\BattleSelect", "UIAC_BattleSelect",
          {"BackA", "BackB", "BackC", "BackD", "Base", "Frame", "Explain1", "Explain2", "Explain3", "Header1",
           "Header2", "ArrowLeft", "ArrowRight"},
          "Battle Select ", 1024, 512);
  w.Names(1506, "KRT\\UIAC\\HighScore", "UIAC_HighScore", {"CaptionA", "CaptionB", "CaptionC", "CaptionD"},
          "Score Attack ", 512, 128);
  static const char* const kSkins[kSkinCount] = {"Town",   "Grass", "Desert", "Forest", "Cave",
                                                 "Marine", "Ice",   "Starry", "Inner",  "Tower"};
  for (int s = 0; s < kSkinCount; ++s) {
    const std::string skin = kSkins[s];
    const int first = kFirstSkinImage + kImagesPerSkin * s;
    w.Row(first, "KRT\\BG\\Skin" + skin + ".png", "[Skin" + skin + "] BG", 1024, 1024);
    for (int layer = 1; layer <= 4; ++layer) {
      w.Row(first + layer, "KRT\\BG\\" + skin + "\\Skin" + skin + "_" + std::to_string(layer) + ".png",
            "[Skin" + skin + "] BG " + std::to_string(layer) + "/4", 1024, 512);
    }
  }
  w.Names(1564, "KRT\\UIAC\\Transition", "UIAC_Transition", {"BackA", "BackB", "BackC", "BackD"}, "Transition ", 1024,
          1024);
  w.Names(1570, "KRT\\UIAC\\Thankyou", "UIAC_Thankyou", {"BackA", "BackB", "BackC", "BackD"}, "Thank You ", 1024, 1024);
  w.Names(1576, "KRT\\UIAC\\ModeSelect", "UIAC_ModeSelect",
          {"BackA", "BackB", "BackC", "BackD", "CountFont", "Base1", "Base2", "Spotlight", "Header1", "Header2",
           "Info1", "Info2", "Explain1", "Explain2"},
          "Mode Select ", 1024, 512);
  // The explain bar lies on the title's 50-pixel black band.
  w.Row(1590, "KRT\\UIAC\\UIAC_ModeSelectInfo.png", "Mode Select Info Plate", 512, 32);
  w.Names(1591, "KRT\\UIAC\\ModeSelect", "UIAC_ModeSelect", {"Frame1", "Frame2", "Frame3", "Frame4"}, "Mode Select ",
          512, 256);
  w.Names(1597, "KRT\\UIAC\\EnvSelect", "UIAC_EnvSelect",
          {"BackA", "BackB", "BackC", "BackD", "Base", "Frame", "Header"}, "Environment Select ", 1024, 512);
  w.Names(1606, "KRT\\UIAC\\Continue", "UIAC_Continue", {"BackA", "BackB", "BackC", "BackD", "Font", "Text"},
          "Continue ", 0, 0);
  // The lesson's panel, then its controls: the arrow, the lever centred, left and right,
  // the three buttons up, then the three pressed (the panel picks button i as 1619 + i
  // or 1622 + i).
  w.Row(1614, "KRT\\UIAC\\UIAC_TutorialBase.png", "Tutorial Base", 256, 128);
  w.Names(1615, "KRT\\UIAC", "UIAC_Tutorial",
          {"Arrow", "LeverCenter", "LeverLeft", "LeverRight", "ButtonAOpen", "ButtonBOpen", "ButtonCOpen",
           "ButtonAPressed", "ButtonBPressed", "ButtonCPressed"},
          "Tutorial ", 64, 64);
  w.Names(1627, "KRT\\UIAC\\Result", "UIAC_Result",
          {"BeforeA", "BeforeB", "BeforeC", "BeforeD", "AfterA", "AfterB", "AfterC", "AfterD", "Bonus1", "Bonus2",
           "Bonus3", "Footer", "Header", "ScoreWindow"},
          "Result ", 1024, 512);
  // The two backgrounds are each a 1280×768 picture in four quarters (the screens centre
  // them at 512 and 1152 across, 256 and 640 down); the bonus plates carry one line of
  // text 400 pixels wide, the header one title.
  for (int first : {1627, 1631}) {
    w.Size(first + 1, 256, 512);
    w.Size(first + 2, 1024, 256);
    w.Size(first + 3, 256, 256);
  }
  for (int id : {1635, 1636, 1637}) w.Size(id, 512, 64);
  w.Size(1639, 512, 128);
  w.Names(1643, "KRT\\UIAC\\Ranking", "UIAC_Ranking",
          {"BackA", "BackB", "BackC", "BackD", "Header", "BaseEnd", "BaseBody"}, "Ranking ", 1024, 512);
  w.Names(1652, "KRT\\UIAC\\NameEntry", "UIAC_NameEntry", {"Header", "Area", "Base"}, "Name Entry ", 1024, 256);
  w.Names(1657, "KRT\\UIAC\\Clear", "UIAC_Clear",
          {"Window",  "LogoA",   "LogoB",   "Message",   "Sunburst",  "BeamLight",    "Chara01",     "Chara02",
           "Chara03", "Chara04", "Chara05", "Chara06",   "Chara07",   "Chara08",      "Chara09",     "Chara10",
           "Chara11", "Chara12", "Chara13", "HardLogoA", "HardLogoB", "HardMessageA", "HardMessageB"},
          "Ending ", 1024, 512);
  w.Names(1682, "KRT\\UIAC\\Network", "UIAC_Network", {"OfflineSmall", "OfflineBig", "OnlineSmall", "OnlineBig"},
          "Network ", 64, 64);
  // Backgrounds in four quarters centred at (512, 256), (1152, 256), (512, 640) and
  // (1152, 640): one 1280×768 picture.
  for (int first : {1438, 1480, 1491, 1564, 1570, 1643}) QuarterSizes(w, first);
  for (int s = 0; s < kSkinCount; ++s) {
    QuarterSizes(w, kFirstSkinImage + kImagesPerSkin * s + 1);
    w.Size(kFirstSkinImage + kImagesPerSkin * s, 1024, 256);  // the top piece, centred 83.5 down
  }
  // The side staves are drawn as 256×1024 strips down the picture's edges.
  w.Size(1581, 256, 1024);
  // The select's edge strip is tiled in 64-pixel steps; the song pointer and its flash
  // stand above a side's panel; the mode select's base plate and spotlight.
  w.Size(1487, 64, 64);
  w.Size(1502, 64, 64);
  w.Size(1503, 64, 64);
  w.Size(1582, 512, 128);
  w.Size(1584, 512, 512);
  // The character panels stand 256 apart with their band from 105 beside the centre and
  // their arrows 128 above and below; the song panels stand 144 apart with three lines
  // 32 apart from 220 left of the centre, the chooser's frame round the middle one; the
  // headers slide in from the left until their left edge meets the picture's; the mode
  // select's bubble holds two lines fitted to 470.
  w.Size(1484, 64, 64);
  w.Size(1485, 256, 256);
  w.Size(1495, 512, 128);
  w.Size(1496, 512, 128);
  for (int id : {1488, 1501, 1585}) w.Size(id, 1024, 128);
  w.Size(1594, 512, 128);
  // A ranking row's plate, rows 140 apart at 0.9 times, its texts out to 1062 along it;
  // the body piece repeats it to the picture's edge.
  w.Size(1648, 1024, 128);
  w.Size(1649, 64, 128);
  // The ending's sunburst: six rays turned about its centre at scale (1.5, 4). The clear
  // logos are two halves meeting at the picture's middle; the message plate carries
  // three lines 60 apart from 235 left of its centre; the beams swing about their foot
  // at the picture's sides; thirteen dancers stand in a crowd some 100 to 250 apart.
  w.Size(1661, 128, 256);
  for (int id : {1658, 1659, 1676, 1677}) w.Size(id, 512, 256);
  w.Size(1657, 512, 256);
  w.Size(1662, 256, 1024);
  for (int id = 1663; id <= 1675; ++id) w.Size(id, 256, 256);
  // These name a file but carry no size.
  for (int id : {1577, 1578, 1579, 1580, 1599, 1600}) w.Size(id, 0, 0);
}

}  // namespace

void BuildImageRows(ImageRecord* rows) {
  RowWriter w(rows);
  StartupAndEffects(w);
  Jewels(w);
  PlayScene(w);
  Characters(w);
  Screens(w);
}
