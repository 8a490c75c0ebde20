// The game's sound system: start-up and restart, the gain rules, effects and music.
// Main thread only.
//
//   1. Cue tables
//   2. Inputs and gains
//   3. Start-up, restart and release
//   4. Effects and music
#include "engine/sound.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/timers.h"
#include "platform/audio/audio.h"
#include "platform/audio/bank_format.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/win/paths.h"

// =================================================================================
// 1. Cue tables
// =================================================================================

// The music rows' names, titles and artists belong to the songs an operator supplies;
// these are neutral placeholders that match the placeholder banks of tools/resgen.
#define QB_BGM(nn, title) \
  { "CueBGM" #nn, u"CueBGM" #nn, u"" title, u"Unknown Artist", 0, 0 }
// The number is only turned into text, never read as a value, so the leading zero of 08 or 09 is
// harmless. QB_SONG(08) gives the name "CueBGM08" and the title u"Song 08", because the u"" prefix
// widens the literals joined to it.
#define QB_SONG(nn) QB_BGM(nn, "Song " #nn)

// A music number is a row index, so the order is fixed: kBgmTitle and kBgmFirstJingle point into
// it. The cueIndex fields stay 0 until ResolveCues looks the names up in the loaded bank.
CueTableRow g_BgmCueTable[kBgmCueCount] = {
    QB_SONG(00),
    QB_SONG(01),
    QB_SONG(02),
    QB_SONG(03),
    QB_SONG(04),
    QB_SONG(05),
    QB_SONG(06),
    QB_SONG(07),
    QB_SONG(08),
    QB_SONG(09),
    QB_SONG(10),
    QB_SONG(11),
    QB_SONG(12),
    QB_SONG(13),
    QB_SONG(14),
    QB_SONG(15),
    QB_SONG(16),
    QB_SONG(17),
    QB_SONG(18),
    QB_SONG(19),
    QB_SONG(20),
    QB_SONG(21),
    QB_SONG(22),
    QB_SONG(23),
    QB_SONG(24),
    QB_SONG(25),
    QB_SONG(26),
    QB_SONG(27),
    QB_SONG(28),
    QB_SONG(29),
    QB_SONG(30),
    QB_SONG(31),
    QB_SONG(32),
    QB_SONG(33),
    QB_SONG(34),
    QB_SONG(35),
    QB_SONG(36),
    QB_SONG(37),
    QB_SONG(38),
    QB_SONG(39),
    QB_SONG(40),
    QB_SONG(41),
    QB_SONG(42),
    QB_SONG(43),
    QB_SONG(44),
    QB_SONG(45),
    QB_SONG(46),
    QB_BGM(47, "Battle Start 1"),
    QB_BGM(48, "Battle Start 2"),
    QB_BGM(49, "Battle Start 3"),
    QB_SONG(50),
    QB_SONG(51),
};

// Both arguments must be plain string literals, since the u"" placed before them joins at compile
// time to make the wide copies.
#define QB_SE(name, title) \
  { name, u"" name, u"" title, u"-----", 0, 0 }

// Rows are addressed by effect number, so inserting or moving one renumbers the effects after it.
// Row 38 must stay the click: ComputeEffectGains picks the CLICK volume by comparing the number
// with kSeClick, not by the cue's name.
CueTableRow g_SeCueTable[kSeCueCount] = {
    QB_SE("CuePVNAnimAttackCharged", "[Animation] Charged"),
    QB_SE("CuePVNAnimBulletFireL0", "[Animation] Fire L0"),
    QB_SE("CuePVNAnimBulletFireL1", "[Animation] Fire L1"),
    QB_SE("CuePVNAnimBulletFireL2", "[Animation] Fire L2"),
    QB_SE("CuePVNAnimBulletFireL3", "[Animation] Fire L3"),
    QB_SE("CuePVNAnimBulletFireL4", "[Animation] Fire L4"),
    QB_SE("CuePVNAnimBulletFireStartL01", "[Animation] Fire Start L01"),
    QB_SE("CuePVNAnimBulletFireStartL2", "[Animation] Fire Start L2"),
    QB_SE("CuePVNAnimBulletFireStartL3", "[Animation] Fire Start L3"),
    QB_SE("CuePVNAnimBulletFireStartL4", "[Animation] Fire Start L4"),
    QB_SE("CuePVNAnimJewelCounterbalanced", "[Animation] Jewel Counterbalanced"),
    QB_SE("CuePVNAnimJewelHitsEnemyL0", "[Animation] Jewel Hits Enemy L0"),
    QB_SE("CuePVNAnimJewelHitsEnemyL1", "[Animation] Jewel Hits Enemy L1"),
    QB_SE("CuePVNAnimJewelHitsEnemyL2", "[Animation] Jewel Hits Enemy L2"),
    QB_SE("CuePVNAnimJewelHitsEnemyL3", "[Animation] Jewel Hits Enemy L3"),
    QB_SE("CuePVNAnimJewelHitsEnemyL4", "[Animation] Jewel Hits Enemy L4"),
    QB_SE("CuePVNAnimPlayerRecovered", "[Animation] Player Recoved"),
    QB_SE("CuePVNGameKorvaselLv0", "[Game] Korvasel L0"),
    QB_SE("CuePVNGameKorvaselLv1", "[Game] Korvasel L1"),
    QB_SE("CuePVNGameKorvaselLv2", "[Game] Korvasel L2"),
    QB_SE("CuePVNGameKorvaselLv3", "[Game] Korvasel L3"),
    QB_SE("CuePVNGameKorvaselLv4", "[Game] Korvasel L4"),
    QB_SE("CuePVNGameCountDown", "[Game] Count Down"),
    QB_SE("CuePVNGameCountDownReady", "[Game] Count Down Ready"),
    QB_SE("CuePVNGameDropObstacleL", "[Game] Drop Obstacle L"),
    QB_SE("CuePVNGameDropObstacleM", "[Game] Drop Obstacle M"),
    QB_SE("CuePVNGameDropObstacleS", "[Game] Drop Obstacle S"),
    QB_SE("CuePVNGameDTLanded", "[Game] Triplet Landed"),
    QB_SE("CuePVNGameDTRotation", "[Game] Triplet Rotation"),
    QB_SE("CuePVNGameDTTouch", "[Game] Triplet Touch"),
    QB_SE("CuePVNGameDTTranslation", "[Game] Triplet Translation"),
    QB_SE("CuePVNGameExplosion", "[Game] Erase Explosion"),
    QB_SE("CuePVNGameHyper", "[Game] Hyper Started"),
    QB_SE("CuePVNGameThunderExplode", "[Game] Thunder Explosion"),
    QB_SE("CuePVNGameWarpInFX1", "[Game] Warp In FX 1"),
    QB_SE("CuePVNGameWarpInFX2", "[Game] Warp In FX 2"),
    QB_SE("CuePVNGameWarpOutFX1", "[Game] Warp Out FX 1"),
    QB_SE("CuePVNGameWarpOutFX2", "[Game] Warp Out FX 2"),
    QB_SE("CuePVNGameClick", "[Game] Click"),
    QB_SE("CuePVNSystemConnecting", "[System] Connecting"),
    QB_SE("CuePVNSystemControlCancelled", "[System] Cancelled"),
    QB_SE("CuePVNSystemControlDecided", "[System] Decided"),
    QB_SE("CuePVNSystemControlDecidedFinal", "[System] Decided Final"),
    QB_SE("CuePVNSystemCursorMoved", "[System] Move Cursor"),
    QB_SE("CuePVNSystemPSBDecided", "[System] PSB Decided"),
    QB_SE("CueJewelCry01", "[Game] Jewel Cry 01"),
    QB_SE("CueJewelCry02", "[Game] Jewel Cry 02"),
    QB_SE("CueJewelCry03", "[Game] Jewel Cry 03"),
    QB_SE("CueBattleJingle_Finish", "[Game] BattleJingle_Finish"),
    QB_SE("CueDamageReceived", "[Game] DamageReceived"),
    QB_SE("CueBestKorvaselAdd", "[Game] BestKorvaselAdd"),
};

#undef QB_SE
#undef QB_SONG
#undef QB_BGM

// Members are destroyed in reverse order of declaration, so if ReleaseSoundSystem was not called
// the two sound banks still go before the wave bank, and the wave bank before the engine.
SoundState g_SoundState;

// =================================================================================
// 2. Inputs and gains
// =================================================================================

namespace {

// Holds borrowed pointers. Whatever they point at must outlive the last cue started, or be
// replaced through SetSoundInputs first.
SoundInputs g_inputs;
CueListener g_CueListener = nullptr;

constexpr float kDefaultBooster = 3.0f;
// Indexed by the same word numbers as the operator's block. Slot 0 only keeps the numbering
// aligned; the constants below start at 1.
constexpr uint32_t kDefaultOperatorWords[5] = {0, 70, 70, 70, 0};

enum { kWordSeVolume = 1, kWordBgmVolume = 2, kWordClickVolume = 3, kWordBalance = 4 };

// The word is used as an index unchecked, so pass only the kWord constants; a supplied block must
// hold at least five words.
uint32_t OperatorWord(int word) {
  return g_inputs.operatorWords != nullptr ? g_inputs.operatorWords[word] : kDefaultOperatorWords[word];
}

// (volume / 100)², silenced in attract mode when the operator asks, times the booster.
float CueScale(int volumeWord) {
  // With the defaults, volume 70 gives 0.7² = 0.49, and the booster of 3.0 raises that to 1.47. At
  // volume 50 the result is 0.25 × 3.0 = 0.75.
  const float v = static_cast<float>(OperatorWord(volumeWord)) / 100.0f;
  float g = v * v;
  // A missing check counts as "sound on". The zero is applied before the booster, so no booster
  // setting can bring the sound back.
  if (g_inputs.isAttractSoundOn != nullptr && !g_inputs.isAttractSoundOn()) g = 0.0f;
  const float booster = g_inputs.booster != nullptr ? *g_inputs.booster : kDefaultBooster;
  return booster * g;
}

// BALANCE quietens one side: positive the left, negative the right; ±100 silences it.
void ApplyBalance(float& left, float& right) {
  // The block stores unsigned words, so a negative balance arrives as a large number and must be
  // turned back into a signed one before the division: 0xFFFFFFCE becomes -50, b is -0.5, and the
  // right gain is halved.
  const auto balance = static_cast<int32_t>(OperatorWord(kWordBalance));
  // The clamp keeps both factors below within 0..1. Without it a balance of 150 would multiply the
  // left gain by -0.5 instead of silencing it.
  const float b = std::clamp(static_cast<float>(balance) / 100.0f, -1.0f, 1.0f);
  if (b > 0.0f) left *= 1.0f - b;
  if (b < 0.0f) right *= 1.0f + b;
}

}  // namespace

// Copies the pointers, not the values behind them, so a changed volume or balance takes effect at
// the next cue without another call here.
void SetSoundInputs(const SoundInputs& inputs) { g_inputs = inputs; }
const SoundInputs& GetSoundInputs() { return g_inputs; }

// The number only selects the volume word and is not range-checked here; PlaySeGains does that.
// The left and right parameters are local copies that ApplyBalance alters in place. With volume
// 50, balance 50, booster 3.0 and both inputs at 1, the result is 0.375 left and 0.75 right.
CueGains ComputeEffectGains(int32_t n, float left, float right) {
  const float k = CueScale(n == kSeClick ? kWordClickVolume : kWordSeVolume);
  ApplyBalance(left, right);
  return {left * k, right * k};
}

// Starts from full gain on both sides, since music has no pan of its own. PlayBgm applies the
// result once, before the cue starts.
CueGains ComputeMusicGains() {
  float left = 1.0f;
  float right = 1.0f;
  ApplyBalance(left, right);
  const float k = CueScale(kWordBgmVolume);
  return {left * k, right * k};
}

// =================================================================================
// 3. Start-up, restart and release
// =================================================================================

namespace {

// The causes of failure are kept apart only so that each can have its own log line; the loaders
// treat them all as a failed start.
enum class ReadResult { kOk, kCannotOpen, kBadSize, kCannotRead };

// Reads a whole bank file, refusing one that is empty or larger than a bank may be.
// Only a regular file is read: a folder or FIFO in its place cannot be opened.
ReadResult ReadBankFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes) {
  // Any status other than success or a failed read, including one added later, falls into the
  // default case and is reported as a file that cannot be opened.
  const plat::FileRead read = plat::ReadRegularFile(path, plat::audio::kMaxBankFileBytes, bytes);
  switch (read.status) {
    case plat::ReadStatus::kOk: break;
    case plat::ReadStatus::kCannotRead: return ReadResult::kCannotRead;
    default: return ReadResult::kCannotOpen;
  }
  // The size is tested even after a successful status, so an empty or oversized file is refused
  // before its bytes reach the bank parser.
  if (read.fileSize == 0 || read.fileSize > plat::audio::kMaxBankFileBytes) return ReadResult::kBadSize;
  return ReadResult::kOk;
}

// Needs g_SoundState.engine. On failure waveBank stays null, which makes the next InitSoundSystem
// try again.
bool OpenWaveBank() {
  const std::filesystem::path path = plat::ResolvePath("Resource\\Audio\\PVNWaveBank.xwb");
  std::vector<uint8_t> bytes;
  switch (ReadBankFile(path, &bytes)) {
    case ReadResult::kOk: break;
    case ReadResult::kCannotOpen:
      plat::DebugLog("Failed to get handle of wave bank (xwb) file by CreateFile() at InitSoundSystem().\n");
      return false;
    case ReadResult::kBadSize:
      plat::DebugLog("Illegal file size of wave bank (xwb) returned by GetFileSize() at InitSoundSystem().\n");
      return false;
    case ReadResult::kCannotRead:
      plat::DebugLog("Unable to view (open) contiguous memory region by MapViewOfFile() at InitSoundSystem().\n");
      return false;
  }
  std::string error;
  g_SoundState.waveBank = g_SoundState.engine->CreateInMemoryWaveBank(bytes, path.parent_path(), &error);
  if (g_SoundState.waveBank == nullptr) {
    plat::DebugLog(
        "Failed to create in-memory wave bank by IXACT3Engine::CreateInMemoryWaveBank() at InitSoundSystem().\n");
    plat::DebugLog("  %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  plat::DebugLog("Succeeded to create in-memory wave bank at InitSoundSystem().\n");
  return true;
}

// Loads one sound bank; `tag` names it in the log ("BGM", "SE01").
std::unique_ptr<plat::audio::SoundBank> OpenSoundBank(const char* file, const char* tag) {
  // The wave bank must already be open, because it is dereferenced below when the sound bank is
  // created. Null is returned on failure, and the caller stops the start-up there.
  const std::filesystem::path path = plat::ResolvePath(std::string("Resource\\Audio\\") + file);
  std::vector<uint8_t> bytes;
  switch (ReadBankFile(path, &bytes)) {
    case ReadResult::kOk: break;
    case ReadResult::kCannotOpen:
      plat::DebugLog("Failed to get handle of %s sound bank (xsb) file by CreateFile() at InitSoundSystem().\n", tag);
      return nullptr;
    case ReadResult::kBadSize:
      plat::DebugLog("Illegal file size of %s sound bank (xsb) returned by GetFileSize() at InitSoundSystem().\n", tag);
      return nullptr;
    case ReadResult::kCannotRead:
      plat::DebugLog("Failed to read %s sound bank (xsb) by ReadFile() at InitSoundSystem().\n", tag);
      return nullptr;
  }
  std::string error;
  auto bank = g_SoundState.engine->CreateSoundBank(bytes, *g_SoundState.waveBank, &error);
  if (bank == nullptr) {
    plat::DebugLog("Failed to create %s sound bank by IXACT3Engine::CreateSoundBank() at InitSoundSystem().\n", tag);
    plat::DebugLog("  %s: %s\n", path.c_str(), error.c_str());
    return nullptr;
  }
  plat::DebugLog("Succeeded to create %s sound bank at InitSoundSystem().\n", tag);
  return bank;
}

// Runs after each bank load, so the stored indexes belong to the bank now in memory. A missing cue
// is logged and marked invalid in its row but does not fail the start; the other cues remain
// usable.
void ResolveCues(const plat::audio::SoundBank& bank, CueTableRow* rows, int count, const char* tag) {
  for (int i = 0; i < count; ++i) {
    rows[i].cueIndex = bank.GetCueIndex(rows[i].name);
    if (rows[i].cueIndex == plat::audio::kInvalidCue) {
      plat::DebugLog("Failed to get %s cue index of %d : %s.\n", tag, i, rows[i].name);
    }
  }
}

}  // namespace

void RegisterAudioRuntime() {
  plat::audio::RegisterComponent("XAUDIO2_3.DLL");
  plat::audio::RegisterComponent("XACTENGINE3_3.DLL");
}

// Ready is 0 throughout and becomes 1 only at the last line. Any early return therefore leaves a
// silent system in which some members may be set and others null, so code that uses a bank must
// test ready first.
void InitSoundSystem() {
  SoundState& s = g_SoundState;
  s.ready = 0;
  s.currentMusic = 0;
  s.musicBank.reset();
  s.effectBank.reset();

  // The output and the waves survive restarts: only the first start opens them.
  if (s.engine == nullptr) {
    s.engine = std::make_unique<plat::audio::Engine>();
    s.engine->Initialize();
    plat::DebugLog("InitSoundSystem: %s output.\n", s.engine->OutputName());
  }
  // On a restart the first half of the test is false and the file is not read again. The sound
  // banks are created against the wave bank, so without it there is no point in going on.
  if (s.waveBank == nullptr && !OpenWaveBank()) return;

  s.musicBank = OpenSoundBank("PVNBGM.xsb", "BGM");
  if (s.musicBank == nullptr) return;
  ResolveCues(*s.musicBank, g_BgmCueTable, kBgmCueCount, "BGM");

  s.effectBank = OpenSoundBank("PVNSE01.xsb", "SE01");
  if (s.effectBank == nullptr) return;
  ResolveCues(*s.effectBank, g_SeCueTable, kSeCueCount, "SE01");

  s.ready = 1;
}

// Can be called before the first start or twice in a row: the engine is tested, and resetting an
// empty pointer does nothing.
void ShutdownSoundSystem() {
  SoundState& s = g_SoundState;
  // Cleared first, so nothing plays on the banks released below until the next start.
  s.ready = 0;
  // Cues are stopped while the banks they came from still exist; the resets below must stay after
  // this.
  if (s.engine != nullptr) s.engine->StopAll();
  s.effectBank.reset();
  s.musicBank.reset();
}

// Tears down in the reverse of the order of creation: sound banks, then the wave bank they were
// built against, then the engine that made them all.
void ReleaseSoundSystem() {
  ShutdownSoundSystem();
  g_SoundState.waveBank.reset();
  g_SoundState.engine.reset();
}

// The ready test also guards the pointer, which is null before the first start and after release.
void UpdateSoundEngine() {
  if (g_SoundState.ready != 0) g_SoundState.engine->DoWork();
}

// =================================================================================
// 4. Effects and music
// =================================================================================

void PlaySe(int32_t n) { PlaySeGains(n, 1.0f, 1.0f); }

// The favoured side stays at full gain and only the other is reduced: pan 0.5 gives 0.5 left and 1
// right, pan -0.25 gives 1 left and 0.75 right, and pan 0 gives 1 on both.
void PlaySePan(int32_t n, float pan) {
  pan = std::clamp(pan, -1.0f, 1.0f);
  if (pan > 0.0f) {
    PlaySeGains(n, 1.0f - pan, 1.0f);
  } else {
    PlaySeGains(n, 1.0f, 1.0f + pan);
  }
}

void SetCueListener(CueListener listener) { g_CueListener = listener; }

// The order of the tests matters: a number outside the table is dropped unreported, while a valid
// one reaches the listener even if sound failed to start. The ready test must come before
// effectBank is used.
void PlaySeGains(int32_t n, float left, float right) {
  if (n < 0 || n >= kSeCueCount) return;
  if (g_CueListener != nullptr) g_CueListener(CueEvent::Effect, n);
  if (g_SoundState.ready == 0) return;
  const CueGains gains = ComputeEffectGains(n, left, right);
  plat::audio::Cue cue = g_SoundState.effectBank->Prepare(static_cast<uint16_t>(g_SeCueTable[n].cueIndex));
  // The gains go in before Play so that the effect does not begin at another level.
  cue.SetGains(gains.left, gains.right);
  cue.Play();
}

namespace {

// Sends no listener event; StopBgm does that itself, so a change of music inside PlayBgm is heard
// as Music alone. The number and the beat clock are reset even without working sound.
void StopMusic() {
  SoundState& s = g_SoundState;
  // Ready comes first because musicBank may be null, and the sign test keeps -1 from being used as
  // a row.
  if (s.ready != 0 && s.musicBank->IsInUse() && s.currentMusic >= 0) {
    s.musicBank->Stop(static_cast<uint16_t>(g_BgmCueTable[s.currentMusic].cueIndex));
  }
  s.currentMusic = -1;
  ResetBeatClock();
}

}  // namespace

// The audio steps need a working sound system; the clock steps do not, so that the
// beat runs (and play is graded) on a cabinet whose sound failed to start.
void PlayBgm(int32_t n) {
  if (n < 0 || n >= kBgmCueCount) return;
  if (g_CueListener != nullptr) g_CueListener(CueEvent::Music, n);
  SoundState& s = g_SoundState;
  if (s.ready != 0) {
    // Must run before the number and clocks are set below, because StopMusic puts currentMusic at
    // -1 and resets the beat clock.
    if (s.musicBank->IsInUse()) StopMusic();
    plat::audio::Cue cue = s.musicBank->Prepare(static_cast<uint16_t>(g_BgmCueTable[n].cueIndex));
    const CueGains gains = ComputeMusicGains();
    cue.SetGains(gains.left, gains.right);
    cue.Play();
  }
  // Restarting the same music while its bank is in use also gets here, since StopMusic has just
  // set currentMusic to -1. If the sound system is not ready, asking again for the current number
  // skips this block.
  if (n != s.currentMusic) {
    g_BeatClock.loopCount = 0;
    g_BeatClockSnapshot.loopCount = 0;
  }
  s.currentMusic = n;
  // Reset then Start makes the music stopwatch count from zero for this piece, even if it was
  // still running for the last one.
  g_Stopwatches[kStopwatchMusic].Reset();
  g_Stopwatches[kStopwatchMusic].Start();
  StartBeatClock(n);
}

// The listener is told even when no music was set.
void StopBgm() {
  if (g_CueListener != nullptr) g_CueListener(CueEvent::MusicStop, -1);
  StopMusic();
}

// Tells whether a music number is set, not whether anything is audible: PlayBgm sets it with sound
// unavailable too, and StopMusic clears it.
bool IsBgmSet() { return g_SoundState.currentMusic >= 0; }
