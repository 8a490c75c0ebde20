// The frame harness; see frame_harness.h.
//
// Index:
//   boards: the simulated chain on a loopback, the simulator process
//   the recording device
//   recorder: draws and cues of the running frame
//   boot and shutdown
//   script and frames
//   what was recorded
#include "tests/support/frame_harness.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cabinet/cabinet_io.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/jvs_host.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/program/boot.h"
#include "engine/draw_listener.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/program/system_manager.h"
#include "game/name_entry.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "game/select_lists.h"
#include "game/stage_results.h"
#include "game/title_scene.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"
#include "netclient/result_upload.h"
#include "platform/framework/app_time.h"
#include "platform/framework/framework.h"
#include "platform/gfx/gfx.h"
#include "platform/win/serial/serial.h"
#include "platform/win/time.h"
#include "tools/jvs_sim/sim_chain.h"
#include "tools/jvs_sim/sim_client.h"

#ifndef QUILLON_PLACEHOLDER_RESOURCES
#error "the build gives the placeholder resource set's folder"
#endif

namespace harness {

namespace {

// The switches a frame reads were exchanged on the bus two frames before.
constexpr int kBoardLatency = 2;
// A bus cycle on the loopback takes microseconds, on a pseudo-terminal milliseconds;
// this bound is only reached when the bus is stuck.
constexpr uint32_t kCycleBoundMs = 5000;
constexpr int kSwitchBytes = 5;  // the system byte and two bytes for each of two players

std::atomic<int> g_LoopbackSerial{0};

// Bit of a switch in the node's answer: the player's two bytes from bit 7 of the first
// (start, service, up, down, left, right, push 1 to 8), the system byte from bit 7
// (test, tilts).
struct SwitchBit {
  bool system;
  int byte;
  uint8_t mask;
};
SwitchBit BitOf(Switch sw) {
  const int index = static_cast<int>(sw);
  if (sw >= Switch::Test) return {true, 0, static_cast<uint8_t>(0x80 >> (index - static_cast<int>(Switch::Test)))};
  return {false, index / 8, static_cast<uint8_t>(0x80 >> (index % 8))};
}

}  // namespace

// =================================================================================
// Boards
// =================================================================================

namespace detail {

class Board {
 public:
  virtual ~Board() = default;
  // The serial setting the game opens as COM2.
  virtual std::string Setting() const = 0;
  // The node's whole switch answer and coins to add to its slots (1-based slot s at s-1).
  virtual bool Apply(const uint8_t (&switches)[kSwitchBytes], const int (&coins)[2]) = 0;
  // A command of the simulator's control protocol; "" where there is no simulator.
  virtual std::string Command(const std::string&) { return ""; }
};

}  // namespace detail

namespace {

// The simulated chain of the JVS simulator, in-process: every frame the host writes is
// answered at once, on the bus thread, before the write returns.
class LoopbackBoard final : public detail::Board {
 public:
  LoopbackBoard(uint8_t config, int coinSlots, int units, bool refuseValue)
      : chain_(std::vector<SimNodeSpec>(static_cast<size_t>(units), MakeSpec(coinSlots))), refuseValue_(refuseValue),
        name_("harness-jvs-" + std::to_string(g_LoopbackSerial.fetch_add(1))) {
    chain_.config = config;
    peer_ = plat::serial::CreateLoopback(name_);
    peer_->SetCts(chain_.Sense());
    peer_->SetOnHostWrite(&LoopbackBoard::OnHostWrite, this);
  }
  ~LoopbackBoard() override { peer_->SetOnHostWrite(nullptr, nullptr); }

  std::string Setting() const override { return "loop:" + name_; }

  bool Apply(const uint8_t (&switches)[kSwitchBytes], const int (&coins)[2]) override {
    std::lock_guard<std::mutex> guard(lock_);
    SimNode& node = chain_.nodes[0];
    std::copy(std::begin(switches), std::end(switches), node.switches);
    // A cabinet of two units has a unit per player: the second player's switches are
    // the second unit's first player.
    if (chain_.nodes.size() > 1) {
      const uint8_t second[kSwitchBytes] = {switches[0], switches[3], switches[4], 0, 0};
      std::copy(std::begin(second), std::end(second), chain_.nodes[1].switches);
    }
    for (int slot = 0; slot < 2; ++slot) {
      node.coins[slot] = static_cast<uint16_t>(std::min(0x3FFF, node.coins[slot] + coins[slot]));
    }
    return true;
  }

 private:
  static SimNodeSpec MakeSpec(int coinSlots) {
    SimNodeSpec spec;
    spec.coins = coinSlots;
    return spec;
  }

  static void OnHostWrite(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<LoopbackBoard*>(context);
    std::vector<SimOutput> replies;
    int sense = 1;
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      const int staged = self->chain_.stagedBoardValue;
      replies = self->chain_.Feed(data, length);
      // A board controller that refuses the value answers its frame with status 2 (and
      // so does every answer after it), which fails the host's cycle.
      if (self->refuseValue_ && self->chain_.stagedBoardValue != staged) {
        self->chain_.controller.status = 2;
        replies = self->chain_.Feed(data, length);
        self->chain_.stagedBoardValue = staged;
      }
      sense = self->chain_.Sense();
    }
    self->peer_->SetCts(sense);
    // No line faults are armed here, so every reply leaves at once.
    for (const SimOutput& reply : replies) {
      if (!reply.bytes.empty()) self->peer_->Write(reply.bytes.data(), static_cast<int>(reply.bytes.size()));
    }
  }

  std::mutex lock_;  // the chain: the bus thread feeds it, the harness sets its switches
  SimChain chain_;
  bool refuseValue_;
  std::string name_;
  std::shared_ptr<plat::serial::LoopbackPeer> peer_;
};

// The jvs_sim program on a pseudo-terminal, driven through its control socket.
class ProcessBoard final : public detail::Board {
 public:
  bool Start(const std::string& binary, const std::string& dir, uint8_t config, int coinSlots, std::string* error) {
    char configText[8];
    std::snprintf(configText, sizeof configText, "0x%02X", config);
    const std::string node = "coins=" + std::to_string(coinSlots);
    return sim_.Start(binary, dir, {"--config", configText, "--node", node}, error);
  }

  std::string Setting() const override { return sim_.Setting(); }

  bool Apply(const uint8_t (&switches)[kSwitchBytes], const int (&coins)[2]) override {
    if (!std::equal(std::begin(switches), std::end(switches), std::begin(sent_))) {
      std::string hex;
      for (uint8_t byte : switches) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
      }
      if (sim_.Command("switches 1 " + hex) != "ok") return false;
      std::copy(std::begin(switches), std::end(switches), sent_);
    }
    for (int slot = 0; slot < 2; ++slot) {
      if (coins[slot] == 0) continue;
      const std::string command = "coin 1 " + std::to_string(slot + 1) + " " + std::to_string(coins[slot]);
      if (sim_.Command(command) != "ok") return false;
    }
    return true;
  }

  std::string Command(const std::string& line) override { return sim_.Command(line); }

 private:
  JvsSimProcess sim_;
  uint8_t sent_[kSwitchBytes] = {};
};

// =================================================================================
// The recording device
// =================================================================================

// Keeps no pixels: images are their PNG header's size, render targets are sizes too.
// It counts what it is asked to draw and captures once a picture was composed.
class RecordingDevice final : public plat::gfx::Device {
 public:
  plat::gfx::Backend Kind() const override { return plat::gfx::Backend::Null; }
  int BackBufferWidth() const override { return plat::gfx::kPictureWidth; }
  int BackBufferHeight() const override { return plat::gfx::kPictureHeight; }
  std::unique_ptr<plat::gfx::Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    int w = 0, h = 0;
    if (!plat::gfx::ReadPngSize(png, &w, &h)) {
      if (error) *error = "not a PNG file";
      return nullptr;
    }
    return plat::gfx::CreateSizeOnlyTexture(w, h);
  }
  std::unique_ptr<plat::gfx::Texture> CreateTexture(int w, int h, const uint32_t*) override {
    return plat::gfx::CreateSizeOnlyTexture(w, h);
  }
  std::unique_ptr<plat::gfx::Texture> CreateRenderTarget(int w, int h) override {
    return plat::gfx::CreateSizeOnlyTexture(w, h);
  }
  bool SetRenderTarget(plat::gfx::Texture* target) override {
    target_ = target;
    return true;
  }
  void Clear(uint32_t) override {}
  void DrawQuads(plat::gfx::Texture* texture, plat::gfx::BlendMode, plat::gfx::Filter,
                 const plat::gfx::Vertex* vertices, int quadCount) override {
    quads_ += quadCount;
    if (texture != nullptr) return;
    // A line's quad: corners 0 and 2 flank its start, 1 and 3 its end.
    for (int q = 0; q < quadCount; ++q) {
      const plat::gfx::Vertex* v = vertices + 4 * q;
      const float dx = v[2].x - v[0].x, dy = v[2].y - v[0].y;
      LineDraw line;
      line.from = Vec2((v[0].x + v[2].x) / 2, (v[0].y + v[2].y) / 2);
      line.to = Vec2((v[1].x + v[3].x) / 2, (v[1].y + v[3].y) / 2);
      line.color = uint32_t{v[0].color.a} << 24 | uint32_t{v[0].color.r} << 16 | uint32_t{v[0].color.g} << 8 |
                   v[0].color.b;
      line.width = std::sqrt(dx * dx + dy * dy);
      lines_.push_back(line);
    }
  }
  void StretchRect(plat::gfx::Texture* source, const plat::gfx::IntRect&, plat::gfx::Filter) override {
    if (target_ == nullptr && source != nullptr) composed_ = true;
  }
  bool CapturePicture(plat::gfx::Texture* dest, plat::gfx::Filter) override {
    if (dest == nullptr || !composed_) return false;
    ++captures;
    return true;
  }
  bool SavePng(plat::gfx::Texture*, const std::filesystem::path&, std::string* error) override {
    if (error) *error = "the recording device keeps no pixels";
    return false;
  }
  void Present() override {
    lastFrameQuads = quads_;
    quads_ = 0;
    lastFrameLines = std::move(lines_);
    lines_.clear();
  }

  int lastFrameQuads = 0;
  std::vector<LineDraw> lastFrameLines;
  int captures = 0;

 private:
  plat::gfx::Texture* target_ = nullptr;
  bool composed_ = false;
  int quads_ = 0;
  std::vector<LineDraw> lines_;
};

}  // namespace

// =================================================================================
// Recorder
// =================================================================================

// Collects the draws and cues of the running frame. The cue listener is a plain
// function, so it reaches the recorder through the one active harness.
namespace detail {

class Recorder final : public DrawListener {
 public:
  explicit Recorder(bool recordDraws) : recordDraws_(recordDraws) {}

  void OnSprite(const SpriteDraw& draw) override {
    if (!recordDraws_) return;
    DrawEntry entry;
    entry.kind = DrawEntry::Kind::Sprite;
    entry.image = ImageIdOfTexture(draw.texture);
    entry.position = draw.position;
    entry.scale = draw.scale;
    entry.size = draw.size;
    entry.angle = draw.angle;
    entry.color = draw.color;
    entry.additive = draw.additive;
    draws.push_back(std::move(entry));
  }
  void OnText(const TextDraw& draw) override {
    if (!recordDraws_) return;
    DrawEntry entry;
    entry.kind = DrawEntry::Kind::Text;
    entry.text = draw.text;
    entry.font = draw.font;
    entry.anchor = draw.anchor;
    entry.position = draw.position;
    entry.scale = draw.scale;
    entry.color = draw.color;
    entry.additive = draw.additive;
    draws.push_back(std::move(entry));
  }
  void OnFill(const FillDraw& draw) override {
    if (!recordDraws_) return;
    DrawEntry entry;
    entry.kind = DrawEntry::Kind::Fill;
    entry.position = Vec2(draw.left, draw.top);
    entry.size = Vec2(draw.right - draw.left, draw.bottom - draw.top);
    entry.color = draw.color;
    entry.additive = draw.additive;
    draws.push_back(std::move(entry));
  }
  static void OnCue(CueEvent event, int32_t n) {
    if (active != nullptr) active->cues.push_back(Cue{event, n});
  }

  static Recorder* active;
  std::vector<DrawEntry> draws;
  std::vector<Cue> cues;

 private:
  bool recordDraws_;
};

Recorder* Recorder::active = nullptr;

}  // namespace detail

using detail::Recorder;

// =================================================================================
// Boot and shutdown
// =================================================================================

FrameHarness::FrameHarness() = default;

FrameHarness::~FrameHarness() {
  if (booted_) {
    EndProgram();
    plat::gfx::SetSharedDevice(nullptr);
  }
  SetDrawListener(nullptr);
  SetCueListener(nullptr);
  Recorder::active = nullptr;
  device_.reset();
  if (window_ != nullptr) {
    SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  JvsStop();
  JvsSetWaits(JvsDefaultWaits());
  board_.reset();
  QBJVS_SystemManager::sleepFn = plat::SleepMs;
  plat::framework::UseRealTime();
  if (!previousDir_.empty()) std::filesystem::current_path(previousDir_);
  if (hadRoot_) ::setenv("QUILLON_ROOT", previousRoot_.c_str(), 1);
  else ::unsetenv("QUILLON_ROOT");
  if (hadPort_) ::setenv("QUILLON_COM2", previousPort_.c_str(), 1);
  else ::unsetenv("QUILLON_COM2");
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

// What one boot leaves behind in the process and the next must not see: the program
// is made of singletons that the real program builds once.
void FrameHarness::ResetProcessState() {
  CabinetIo& io = GetCabinetIo();
  std::destroy_at(&io);
  std::construct_at(&io);
  GetCoinCreditState() = CoinCreditState{};
  GameData& data = GetGameData();
  std::destroy_at(&data);
  std::construct_at(&data);
  g_TestModeBreakDone = 0;
  g_CabinetErrorKind = 0;
  g_TestMode = SCENE_CTestMode{};
  g_PlayerDataBlocks[0] = PlayerDataBlock{};
  g_PlayerDataBlocks[1] = PlayerDataBlock{};
  std::destroy_at(&g_NetSession);
  std::construct_at(&g_NetSession);
  *GetWinnerController() = CWinner_BrimoController{};
  g_TitleScene = TitleScene{};
  g_NameEntry = NameEntryRecord{};
  g_RunResults = RunResults{};
  g_HumanSide = 0;
  g_TitleParadeCharacters.clear();
  g_TitleParadePoses.clear();
  g_CharacterLists[0].clear();
  g_CharacterLists[1].clear();
  g_SongList.clear();
  g_ModePanelFreeShown = 0;
  g_PlayStartTime = 0;
}

bool FrameHarness::StartBoard() {
  switch (options_.board) {
    case BoardKind::Loopback: {
      JvsWaits waits;
      waits.resetMs = 1;
      waits.readMs = 20;
      waits.idlePollMs = 1;
      waits.boardValueMs = 1;
      waits.cycleBoundMs = 1000;
      JvsSetWaits(waits);
      board_ = std::make_unique<LoopbackBoard>(options_.boardConfig, options_.coinSlots, options_.ioUnits,
                                               options_.boardRefusesValue);
      break;
    }
    case BoardKind::SimProcess: {
      // The simulator is another process, which a busy machine may leave unscheduled
      // for a second: the ten resets give it three seconds to take one.
      JvsWaits waits;
      waits.resetMs = 300;
      waits.readMs = 200;
      waits.idlePollMs = 1;
      waits.boardValueMs = 10;
      waits.cycleBoundMs = kCycleBoundMs;
      JvsSetWaits(waits);
      auto process = std::make_unique<ProcessBoard>();
      if (!process->Start(options_.simBinary, root_.string(), options_.boardConfig, options_.coinSlots, &error_)) {
        error_ = "the board simulator did not start: " + error_;
        return false;
      }
      board_ = std::move(process);
      break;
    }
    case BoardKind::None: ::setenv("QUILLON_COM2", (root_ / "no-board").c_str(), 1); return true;
  }
  ::setenv("QUILLON_COM2", board_->Setting().c_str(), 1);
  return true;
}

bool FrameHarness::MakeDevice() {
  switch (options_.device) {
    case DeviceKind::Null: device_ = plat::gfx::CreateNullDevice(); break;
    case DeviceKind::Recording: device_ = std::make_unique<RecordingDevice>(); break;
    case DeviceKind::Headless: {
      const bool low = g_JvsSystemManager != nullptr && g_JvsSystemManager->lowResolution == 1;
      plat::gfx::DeviceConfig config;
      config.width = low ? 640 : plat::gfx::kPictureWidth;
      config.height = low ? 480 : plat::gfx::kPictureHeight;
      device_ = plat::gfx::CreateDevice(config);
      if (device_->Kind() != plat::gfx::Backend::Software) {
        error_ = "no software renderer for the headless device";
        return false;
      }
      break;
    }
    case DeviceKind::OpenGlOffscreen: {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("no video: ") + SDL_GetError();
        return false;
      }
      window_ = SDL_CreateWindow("harness", 0, 0, plat::gfx::kPictureWidth, plat::gfx::kPictureHeight,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (window_ == nullptr) {
        error_ = std::string("no OpenGL window on the ") + SDL_GetCurrentVideoDriver() +
                 " video driver: " + SDL_GetError();
        return false;
      }
      device_ = plat::gfx::CreateDevice({window_, plat::gfx::kPictureWidth, plat::gfx::kPictureHeight, true});
      if (device_->Kind() != plat::gfx::Backend::SdlWindow) {
        error_ = "no opengl renderer on the offscreen window";
        return false;
      }
      break;
    }
  }
  plat::gfx::SetSharedDevice(device_.get());
  return true;
}

bool FrameHarness::Boot(const Options& options) {
  options_ = options;
  if (options_.resources.empty()) options_.resources = QUILLON_PLACEHOLDER_RESOURCES;
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-harness-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "no temporary folder";
    return false;
  }
  root_ = pattern;
  if (const char* old = std::getenv("QUILLON_ROOT")) {
    previousRoot_ = old;
    hadRoot_ = true;
  }
  if (const char* old = std::getenv("QUILLON_COM2")) {
    previousPort_ = old;
    hadPort_ = true;
  }
  ::setenv("QUILLON_ROOT", (root_ / "var").c_str(), 1);
  previousDir_ = std::filesystem::current_path();
  std::error_code ec;
  std::filesystem::current_path(options_.resources, ec);
  if (ec) {
    error_ = "no resource folder " + options_.resources.string();
    return false;
  }

  ResetProcessState();
  if (!StartBoard()) return false;
  // The board's start-up waits, each no longer than the program asked for, so that its
  // bound on the whole start stays (600 waits of 16 ms: time for a busy machine's
  // simulator). A cycle under way is waited for on the bus's own condition; the end of
  // the bus's start gives no signal, so that alone is looked at every millisecond.
  QBJVS_SystemManager::sleepFn = [](uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (JvsGetState() == kJvsStarting && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    JvsWaitCycleDone(ms);
  };
  recorder_ = std::make_unique<Recorder>(options_.recordDraws);
  Recorder::active = recorder_.get();
  SetDrawListener(recorder_.get());
  // Cues are kept only in the trace; without one nothing listens, so a benchmark that
  // counts allocations does not count the recorder's list growing.
  SetCueListener(options_.recordTrace ? &Recorder::OnCue : nullptr);

  ApplyBoardState(0);
  plat::framework::ClearCloseRequest();
  plat::framework::SetManualTime(0.0);
  if (options_.beforeStart) options_.beforeStart();
  StartProgram(BootOptions{true, options_.seed});
  booted_ = true;
  if (!MakeDevice()) return false;
  // The build's own cycles carried frame 0's switches. One more exchange, as the board
  // watch would make, carries frame 1's, so that every frame sees its own.
  if (options_.board != BoardKind::None) {
    JvsWaitCycleDone(kCycleBoundMs);
    ApplyBoardState(1);
    GetCabinetIo().Poll();
    JvsWaitCycleDone(kCycleBoundMs);
  }
  return true;
}

// =================================================================================
// Script and frames
// =================================================================================

void FrameHarness::Hold(int player, Switch sw, int firstFrame, int frames) {
  if (frames < 1 || player < 0 || player > 1) return;
  holds_.push_back(HoldSpan{player, sw, firstFrame, firstFrame + frames - 1});
}

void FrameHarness::InsertCoins(int player, int count, int frame) {
  if (player < 0 || player > 1 || count <= 0) return;
  coins_[player][frame] += count;
}

void FrameHarness::ApplyBoardState(int frame) {
  if (board_ == nullptr) return;
  uint8_t switches[kSwitchBytes] = {};
  int coins[2] = {};
  for (const HoldSpan& hold : holds_) {
    if (frame < hold.first || frame > hold.last) continue;
    const SwitchBit bit = BitOf(hold.sw);
    if (bit.system) {
      switches[0] |= bit.mask;
    } else {
      switches[1 + 2 * hold.player + bit.byte] |= bit.mask;
    }
  }
  // A changed coin count is believed once the next cycle's count bears it out
  // (kto_io_jvs.h): coins go in a frame earlier than switches, to count in frame F too.
  // Coins scripted too late for that go in now, and count a frame late.
  const int coinFrame = frame + 1;
  for (int player = 0; player < 2; ++player) {
    auto& script = coins_[player];
    for (auto it = script.begin(); it != script.end() && it->first <= coinFrame; it = script.erase(it)) {
      coins[player] += it->second;
    }
  }
  if (!board_->Apply(switches, coins)) error_ = "the board did not take the script at frame " + std::to_string(frame);
}

std::string FrameHarness::SimCommand(const std::string& line) { return board_ ? board_->Command(line) : ""; }

long FrameHarness::SimQuery(const std::string& what) {
  const std::string answer = SimCommand("query " + what);
  return answer.rfind("ok ", 0) == 0 ? std::strtol(answer.c_str() + 3, nullptr, 10) : -1;
}

void FrameHarness::RunFrames(int count) {
  for (int i = 0; i < count; ++i) {
    ApplyBoardState(frame_ + kBoardLatency);
    recorder_->draws.clear();
    recorder_->cues.clear();
    const double time = frame_ * options_.frameSeconds;
    plat::framework::SetManualTime(time);
    OnFrameMove(time, static_cast<float>(options_.frameSeconds));
    OnFrameRender(*device_, time, static_cast<float>(options_.frameSeconds));
    device_->Present();
    if (options_.board != BoardKind::None) JvsWaitCycleDone(kCycleBoundMs);
    RecordFrame();
    ++frame_;
  }
}

bool FrameHarness::RunUntil(const std::function<bool()>& condition, int limit) {
  for (int i = 0; i < limit; ++i) {
    RunFrames(1);
    if (condition()) return true;
  }
  return false;
}

// =================================================================================
// What was recorded
// =================================================================================

int ImageIdOfTexture(const plat::gfx::Texture* texture) {
  if (texture == nullptr) return -1;
  for (int id = 0; id < kImageCount; ++id) {
    if (g_ImageTable[id].texture.get() == texture) return id;
  }
  return -1;
}

void FrameHarness::WatchStep(const std::string& name, const int32_t* step) { watched_.emplace_back(name, step); }

void FrameHarness::RecordFrame() {
  if (!options_.recordTrace) {
    recorder_->cues.clear();
    recorder_->draws.clear();
    return;
  }
  FrameRecord record;
  record.frame = frame_;
  record.phase = g_GamePhase;
  record.playState = g_PlayState;
  record.steps.emplace_back("title", g_TitleState);
  for (const auto& [name, step] : watched_) record.steps.emplace_back(name, *step);
  record.cues = std::move(recorder_->cues);
  trace_.push_back(std::move(record));
  draws_.push_back(std::move(recorder_->draws));
  recorder_->cues.clear();
  recorder_->draws.clear();
}

int FrameHarness::FirstFrame(const std::function<bool(const FrameRecord&)>& condition) const {
  for (const FrameRecord& record : trace_) {
    if (condition(record)) return record.frame;
  }
  return -1;
}

const std::vector<DrawEntry>& FrameHarness::Draws(int frame) const { return draws_.at(static_cast<size_t>(frame)); }

const DrawEntry* FrameHarness::FindImage(int frame, int image) const {
  for (const DrawEntry& entry : Draws(frame)) {
    if (entry.kind == DrawEntry::Kind::Sprite && entry.image == image) return &entry;
  }
  return nullptr;
}

const DrawEntry* FrameHarness::FindText(int frame, std::u16string_view text, int font, int anchor,
                                        uint32_t color) const {
  for (const DrawEntry& entry : Draws(frame)) {
    if (entry.kind != DrawEntry::Kind::Text || entry.text != text) continue;
    if ((font < 0 || entry.font == font) && (anchor < 0 || entry.anchor == anchor) &&
        (color == 0 || entry.color == color)) {
      return &entry;
    }
  }
  return nullptr;
}

int FrameHarness::LastFrameQuads() const {
  const auto* recording = dynamic_cast<const RecordingDevice*>(device_.get());
  return recording != nullptr ? recording->lastFrameQuads : 0;
}

std::vector<LineDraw> FrameHarness::LastFrameLines() const {
  const auto* recording = dynamic_cast<const RecordingDevice*>(device_.get());
  return recording != nullptr ? recording->lastFrameLines : std::vector<LineDraw>{};
}

std::string FrameHarness::TraceText() const {
  static const char* const kCueNames[] = {"effect", "music", "stop"};
  std::string text;
  char line[128];
  for (const FrameRecord& record : trace_) {
    std::snprintf(line, sizeof line, "%d phase=%d play=%d", record.frame, record.phase, record.playState);
    text += line;
    for (const auto& [name, step] : record.steps) text += " " + name + "=" + std::to_string(step);
    for (const Cue& cue : record.cues) {
      text += std::string(" ") + kCueNames[static_cast<int>(cue.event)] + ":" + std::to_string(cue.n);
    }
    text += "\n";
  }
  return text;
}

std::string FrameHarness::DrawLogText() const {
  std::string text;
  char line[256];
  for (size_t frame = 0; frame < draws_.size(); ++frame) {
    for (const DrawEntry& e : draws_[frame]) {
      if (e.kind == DrawEntry::Kind::Sprite) {
        std::snprintf(line, sizeof line, "%zu image %d at %.3f,%.3f scale %.3f,%.3f angle %.3f %08X%s\n", frame, e.image,
                      e.position.x, e.position.y, e.scale.x, e.scale.y, e.angle, e.color, e.additive ? " add" : "");
        text += line;
      } else if (e.kind == DrawEntry::Kind::Fill) {
        std::snprintf(line, sizeof line, "%zu fill %.3f,%.3f size %.3f,%.3f %08X%s\n", frame, e.position.x,
                      e.position.y, e.size.x, e.size.y, e.color, e.additive ? " add" : "");
        text += line;
      } else {
        std::string ascii;
        for (char16_t c : e.text) ascii += c < 128 ? static_cast<char>(c) : '?';
        std::snprintf(line, sizeof line, "%zu text \"%s\" font %d anchor %d at %.3f,%.3f scale %.3f,%.3f %08X\n", frame,
                      ascii.c_str(), e.font, e.anchor, e.position.x, e.position.y, e.scale.x, e.scale.y, e.color);
        text += line;
      }
    }
  }
  return text;
}

}  // namespace harness
