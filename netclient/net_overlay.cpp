// The network status overlay; see net_overlay.h.
//
// Index: status - exit hold - drawing.
#include "netclient/net_overlay.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "cabinet/cabinet_io.h"
#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/game_data.h"
#include "engine/key_controller.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "netclient/client/results_store.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "platform/framework/framework.h"

namespace {

// Each run settles one status kind from the shop hours, the results store and the live task's
// online flag, then, where the launcher exit is enabled, steps a small state machine that watches
// a held button pair, writes the game result and asks for the window to close. The kind persists
// between runs, so each source also takes back the kinds it set itself. Drawing reads the task
// through the links and turns the kind and its minute counts into text; an empty text draws
// nothing. The error box ignores the kind and follows the live task's own fields.
constexpr int kOverlayFont = 19;
constexpr int32_t kFramesPerMinute = 3600;
constexpr uint32_t kPulsePeriod = 150;
constexpr uint32_t kPulseHalf = 75;

constexpr char16_t kClosedText[] = u"本日の閉店時間を過ぎました。Varsekを使ったプレイはできません。";
constexpr char16_t kClosingText[] = u"あと%d分で閉店となります。Varsekを使ったプレイはできません。";
constexpr char16_t kMaintenanceNowText[] = u"ただいまメンテナンス中です。Varsekを使ったプレイはできません。";
constexpr char16_t kMaintenanceSoonText[] = u"あと%d分でメンテナンス時間です。";
constexpr char16_t kOfflineText[] = u"ただいまオフラインです。Varsekを使ったプレイはできません。";

constexpr const char16_t* kErrorTexts[] = {
    u"登録されていない店舗です。",
    u"指定された筐体設置可能数を超えています。",
    u"ネットワークケーブルが切断されました。",
    u"通信エラーが発生しました。",
};

const GAMEBRIMO_CLiveTask* LiveTask() { return GetNetLinks().liveTask; }

// The leading decimal number of a text, as the standard text-to-integer conversion
// reads it, kept inside 32 bits.
int32_t LeadingNumber(const char* text) {
  // The conversion clamps at the range of long long, so the two tests below catch numbers of any
  // length: "3000000000" comes back as 2147483647. A text without a leading number gives 0.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

// =================================================================================
// Status
// =================================================================================

QB_TaskNode* GAME_CDrawTaskFactory::Create() const { return new (std::nothrow) GAMEBRIMO_CDrawTask; }

uint32_t GetNetStatusKind() {
  const GAMEBRIMO_CDrawTask* task = GetNetLinks().drawTask;
  return task != nullptr ? task->statusKind : kNetStatusNone;
}

int32_t GAMEBRIMO_CDrawTask::Run() {
  UpdateStatus();
  if (GetGameData().launcherExitEnabled != 0) RunExitHold();
  return 0;
}

// The later checks win: offline hides a closing or announced-maintenance line;
// maintenance now hides the closing line and stays even offline.
void GAMEBRIMO_CDrawTask::UpdateStatus() {
  if (!IsShopOpen()) {
    statusKind = kNetStatusClosing;
    // 0 stands for already closed: NetStatusText picks the closed line for values under 1.
    closeMinutes = 0;
  } else if (const int32_t left = GetMinutesToClose(); left >= 0) {
    statusKind = kNetStatusClosing;
    closeMinutes = left;
  } else if (statusKind == kNetStatusClosing) {
    // Only the shop's own kind is taken back here; a maintenance or offline kind left from the
    // last frame belongs to the checks below.
    statusKind = kNetStatusNone;
    closeMinutes = 0;
  }

  QBBRIMO_CBase& base = GetBrimoBase();
  char maintenanceText[sizeof base.maintenanceText];
  base.CopyMaintenanceText(maintenanceText);  // the dispatcher may be writing it
  if (base.serviceStopped != 0) {
    statusKind = kNetStatusMaintenanceNow;
  } else if (maintenanceText[0] != '\0') {
    // A text that reads as 0 changes neither the kind nor the minutes, so what the earlier checks
    // left stands.
    if (const int32_t minutes = LeadingNumber(maintenanceText); minutes != 0) {
      maintenanceMinutes = minutes;
      statusKind = kNetStatusMaintenanceSoon;
    }
  } else if (statusKind == kNetStatusMaintenanceSoon || statusKind == kNetStatusMaintenanceNow) {
    statusKind = kNetStatusNone;
  }

  // The announcement counts down by the frame whether or not the line is drawn (it is
  // not while players are in a game).
  if (base.maintenanceFlag.exchange(0) != 0) {
    // The exchange reads and clears the mark in one step, so a notice posted by the dispatcher in
    // between is not lost. Each notice restarts the count.
    maintenanceFrames = 0;
  } else if (maintenanceFrames < std::numeric_limits<uint32_t>::max()) {
    // Stops at the top instead of wrapping, since a wrap to 0 would make an old announcement count
    // down afresh.
    ++maintenanceFrames;
  }

  // No live task counts as offline. Being online lifts the offline kind alone, so a closing or
  // maintenance line set above survives.
  const GAMEBRIMO_CLiveTask* live = LiveTask();
  if (live != nullptr && live->online != 0) {
    if (statusKind == kNetStatusOffline) statusKind = kNetStatusNone;
  } else if (statusKind != kNetStatusMaintenanceNow) {
    statusKind = kNetStatusOffline;
  }
}

// =================================================================================
// Exit hold
// =================================================================================

void GAMEBRIMO_CDrawTask::RunExitHold() {
  const NetLinks& links = GetNetLinks();
  if (links.userSelectEnable == nullptr || *links.userSelectEnable == 0) return;
  if (const GAME_CCreditTask* credit = links.creditTask) {
    if (credit->GetCredits(0) > 0 || credit->GetCredits(1) > 0 || credit->GetCoins(0) > 0 || credit->GetCoins(1) > 0) {
      // A coin or credit on either side calls the exit off even in the recording or closing state,
      // and both holds must then start from zero.
      exitState = kExitWatching;
      exitFrames[0] = exitFrames[1] = 0;
      return;
    }
  }
  switch (exitState) {
    case kExitWatching: {
      // A one-unit cabinet has one set of buttons for both sides.
      const int sides = GetCabinetIo().GetBoardCount() == 1 ? 1 : 2;
      for (int side = 0; side < sides; ++side) {
        GAME_KeyControler* keys = links.battleKeyControler != nullptr ? links.battleKeyControler(side) : nullptr;
        const bool held = keys != nullptr && keys->IsHeld(kExitButtons[0]) != 0 && keys->IsHeld(kExitButtons[1]) != 0;
        // Counts frames in a row: one frame with either button up puts the side back to 0. The
        // count passes kExitHoldFrames (5) on the sixth held frame.
        exitFrames[side] = held ? exitFrames[side] + 1 : 0;
        if (exitFrames[side] > kExitHoldFrames) {
          // Side 0 is tested first, so it is the one recorded when both holds complete in the same
          // frame.
          exitSide = static_cast<uint32_t>(side);
          exitState = kExitRecording;
          exitFrames[side] = 0;
          return;
        }
      }
      break;
    }
    case kExitRecording:
      // A zero return keeps the state, so the write is tried again on the next run and the close
      // is not asked for before it reports success.
      if (WriteGameResult(static_cast<int>(exitSide)) != 0) exitState = kExitClosing;
      break;
    case kExitClosing: plat::framework::RequestClose(); break;
    default: break;
  }
}

// =================================================================================
// Drawing
// =================================================================================

NetStatusLine NetStatusText(const GAMEBRIMO_CDrawTask& task) {
  NetStatusLine line;
  switch (task.statusKind) {
    case kNetStatusClosing:
      if (task.closeMinutes < 1) {
        FormatDecimals(line.text, kClosedText, {});
      } else {
        FormatDecimals(line.text, kClosingText, {task.closeMinutes});
      }
      break;
    case kNetStatusMaintenanceSoon: {
      // The division drops the started minute: 10 announced minutes after 7199 frames leave 10 - 1
      // = 9. After 36000 frames the result is 0 and the text changes to maintenance now, though
      // the kind stays. Without the 64-bit cast the subtraction would be unsigned and an overdue
      // count would wrap to a huge number.
      const int64_t left = static_cast<int64_t>(task.maintenanceMinutes) - task.maintenanceFrames / kFramesPerMinute;
      if (left < 1) {
        FormatDecimals(line.text, kMaintenanceNowText, {});
      } else {
        FormatDecimals(line.text, kMaintenanceSoonText, {left});
      }
      break;
    }
    case kNetStatusMaintenanceNow: FormatDecimals(line.text, kMaintenanceNowText, {}); break;
    case kNetStatusOffline: FormatDecimals(line.text, kOfflineText, {}); break;
    default: break;
  }
  return line;
}

// A kind past the table falls back to the last text, the general communication error.
const char16_t* NetErrorText(uint32_t kind) { return kErrorTexts[kind < 4 ? kind : 3]; }

void DecodeNetTextsAhead(plat::gfx::Device& device) {
  // The digits come as a text of their own because the format strings hold only %d where the
  // minutes will stand.
  for (const char16_t* text :
       {kClosedText, kClosingText, kMaintenanceNowText, kMaintenanceSoonText, kOfflineText, u"0123456789"}) {
    DecodeTextAhead(&device, kOverlayFont, text);
  }
  for (const char16_t* text : kErrorTexts) DecodeTextAhead(&device, kOverlayFont, text);
}

float NetStatusPulse(uint32_t frame) {
  // Folds the frame into a ramp from 0 up to 75 and back: frame 100 becomes 50, x is 0.667 and the
  // alpha 1 - 0.198 = 0.80. The fourth power keeps the line near full strength for long and lets
  // it dip to 0 around frame 75.
  uint32_t t = frame % kPulsePeriod;
  if (t > kPulseHalf) t = kPulsePeriod - t;
  const float x = static_cast<float>(t) / kPulseHalf;
  const float squared = x * x;
  return 1.0f - squared * squared;
}

void DrawNetStatusLine(plat::gfx::Device& device) {
  const GAMEBRIMO_CDrawTask* task = GetNetLinks().drawTask;
  if (task == nullptr) return;
  const NetStatusLine line = NetStatusText(*task);
  if (line.text[0] == u'\0') return;
  const float alpha = NetStatusPulse(g_FrameTime.frameCount);
  DrawTextShadow(&device, kOverlayFont, line.text, Vec2(640.0f, 40.0f), Vec2(0.7f, 0.7f), Vec2(0.0f, 0.0f),
                 Vec2(3.0f, 3.0f), false, MakeColorHsva(0.0f, 1.0f, 1.0f, alpha),
                 MakeColorHsva(0.0f, 0.0f, 0.0f, alpha), 4, true);
}

void DrawNetErrorBox(plat::gfx::Device& device) {
  const GAMEBRIMO_CLiveTask* live = LiveTask();
  if (live == nullptr || live->errorShown == 0) return;
  const char16_t* text = NetErrorText(live->errorKind);
  const Vec2 scale(0.8f, 0.8f);
  Vec2 size;
  MeasureText(&size, kOverlayFont, text, scale);
  // The box follows the measured text with 5 units of margin on every side, so measuring and
  // drawing must use the same scale.
  const float w = size.x + 10.0f;
  const float h = size.y + 10.0f;
  VQMLineDrawSquareFill(&device, RectF{640.0f - w / 2, 360.0f - h / 2, 640.0f + w / 2, 360.0f + h / 2}, 0xFF000000u,
                        false);
  DrawText(&device, kOverlayFont, text, Vec2(640.0f, 360.0f), scale, Vec2(0.0f, 0.0f), false, 0xFFFFFFFFu, 4, true);
}
