// The frame harness: the real program, in-process, for as many frames as a test or a
// benchmark steps. It boots through the program's own entry steps (StartProgram: the
// callbacks, the boot with an injected random seed, the platform build against a JVS
// board), gives the frame callbacks a device of its choice, and then runs whole
// frames (OnFrameMove, OnFrameRender, present) on a fixed clock (1/60 s unless the
// options say otherwise). The game sees
// the board through its real path: the JVS host, the board, the pads, the key
// controllers and the logical buttons.
//
// How a test drives it:
//
//   harness::Options options;             // null device, in-process board, seed 1
//   harness::FrameHarness h;
//   ASSERT_TRUE(h.Boot(options)) << h.Error();
//   h.Tap(0, harness::Switch::Start, 300);   // player 1's Start, down in frame 300 only
//   h.Hold(1, harness::Switch::Push1, 310, 20);  // player 2's Button 1, frames 310..329
//   h.InsertCoins(0, 2, 305);             // two coins in player 1's slot at frame 305
//   h.RunFrames(400);                     // frames 0..399
//   h.RunUntil([] { return g_GamePhase == 5; }, 600);
//
// A switch scripted for frame F is seen by frame F's update: g_SideButtons shows its
// press edge in frame F (the harness writes the board's state two frames ahead, which
// is the board's own latency: the switches a frame reads were exchanged on the bus
// after the frame before the last, and every frame waits, bounded, for its bus cycle
// to finish). Coins count in the credit task of frame F (they go in a frame earlier
// still: a changed count is believed once the next cycle's count bears it out). So a
// switch must be scripted at least two frames ahead of Frame(), a coin three; before
// Boot, any frame from 0 on.
//
// What it records, per frame (Trace()): the frame number, g_GamePhase, g_PlayState,
// the step word of every watched screen (the harness watches the title's sub-state;
// WatchStep adds more) and the cues started (effects, music, music stops). With
// recordDraws, the draw log of every frame (Draws(frame)) holds each sprite with its
// image id (the image-table row whose texture it drew, -1 for none or a font), each
// text with its string, font and anchor, and each filled rectangle with its colour,
// whatever the device; FindImage and FindText
// search it. TraceText() and DrawLogText() print both as text, so two runs compare
// as strings.
//
// Devices: Null (draws nothing; images are only their PNG header's size, so a boot
// costs milliseconds, and it makes no render targets, so nothing can be captured),
// Recording (as Null, but it makes render targets and captures, and counts the quads
// of each frame: LastFrameQuads), Headless (our software renderer: real pixels, real
// PNG decoding, seconds per boot).
// Boards: Loopback (the simulated chain of tools/jvs_sim in-process on a serial
// loopback: exact and fast), SimProcess (the jvs_sim program on a pseudo-terminal, as
// the cabinet of the demo), None (no board: the game boots to the error screen).
//
// Between frames a test may set the game's state directly (g_GamePhase, g_PlayState,
// g_GameMode, the coin and credit state's words, ...); what the platform build hands
// the game and the cabinet (game/game_links.h,
// cabinet/cabinet_links.h: SetGameLinks over a copy of GetGameLinks, for the
// launcher's status word; SetCabinetLinks likewise, to watch the live task's notices)
// stands until the program shuts down. Boot puts them all back to their start.
//
// One harness at a time per process (the program is made of singletons); the harness
// resets them before its boot and shuts the program down in its destructor. It runs in
// the placeholder resource set as working directory and a fresh data root of its own.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/random.h"
#include "engine/sound.h"

namespace plat::gfx {
class Device;
class Texture;
}  // namespace plat::gfx

namespace harness {

namespace detail {
class Board;
class Recorder;
}  // namespace detail

// Headless: the software renderer into memory. OpenGlOffscreen (benchmarks, and the
// second renderer tests compare ours with): SDL's opengl renderer on a hidden window
// of the offscreen video driver, kept even on a CPU rasteriser, which needs
// SDL_VIDEODRIVER=offscreen set before the boot and EGL; the boot fails without them.
enum class DeviceKind { Null, Recording, Headless, OpenGlOffscreen };
enum class BoardKind { Loopback, SimProcess, None };

// The board's switches as the JVS node reports them for a player; Test and the tilts
// sit on the unit's system byte, shared by both players.
enum class Switch : uint8_t {
  Start,
  Service,
  Up,
  Down,
  Left,
  Right,
  Push1,
  Push2,
  Push3,
  Push4,
  Push5,
  Push6,
  Push7,
  Push8,
  Test,
  Tilt1,
  Tilt2,
  Tilt3,
};

struct Options {
  DeviceKind device = DeviceKind::Null;
  BoardKind board = BoardKind::Loopback;
  uint32_t seed = 1;                 // the game generator's seed (MT19937)
  double frameSeconds = 1.0 / 60.0;  // the fixed frame time
  uint8_t boardConfig = 0x01;        // the board controller's byte; bit 0 clear: 640×480
  int coinSlots = 2;                 // of each I/O node (2: a coin slot per player)
  int ioUnits = 1;                   // Loopback: I/O nodes on the chain (1 or 2)
  bool boardRefusesValue = false;    // Loopback: the board controller refuses the value
                                     // the start-up sends (its answers fail from then on)
  bool recordDraws = true;
  bool recordTrace = true;          // false: no per-frame record (Trace() stays empty), so
                                    // a benchmark counting allocations sees only the game's
  std::string simBinary;            // SimProcess: the jvs_sim program
  std::filesystem::path resources;  // default: the build's placeholder resource set
  // Runs with the fresh data root in place (QUILLON_ROOT set), just before the program
  // starts: lays out the files a cabinet had before this run.
  std::function<void()> beforeStart;
};

struct Cue {
  CueEvent event;
  int32_t n;
  bool operator==(const Cue&) const = default;
};

struct FrameRecord {
  int frame = 0;
  int32_t phase = 0;
  int32_t playState = 0;
  std::vector<std::pair<std::string, int32_t>> steps;  // watched screens, in watch order
  std::vector<Cue> cues;
};

struct DrawEntry {
  enum class Kind : uint8_t { Sprite, Text, Fill };
  Kind kind = Kind::Sprite;
  int image = -1;       // sprites: the image-table row, -1 for none
  std::u16string text;  // texts
  int font = -1;
  int anchor = -1;
  Vec2 position;
  Vec2 scale;
  Vec2 size;  // sprites: the size used for centring; fills: the size
              // (position is then the top left corner)
  float angle = 0.0f;
  uint32_t color = 0;
  bool additive = false;
  uint32_t alpha() const { return color >> 24; }
};

// An untextured quad the recording device drew, read back as the line segment that
// makes it: the middle of each end, the colour and the width.
struct LineDraw {
  Vec2 from, to;
  uint32_t color = 0;
  float width = 0.0f;
};

class FrameHarness {
 public:
  FrameHarness();
  ~FrameHarness();  // shuts the program down
  FrameHarness(const FrameHarness&) = delete;
  FrameHarness& operator=(const FrameHarness&) = delete;

  // Boots the program; false with a reason in Error() when the board or device could
  // not be set up (the program's own failures, such as no board, are not failures).
  bool Boot(const Options& options);
  const std::string& Error() const { return error_; }

  // ----- the script (frames count from 0, players are 0 and 1) -----
  void Hold(int player, Switch sw, int firstFrame, int frames);
  void Tap(int player, Switch sw, int frame) { Hold(player, sw, frame, 1); }
  void InsertCoins(int player, int count, int frame);
  // SimProcess: a line of the simulator's control protocol (tools/jvs_sim/sim_client.h)
  // sent now, and its answer; a query's number (-1 when it failed). Other boards: "".
  std::string SimCommand(const std::string& line);
  long SimQuery(const std::string& what);

  // ----- frames -----
  void RunFrames(int count);
  // Runs frames until the condition holds after a frame, at most `limit` frames; true
  // when it held.
  bool RunUntil(const std::function<bool()>& condition, int limit);
  int Frame() const { return frame_; }  // the next frame to run

  // ----- what was recorded -----
  void WatchStep(const std::string& name, const int32_t* step);
  const std::vector<FrameRecord>& Trace() const { return trace_; }
  const FrameRecord& At(int frame) const { return trace_.at(static_cast<size_t>(frame)); }
  // The first frame whose record satisfies the condition, or -1.
  int FirstFrame(const std::function<bool(const FrameRecord&)>& condition) const;
  const std::vector<DrawEntry>& Draws(int frame) const;
  const DrawEntry* FindImage(int frame, int image) const;
  // The first text drawn with that string (and font, anchor and colour, where given:
  // -1 and 0 take any; a shadowed text is drawn twice, its shadow first).
  const DrawEntry* FindText(int frame, std::u16string_view text, int font = -1, int anchor = -1,
                            uint32_t color = 0) const;
  std::string TraceText() const;
  std::string DrawLogText() const;

  plat::gfx::Device& Device() { return *device_; }
  // The recording device's quads drawn in the last frame (Recording only).
  int LastFrameQuads() const;
  // Its untextured quads of the last frame (lines and filled rectangles), in drawing
  // order (Recording only).
  std::vector<LineDraw> LastFrameLines() const;

 private:
  void ResetProcessState();
  bool StartBoard();
  bool MakeDevice();
  void ApplyBoardState(int frame);
  uint8_t HeldBits(int player, int frame, bool system) const;
  void RecordFrame();

  Options options_;
  std::string error_;
  bool booted_ = false;
  int frame_ = 0;
  std::unique_ptr<detail::Board> board_;
  std::unique_ptr<detail::Recorder> recorder_;
  std::unique_ptr<plat::gfx::Device> device_;
  void* window_ = nullptr;  // OpenGlOffscreen's SDL window
  std::filesystem::path root_;
  std::filesystem::path previousDir_;
  std::string previousRoot_, previousPort_;
  bool hadRoot_ = false, hadPort_ = false;

  struct HoldSpan {
    int player;
    Switch sw;
    int first, last;  // inclusive
  };
  std::vector<HoldSpan> holds_;
  std::map<int, int> coins_[2];  // frame → coins inserted in the player's slot, until they go in
  std::vector<std::pair<std::string, const int32_t*>> watched_;
  std::vector<FrameRecord> trace_;
  std::vector<std::vector<DrawEntry>> draws_;
};

// The image-table row whose texture this is, or -1.
int ImageIdOfTexture(const plat::gfx::Texture* texture);

}  // namespace harness
