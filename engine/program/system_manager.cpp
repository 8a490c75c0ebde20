// The system managers and the platform build; see system_manager.h.
//
// Index:
//   base manager
//   PC manager
//   cabinet manager: board, coin slots and credit task, key controllers, card readers,
//                    network tasks
//   preload task
//   build and shutdown
#include "engine/program/system_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cabinet/cabinet_io.h"
#include "cabinet/input_pad_ktoio.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/coin_log.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/operator_settings.h"
#include "engine/application.h"
#include "engine/program/boot.h"
#include "engine/game_data.h"
#include "engine/input_device.h"
#include "engine/key_controller.h"
#include "engine/profiler.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/name_entry.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/scene_queries.h"
#include "game/select_lists.h"
#include "game/stage_results.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_overlay.h"
#include "netclient/player_data_block.h"
#include "netclient/webapi_csv.h"
#include "platform/log.h"
#include "platform/win/time.h"

QBDX_SystemManager* g_DxSystemManager = nullptr;
QBJVS_SystemManager* g_JvsSystemManager = nullptr;
QB_PreloadTask* g_PreloadTask = nullptr;
BoardWaitSleepFn QBJVS_SystemManager::sleepFn = plat::SleepMs;

namespace {

constexpr const char* kBoardPort = "COM2";
constexpr int32_t kBattleButtons = 26;

QB_TaskList& RootTasks() { return g_DxSystemManager->application->taskList; }

}  // namespace

// =================================================================================
// Base manager
// =================================================================================

QB_SystemManager::~QB_SystemManager() = default;

GAME_KeyControler* QB_SystemManager::GetBattleKeyControler(int side) const {
  if (side != 0 && side != 1) return nullptr;
  const int32_t k = GetGameData().controllerSide[side];
  if (k != 0 && k != 1) return nullptr;
  return battleKeyControlers[k];
}

// =================================================================================
// PC manager
// =================================================================================

QBDX_SystemManager::QBDX_SystemManager() { unusedRng.Construct(); }

QBDX_SystemManager::~QBDX_SystemManager() {
  if (application != nullptr) {
    application->taskList.RemoveTasks(QB_TaskSerchEngine_PriorityMask(0xFFFFFFFF));
    application.reset();
  }
  GetInputDeviceTable().Clear();
}

int QBDX_SystemManager::Init(const void* /*lowResolution: always a 1280×720 application*/) {
  auto app = std::make_unique<QBWin_CApplication>();
  QB_AppDescriptor descriptor{};
  std::snprintf(descriptor.title, sizeof(descriptor.title), "%s", "Lumodrop");
  descriptor.width = 1280;
  descriptor.height = 720;
  if (!app->Create(descriptor)) return 0;
  application = std::move(app);
  GetProfiler().SetTimer(std::make_unique<QBWin_HQTimer>());
  EngineRng* rngs = AllocateEngineRngs(2);
  rngs[0].Seed(GetClock().Timer().GetMs());
  rngs[1].Seed(GetClock().Timer().GetMs());
  return 1;
}

int QBDX_SystemManager::CreateInputManager() {
  GetInputDeviceTable().Allocate(5);
  // The application never receives the module and window handles (the window is the
  // framework's), so the DirectInput object is not created and no PC device opens.
  return GetDirectInput().Create(application->instance, application->window) ? 1 : 0;
}

int QBDX_SystemManager::CreateSystemKeyControler() {
  QBDX_CInputKeyBoardFactory factory;
  int32_t index = -1;
  if (!GetInputDeviceTable().Add(&factory, &index)) return 0;
  static_cast<QBDX_CInputKeyBoard*>(GetInputDeviceTable().Get(index))->Open();
  auto* controler = static_cast<GAME_KeyControler*>(
      RootTasks().AddTask(GAMEDX_SystemKeyControlerFactory(), kPrioritySystemKeyControler));
  if (controler == nullptr) return 0;
  controler->Init(index, 29);
  systemKeyControler = controler;
  keyboardDeviceIndex = index;
  return 1;
}

int QBDX_SystemManager::CreateBattleKeyControlers() {
  for (int k = 0; k < 2; ++k) {
    QBDX_CInputPadFactory factory;
    int32_t index = -1;
    if (!GetInputDeviceTable().Add(&factory, &index)) return 0;
    const bool padOpen = static_cast<QBDX_CInputPad*>(GetInputDeviceTable().Get(index))->Open(k);
    if (!padOpen && keyboardDeviceIndex < 0) return 0;
    const int32_t device = padOpen ? index : keyboardDeviceIndex;
    const uint32_t priorities[2] = {kPriorityBattleKeySide0 + k, kPriorityBattleKey2Side0 + k};
    GAME_KeyControler** slots[2] = {&battleKeyControlers[k], &secondBattleKeyControlers[k]};
    for (int c = 0; c < 2; ++c) {
      auto* controler = static_cast<GAMEDX_BattleKeyControler*>(
          RootTasks().AddTask(GAMEDX_BattleKeyControlerFactory(), priorities[c]));
      if (controler == nullptr) return 0;
      controler->Init(device, kBattleButtons);
      if (!padOpen) controler->SetKeyboardMap(k);
      controler->player = k;
      *slots[c] = controler;
    }
  }
  return 1;
}

int QBDX_SystemManager::CreateDeviceTasks() {
  RootTasks().AddTask(GAME_InputTaskFactory(), kPriorityInputTask);
  return 1;
}

// =================================================================================
// Cabinet manager
// =================================================================================

QBJVS_SystemManager::~QBJVS_SystemManager() { GetCabinetIo().Close(); }

int QBJVS_SystemManager::Init(const void* /*argument*/) {
  CabinetIo& io = GetCabinetIo();
  // The operator reads why the cabinet shows I/O ERROR in the coin log: the diagnostic
  // log is off on a cabinet.
  if (!io.Open(kBoardPort, kBoardKindFastIo) && !io.Open(kBoardPort, kBoardKindJvs)) {
    CoinLog("cabinet: I/O ERROR: no I/O board opens on %s, neither the cabinet board nor a JVS chain\n", kBoardPort);
    return 0;
  }
  for (int tries = 0; !io.IsReady();) {
    io.Poll();
    if (++tries > kReadyTries) {
      CoinLog("cabinet: I/O ERROR: the I/O board was not ready after %d polls\n", kReadyTries);
      io.Close();
      errorCode = 1;
      return 0;
    }
    sleepFn(kBoardWaitMs);
  }
  // The configuration wait has the same bound as the readiness wait and ends the same
  // way: a board that never says which monitor it drives leaves the cabinet unusable,
  // and waiting for it without end would hang the boot before any window exists.
  int config = -1;
  for (int tries = 0; config == -1; ++tries) {
    if (tries >= kConfigTries) {
      CoinLog("cabinet: I/O ERROR: the I/O board did not report its configuration in %d polls\n", kConfigTries);
      io.Close();
      errorCode = 1;
      return 0;
    }
    sleepFn(kBoardWaitMs);
    io.Poll();
    config = io.GetBoardConfig();
  }
  lowResolution = (config & 1) == 0 ? 1 : 0;
  boardReady = 1;
  return 1;
}

int QBJVS_SystemManager::CreateSystemTasks() {
  CabinetIo& io = GetCabinetIo();
  if (boardReady != 0) {
    // The factory gives the task its three counters cleared.
    RootTasks().AddTask(GAME_JVSSystemCtrFactory(&errorCode), kPriorityBoardWatch);
  }
  CoinCreditState& coins = GetCoinCreditState();
  const uint32_t units = io.GetBoardCount();
  if (units == 1 && io.GetCoinSlotCount(1) >= 1 && io.GetCoinSlotCount(1) >= 1) {
    coins.AssignCoinSlot(0, 0, 0);
    if (io.GetCoinSlotCount(1) >= 2) {
      coins.AssignCoinSlot(1, 0, 1);
    } else {
      coins.AssignCoinSlot(1, -1, -1);
    }
  } else if (units == 2 && io.GetCoinSlotCount(1) >= 1 && io.GetCoinSlotCount(1) >= 1 && io.GetCoinSlotCount(2) >= 1 &&
             io.GetCoinSlotCount(2) >= 1) {
    coins.AssignCoinSlot(0, 0, 0);
    coins.AssignCoinSlot(1, 1, 0);
  } else {
    // A board that never became ready has said why already.
    if (boardReady != 0) {
      CoinLog("cabinet: I/O ERROR: the I/O board's %u units have no coin slot layout the game can use\n", units);
    }
    errorCode = 1;
    return 1;
  }
  creditTask = static_cast<GAME_CCreditTask*>(RootTasks().AddTask(GAMEJVS_CCreditTaskFactory(), kPriorityCreditTask));
  return 1;
}

int QBJVS_SystemManager::CreateBattleKeyControlers() {
  if (boardReady == 0) return 0;
  CabinetIo& io = GetCabinetIo();
  const uint32_t units = io.GetBoardCount();
  bool second = false;
  int32_t secondUnit = 0;
  int32_t secondGroup = 0;
  if (units == 1) {
    second = io.GetCoinSlotCount(1) >= 2;
    secondGroup = 2;
  } else if (units == 2 && io.GetCoinSlotCount(1) >= 1 && io.GetCoinSlotCount(2) >= 1) {
    second = true;
    secondUnit = 1;
    secondGroup = 1;
  } else {
    return 0;
  }

  QB_SystemManager& pc = *g_DxSystemManager;
  const struct {
    int32_t unit, group;
    uint32_t first, again;
  } sides[2] = {{0, 1, kPriorityBattleKeySide0, kPriorityBattleKey2Side0},
                {secondUnit, secondGroup, kPriorityBattleKeySide1, kPriorityBattleKey2Side1}};
  for (int side = 0; side < (second ? 2 : 1); ++side) {
    QBKtoIO_CInputPadFactory padFactory;
    int32_t pad = -1;
    if (!GetInputDeviceTable().Add(&padFactory, &pad)) return 0;
    static_cast<QBKtoIO_CInputPad*>(GetInputDeviceTable().Get(pad))->SetPlayer(sides[side].unit, sides[side].group);
    GAME_KeyControler** slots[2] = {&pc.battleKeyControlers[side], &pc.secondBattleKeyControlers[side]};
    const uint32_t priorities[2] = {sides[side].first, sides[side].again};
    for (int c = 0; c < 2; ++c) {
      auto* controler =
          static_cast<GAME_KeyControler*>(RootTasks().AddTask(GAMEJVS_BattleKeyControlerFactory(), priorities[c]));
      if (controler == nullptr) return 0;
      controler->Init(pad, kBattleButtons);
      controler->player = side;
      *slots[c] = controler;
    }
  }
  return 1;
}

int QBJVS_SystemManager::CreateDeviceTasks() {
  int32_t secondUnit = 0;
  const bool disabled = boardReady == 0;
  if (!disabled) {
    const uint32_t units = GetCabinetIo().GetBoardCount();
    if (units != 1 && units != 2) return 0;
    secondUnit = units == 2 ? 1 : 0;
  }
  const uint32_t priorities[2] = {kPriorityCardTask1, kPriorityCardTask2};
  const int32_t unitsOf[2] = {0, disabled ? 1 : secondUnit};
  for (int player = 0; player < 2; ++player) {
    auto* task = static_cast<GAMEKtoIO_CCardTask*>(RootTasks().AddTask(GAME_CCardTaskFactory(), priorities[player]));
    if (task == nullptr) return 0;
    task->unit = unitsOf[player];
    task->player = player;
    if (disabled) task->Disable();
    cardTasks[player] = task;
  }
  return 1;
}

int QBJVS_SystemManager::CreateNetworkTasks() {
  liveTask = static_cast<GAMEBRIMO_CLiveTask*>(RootTasks().AddTask(GAME_CLiveTaskFactory(), kPriorityLiveTask));
  // The network-service client starts on the first frames.
  if (liveTask != nullptr) liveTask->PushTextRequest(0, 0, 0, nullptr, nullptr);
  drawTask = static_cast<GAMEBRIMO_CDrawTask*>(RootTasks().AddTask(GAME_CDrawTaskFactory(), kPriorityDrawTask));
  ReadGameRegistryValues();
  return 1;
}

// =================================================================================
// Preload task
// =================================================================================

int32_t QB_PreloadTask::Execute() {
  if (runState_ == 6) Step();
  return 0;
}

void QB_PreloadTask::Step() {
  if (done != 0) return;
  GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  if (live == nullptr) {
    done = 1;  // nothing to queue the requests on
    return;
  }
  // Each step waits for the requests before it, but only while the network is up (the
  // live task online and not showing a failure): with the network down the requests
  // wait in the live queue and the start-up goes on, since each would otherwise hold the
  // logo for its refusals or its unanswered waits and its error box, minutes in all.
  const bool networkUp = live->online != 0 && live->state != kLiveStateError;
  if (!live->IsQueueEmpty() && networkUp) return;
  switch (step) {
    case 0: StepQueueInfoRequests(); break;
    case 1: StepQueueSettings(); break;
    case 2: StepWaitCardId(); break;
    case 3: StepQueueRankings(); break;
    default: done = 1; break;
  }
}

void QB_PreloadTask::StepQueueInfoRequests() {
  for (int32_t command : {12, 13, 5, 17, 16}) {
    g_JvsSystemManager->liveTask->PushTextRequest(command, 0, 0, nullptr, nullptr);
  }
  step = 1;
}

void QB_PreloadTask::StepQueueSettings() {
  g_JvsSystemManager->liveTask->PushTextRequest(9, sizeof(OperatorSettings), 0, nullptr, nullptr, &g_OperatorSettings);
  step = 2;
}

// The server's information text names the card of a session left open; that session is
// ended first. The reply may not name one at all, so the wait has a bound.
void QB_PreloadTask::StepWaitCardId() {
  GAMEBRIMO_CLiveTask& live = *g_JvsSystemManager->liveTask;
  if (live.state == kLiveStateError || live.online == 0) {
    step = 3;
    return;
  }
  std::unique_ptr<ZOP::GameServerInfo::CGameServerInfo> parser = CreateGameServerInfo();
  std::unique_ptr<ZOP::CsvParams::CCsvParams> pairs = parser ? parser->Parse(GetBrimoBase().GetGameServerInfo())
                                                             : nullptr;
  if (const char* cardId = pairs ? pairs->GetValue("card_id") : nullptr) {
    live.SetPlayerCardId(0, cardId);
    live.PushRequest(23, -1, 0, 0, nullptr);
    step = 3;
    return;
  }
  if (++cardIdWaitFrames_ >= kCardIdWaitFrames) {
    plat::DebugLog("preload: no card_id from the game server after %u frames", kCardIdWaitFrames);
    step = 3;
  }
}

void QB_PreloadTask::StepQueueRankings() {
  for (int32_t command = 35; command <= 46; ++command) {
    g_JvsSystemManager->liveTask->PushRequest(command, 0, 0, 0, nullptr);
  }
  step = 4;
}

// =================================================================================
// Build and shutdown
// =================================================================================

namespace {

// The cabinet and the game build on the engine alone; what they need of the managers
// is handed over here, once: the cabinet before its tasks exist, the game once the
// managers are complete.
void NotifyShellOnLiveTask(int kind, int a, int b) {
  if (g_JvsSystemManager != nullptr && g_JvsSystemManager->liveTask != nullptr) {
    g_JvsSystemManager->liveTask->NotifyShell(kind, a, b);
  }
}

int PushOnLiveTask(int32_t command, int32_t argument, int32_t value, int32_t player, const char* text) {
  GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  return live != nullptr ? live->PushRequest(command, argument, value, player, text) : 0;
}

int PushTextOnLiveTask(int32_t command, int32_t argument, int32_t value, const char* extra, const char* text,
                       const void* payload) {
  GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  return live != nullptr ? live->PushTextRequest(command, argument, value, extra, text, payload) : 0;
}

// The store's texts that the network test shows, each copied out of its fixed field
// (a reply may fill a field to its last byte without a terminator).
const char* NetworkInfoText(int item) {
  static char text[AdapterInfoBlock::kMacSize + 1];
  const QBBRIMO_CBase& base = GetBrimoBase();
  // Copies: the service may send any of these again while the page reads them.
  const StoreInfo store = base.GetStoreInfo();
  const AdapterInfoBlock adapter = base.GetAdapterInfo();
  char globalAddress[32];
  base.CopyGlobalAddress(globalAddress);
  const auto copy = [](const char* field, size_t size) {
    const size_t length = strnlen(field, std::min(size, sizeof text - 1));
    std::memcpy(text, field, length);
    text[length] = '\0';
    return text;
  };
  switch (item) {
    case kNetInfoShopName: return copy(store.name, sizeof store.name);
    case kNetInfoShopAddress: return copy(store.address, sizeof store.address);
    case kNetInfoGlobalAddress: return copy(globalAddress, sizeof globalAddress);
    case kNetInfoIpAddress: return copy(adapter.address, sizeof adapter.address);
    case kNetInfoSubnetMask: return copy(adapter.mask, sizeof adapter.mask);
    case kNetInfoMacAddress: return copy(adapter.mac, sizeof adapter.mac);
    case kNetInfoGateway: return copy(adapter.gateway, sizeof adapter.gateway);
    case kNetInfoDhcpServer: return copy(adapter.dhcpServer, sizeof adapter.dhcpServer);
    case kNetInfoDnsServer: return copy(adapter.dnsServer, sizeof adapter.dnsServer);
    case kNetInfoServiceVersion: return copy(base.serviceVersion, sizeof base.serviceVersion);
    case kNetInfoLibraryVersion: return copy(base.libraryVersion, sizeof base.libraryVersion);
    default: return "";
  }
}

// The network side of a player's card: his card data block and the card of his web-API
// manager.
void ResetCardData(int player) {
  if (player != 0 && player != 1) return;
  g_PlayerDataBlocks[player].Reset();
  GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  if (live != nullptr) live->GetZOPManager(player)->ResetCard();
}

void ShowErrorScreen() { g_GamePhase = kPhaseErrorScreen; }

GAME_KeyControler* BattleKeyControlerOfSide(int side) {
  return g_DxSystemManager != nullptr ? g_DxSystemManager->GetBattleKeyControler(side) : nullptr;
}

void HandOverToCabinet(QBJVS_SystemManager& cabinet) {
  CabinetLinks links;
  links.errorCode = &cabinet.errorCode;
  links.coinCredit = &cabinet.coinCredit;
  links.userSelectEnable = &cabinet.userSelectEnable;
  links.creditTask = &cabinet.creditTask;
  links.cardTasks = cabinet.cardTasks;
  links.gamePhase = &g_GamePhase;
  links.lastCoins = &g_LastCoins;
  links.lastCredits = &g_LastCredits;
  links.lowResolution = &cabinet.lowResolution;
  links.bootTime = &g_BootTime;
  links.notifyShell = NotifyShellOnLiveTask;
  links.pushRequest = PushOnLiveTask;
  links.pushTextRequest = PushTextOnLiveTask;
  links.isLiveQueueEmpty = IsLiveQueueEmpty;
  links.networkInfoText = NetworkInfoText;
  links.resetCardData = ResetCardData;
  links.showErrorScreen = ShowErrorScreen;
  links.isJoinInAllowed = IsJoinInAllowed;
  links.continueCreditHook = ContinueCreditHook;
  links.battleKeyControler = BattleKeyControlerOfSide;
  SetCabinetLinks(links);
}

bool FinishOrStepPreload() {
  if (g_PreloadTask == nullptr) return true;
  if (g_PreloadTask->done != 0) {
    delete g_PreloadTask;
    g_PreloadTask = nullptr;
    return true;
  }
  g_PreloadTask->Step();
  return false;
}

int32_t LauncherStatus() {
  const GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  return live != nullptr ? live->GetLauncherStatus() : -1;
}

void HandOverToGame(QBJVS_SystemManager& cabinet) {
  GameLinks links;
  links.battleKeyControler = BattleKeyControlerOfSide;
  links.creditTask = cabinet.creditTask;
  links.liveTask = cabinet.liveTask;
  links.cabinetErrorCode = &cabinet.errorCode;
  links.finishOrStepPreload = FinishOrStepPreload;
  if (cabinet.liveTask != nullptr) links.launcherStatus = LauncherStatus;
  SetGameLinks(links);
}

// The card id a player's web-API manager holds, for the game data's end of a session.
const char* ManagerCardId(int player) {
  GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  const GAMEBRIMO_CZOPManager* manager = live != nullptr ? live->GetZOPManager(player) : nullptr;
  return manager != nullptr ? manager->GetCardId() : nullptr;
}

void HandOverToNetclient(QBJVS_SystemManager& cabinet) {
  NetLinks links;
  links.liveTask = cabinet.liveTask;
  links.drawTask = cabinet.drawTask;
  links.cardTasks[0] = cabinet.cardTasks[0];
  links.cardTasks[1] = cabinet.cardTasks[1];
  links.creditTask = cabinet.creditTask;
  links.battleKeyControler = BattleKeyControlerOfSide;
  links.userSelectEnable = &cabinet.userSelectEnable;
  links.gameMode = &g_GameMode;
  links.humanSide = &g_HumanSide;
  for (int side = 0; side < 2; ++side) {
    links.entryDone[side] = &g_SidePlayRecords[side].entryDone;
    links.sideCharacter[side] = &g_SidePlayRecords[side].characterId;
  }
  links.runScore = &g_RunResults.runScore;
  links.buildSelectLists = BuildSelectLists;
  links.takeCardCharacter = SelectCardCharacter;
  links.openNameEntry = OpenNameEntry;
  SetNetLinks(links);
  SetCardIdSource(ManagerCardId);
}

}  // namespace

int BuildPlatform() {
  g_DxSystemManager = new QBDX_SystemManager;
  g_JvsSystemManager = new QBJVS_SystemManager;
  QBDX_SystemManager& pc = *g_DxSystemManager;
  QBJVS_SystemManager& cabinet = *g_JvsSystemManager;
  HandOverToCabinet(cabinet);

  cabinet.Init(nullptr);
  const uint32_t lowResolution = cabinet.lowResolution;
  // The other steps' results are ignored, but without the application there is no
  // task list to build into (its creation cannot fail in practice).
  if (pc.Init(&lowResolution) == 0) return 0;
  cabinet.CreateSystemTasks();
  pc.CreateInputManager();
  cabinet.CreateBattleKeyControlers();
  pc.CreateDeviceTasks();
  RootTasks().AddTask(GAME_CTestModeBreakCheckerFactory(), kPriorityTestModeBreakChecker);
  cabinet.CreateDeviceTasks();
  cabinet.CreateNetworkTasks();
  g_PreloadTask = new QB_PreloadTask;
  HandOverToNetclient(cabinet);
  HandOverToGame(cabinet);
  return 0;
}

int ShutdownPlatform() {
  SetGameLinks(GameLinks{});
  SetNetLinks(NetLinks{});
  SetCardIdSource(nullptr);
  SetCabinetLinks(CabinetLinks{});
  delete g_DxSystemManager;
  g_DxSystemManager = nullptr;
  delete g_JvsSystemManager;
  g_JvsSystemManager = nullptr;
  // A run that never finished its start-up (the error screen) still holds the task.
  delete g_PreloadTask;
  g_PreloadTask = nullptr;
  return 0;
}
