// The service core's frame (see brimo_service.h).
#include "service/src/brimo_service.h"

#include <cstring>
#include <span>

#include "platform/service/service.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "service/src/log_file.h"
#include "service/src/service_config.h"

namespace {

constexpr uint32_t kDefaultPeriodSeconds = 1800;
// The longest the command loop waits for a command before it looks at its flags again.
constexpr uint32_t kCommandWaitMs = 100;

bool Logging() { return GetServiceConfig().LogLevel != 0; }

void PutWord(uint8_t* message, int word, int32_t value) {
  std::memcpy(message + word * 4, &value, sizeof(value));
}

int32_t GetWord(const uint8_t* message, int word) {
  int32_t value;
  std::memcpy(&value, message + word * 4, sizeof(value));
  return value;
}

}  // namespace

void CreateDirectoryTree(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= 260) return;
  plat::EnsureDirectory(plat::MapWindowsPath(path));
}

CBrimoService::~CBrimoService() { Stop(); }

int CBrimoService::Init() {
  ServiceConfig& config = GetServiceConfig();
  CreateDirectoryTree(config.LogPath);
  CreateDirectoryTree(config.NewsPath);
  CreateDirectoryTree(config.EventPath);
  if (config.ConditionTime == 0) config.ConditionTime = kDefaultPeriodSeconds;
  if (config.EventNextTime == 0) config.EventNextTime = kDefaultPeriodSeconds;
  GetSystemLog().InitChannel(kSystemLogChannel);
  return OpenMailbox() ? 1 : 0;
}

bool CBrimoService::OpenMailbox() {
  if (m_mailbox.Open(&CBrimoService::OnMailboxMessage, this) != 0) return true;
  if (m_mailbox.Refused()) {
    // A block we cannot trust (another user's, or not of our making) must neither stop
    // nor crash the service: it runs on without the mailbox, and the operator is told.
    std::string text = "mailbox refused: " + m_mailbox.ErrorText() + "; running without the mailbox";
    plat::service::ReportEvent(text.c_str());
    if (Logging()) GetSystemLog().Write(1, "error: %s", text.c_str());
    return true;
  }
  m_lastError = m_mailbox.LastError();
  m_failureText = "memmapped class initialization error: " + m_mailbox.ErrorText();
  if (Logging()) {
    GetSystemLog().Write(1, "error: memmapped class initialization error. code: 0x%08X", m_lastError);
  }
  return false;
}

int CBrimoService::PushCommand(const void* data, uint32_t size) {
  return m_commandRing.Push(data, size);
}

void CBrimoService::SetPaused(bool paused) {
  {
    std::lock_guard lock(m_loopLock);
    m_paused = paused ? 1 : 0;
  }
  m_loopWake.notify_all();
}

void CBrimoService::RequestQuit() {
  {
    std::lock_guard lock(m_loopLock);
    m_quit = 1;
  }
  m_loopWake.notify_all();
  m_commandRing.Wake();
}

void CBrimoService::TakeCommand() {
  const std::span<const uint8_t> command = m_commandRing.Peek();
  if (command.empty()) return;
  // The command handlers are not built yet: a command is taken and freed unanswered.
  m_commandRing.Pop();
}

int CBrimoService::CommandLoop() {
  CLogFile& log = GetSystemLog();
  if (Logging()) {
    log.WriteSeparator();
    log.Write(1, "program is started.");
  }
  while (m_quit == 0) {
    {
      // Paused between commands: no lock of the rings is held, and quit ends it at once.
      std::unique_lock lock(m_loopLock);
      m_loopWake.wait(lock, [this] { return m_paused == 0 || m_quit != 0; });
    }
    // A pause or quit that comes while we wait here wakes us through the ring.
    if (!m_commandRing.WaitForMessage(kCommandWaitMs) || m_paused != 0 || m_quit != 0) continue;
    TakeCommand();
  }
  if (Logging()) {
    log.Write(1, "program is ended.");
    log.WriteSeparator();
  }
  return 1;
}

int CBrimoService::Stop() {
  m_mailbox.Close();
  RequestQuit();
  return 1;
}

void CBrimoService::OnMailboxMessage(const uint8_t* data, int32_t size, int32_t sender,
                                     void* user) {
  auto* core = static_cast<CBrimoService*>(user);
  if (core == nullptr || data == nullptr || size < 8) return;
  if (GetWord(data, kMailboxStop) == 1) {
    if (Logging()) GetSystemLog().Write(1, "mailbox: stop requested by process %d.", sender);
    core->RequestQuit();
  }
}

void CBrimoService::PostMailboxMessage(int32_t gameRunning, int32_t stop, int32_t error,
                                       uint32_t code) {
  uint8_t data[kMailboxDataSize];
  if (!m_mailbox.CopyData(data)) return;
  // Word 3 (the store number) and the words after 4 keep what the block holds.
  PutWord(data, kMailboxGameRunning, gameRunning);
  PutWord(data, kMailboxStop, stop);
  PutWord(data, kMailboxError, error);
  PutWord(data, kMailboxErrorCode, static_cast<int32_t>(code));
  for (uint32_t waited = 0; m_mailbox.Post(data) == 0; ++waited) {
    if (waited >= kMailboxPostLimitMs) {
      if (Logging()) {
        GetSystemLog().Write(1, "error: mailbox message was not taken by the peer. "
                                "game=%d stop=%d error=%d code=0x%08X",
                             gameRunning, stop, error, code);
      }
      return;
    }
    plat::SleepMs(1);
  }
}

void CBrimoService::PublishGameState(int32_t gameRunning) {
  m_gameRunning = gameRunning;
  PostMailboxMessage(gameRunning, 0, 0, 0);
}

void CBrimoService::PostIncomeError(uint32_t code) { PostMailboxMessage(0, 1, 1, code); }
