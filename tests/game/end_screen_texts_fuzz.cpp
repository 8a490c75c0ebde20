// Fuzz target: any bytes as the texts the end screens take from outside. The ranking
// rows' player, shop and prefecture names, their values and characters, and this shop's
// name go through the ranking screen (any list, any first row, in range or not); the
// card's player name and data block through the versus profiles; the card's name as the
// name entry's preset, then scripted presses, through the entry to the card update. No
// read may leave a field (the cache's texts need not end in a zero), the text sent must
// be zero-ended inside its field, and the checked name eight characters and a zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/name_entry.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/profile_screens.h"
#include "game/ranking_screen.h"
#include "game/title_scene.h"
#include "netclient/client/results_store.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"
#include "platform/gfx/gfx.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Takes bytes from the input; past its end, zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void Take(void* out, size_t n) {
    const size_t have = std::min(n, size_ - pos_);
    if (have > 0) std::memcpy(out, data_ + pos_, have);
    std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
    pos_ += have;
  }
  uint8_t Byte() {
    uint8_t b;
    Take(&b, 1);
    return b;
  }
  bool Done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct World {
  // Made first so that it outlives the live task, whose end stops it.
  QBBRIMO_CBase& base = GetBrimoBase();
  std::unique_ptr<plat::gfx::Device> device = plat::gfx::CreateNullDevice();
  GAMEBRIMO_CLiveTask live;
  World() {
    // The placeholder fonts, so that the texts are measured and mapped glyph by glyph;
    // the working folder goes back after, where the fuzzer keeps its corpus.
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    std::filesystem::current_path(QUILLON_TEST_RESOURCES, ec);
    LoadFonts(device.get());
    std::filesystem::current_path(previous, ec);
    GameLinks links = GetGameLinks();
    links.liveTask = &live;
    SetGameLinks(links);
    g_FrameTime.deltaMs = 1000.0f / 60.0f;
  }
};

void Ranking(World& w, Reader& in) {
  g_RankingScreen = RankingScreen{};
  g_RankingScreen.fromTitle = in.Byte() & 1;
  g_RankingScreen.list = in.Byte() % kRankingListCount;
  g_RankingScreen.firstRow = in.Byte() % 104;  // past the last row, too
  // The same rows of every cached list, raw: no terminating zero is promised.
  for (int r = g_RankingScreen.firstRow; r < std::min(g_RankingScreen.firstRow + 4, kRankingCacheRows); ++r) {
    RankingCacheRow row;
    in.Take(&row.value, sizeof row.value);
    in.Take(&row.number, sizeof row.number);
    in.Take(row.playerName, sizeof row.playerName);
    in.Take(row.tenpoName, sizeof row.tenpoName);
    in.Take(row.pref, sizeof row.pref);
    for (auto& list : g_NetSession.rankingCache) list[r] = row;
  }
  StoreInfo& store = w.base.storeInfo;
  in.Take(store.name, sizeof store.name);
  g_GamePhase = kPhaseRanking;
  for (int f = 0; f < 45 && g_GamePhase == kPhaseRanking; ++f) RunRankingScreen(*w.device);
}

void VersusProfile(World& w, Reader& in) {
  GAMEBRIMO_CZOPManager& manager = *w.live.GetZOPManager(0);
  in.Take(manager.card.player_name, sizeof manager.card.player_name);
  in.Take(g_PlayerDataBlocks[0].bytes, sizeof g_PlayerDataBlocks[0].bytes);
  GetGameData().players[0].hasCard = 1;
  g_GameMode = kModeVersus;
  g_SidePlayRecords[0].characterId = in.Byte();
  g_SidePlayRecords[1].characterId = in.Byte();
  g_VersusProfiles = VersusProfiles{};
  for (int f = 0; f < 40; ++f) RunVersusProfiles(*w.device);
}

void NameEntry(World& w, Reader& in) {
  char16_t preset[9];
  in.Take(preset, sizeof preset);
  g_HumanSide = 0;
  OpenNameEntry(preset);
  constexpr int kEntries[] = {kButtonUp, kButtonDown, kButtonLeft, kButtonRight, kButton1, kButton2, kButton3};
  for (int f = 0; f < 400 && g_NameEntry.state < 3; ++f) {
    g_SideButtons[0] = ButtonRecord{};
    const uint8_t b = in.Done() ? 0xFF : in.Byte();
    if (b < 7 * 16) g_SideButtons[0].entries[kEntries[b % 7]].pressed = 1;
    if (b == 0xFF) g_SideButtons[0].entries[kButtonStart].pressed = 1;
    RunNameEntry(*w.device);
  }
  g_SideButtons[0] = ButtonRecord{};
  if (g_NameEntry.state == 3) {
    Check(g_NameEntry.name[8] == u'\0');
    const char* sent = w.live.GetZOPManager(0)->card.player_name;
    Check(std::memchr(sent, '\0', sizeof w.live.GetZOPManager(0)->card.player_name) != nullptr);
  }
  w.live.queue.clear();
  g_TitleScene.nameEntryOpen = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Reader in(data, size);
  Ranking(world, in);
  VersusProfile(world, in);
  NameEntry(world, in);
  return 0;
}
