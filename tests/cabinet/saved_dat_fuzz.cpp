// Fuzz target: any bytes as the operator settings file "D:saved.dat", through the
// boot's sequence (load, check, defaults or corrections saved, the copy into the game
// data) and one booked coin (history, daily row, save). Whatever the file held, the
// settings words 1 to 16 are in their ranges afterwards, and the file then holds the
// block whole (COIN SETTING as the operator chose it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/file_io.h"

namespace {

struct Range {
  int32_t low, high;
};
// Words 1 to 16: volumes, balance, coin setting, coin, fee, continue, attract, open
// and close times, announce, versus rounds, free mode stages.
constexpr Range kRanges[16] = {{0, 100}, {0, 100}, {0, 100}, {-100, 100}, {0, 3},  {0, 4},  {1, 4}, {0, 1},
                               {0, 1},   {0, 23},  {0, 59},  {0, 23},     {0, 59}, {0, 59}, {1, 5}, {1, 10}};

// The data root, once per process: in memory where the machine has /dev/shm, since
// every input saves the file.
std::filesystem::path Root() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path parent =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "quillon-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("QUILLON_ROOT", pattern.c_str(), 1);
    std::filesystem::create_directories(std::filesystem::path(pattern) / "D");
    std::atexit([] {
      std::error_code ignored;
      if (const char* made = std::getenv("QUILLON_ROOT")) std::filesystem::remove_all(made, ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return root;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "saved_dat_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = Root() / "D" / "saved.dat";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  LoadCheckedSettings();
  ApplySettings();
  GetGameData().AddHistoryCoins(1);
  AddDailyCoins(1);
  SaveSettingsFile();

  for (int w = 1; w <= 16; ++w) {
    const auto value = static_cast<int32_t>(g_OperatorSettings.words[w]);
    Check(value >= kRanges[w - 1].low && value <= kRanges[w - 1].high, "a setting out of its range");
  }
  Check(g_OperatorSettings.words[kSetMagic] == kSettingsMagic, "no magic");
  std::vector<uint8_t> bytes;
  const plat::FileRead read = plat::ReadRegularFile(file, 1024, &bytes);
  Check(read.status == plat::ReadStatus::kOk && bytes.size() == sizeof(OperatorSettings), "the file is not whole");
  for (int w = 0; w < kSettingsWords; ++w) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(bytes[4 * w + b]) << (8 * b);
    // INDIVIDUAL runs as COMMON on a cabinet without two units, and the file keeps the
    // operator's INDIVIDUAL.
    const bool keptIndividual = w == kSetCoinSetting && word == kCoinIndividual &&
                                g_OperatorSettings.words[w] == kCoinCommon;
    Check(word == g_OperatorSettings.words[w] || keptIndividual, "the file differs from the block");
  }
  Check(g_OperatorSettings.Row(0)[kRowCoins] >= 1, "the coin is not booked");
  return 0;
}
