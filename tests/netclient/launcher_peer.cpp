// launcher_peer: the cabinet's platform launcher as the launcher-link tests need it, a
// process of its own beside the game. It opens the launcher's objects in the run dir
// ($QUILLON_RUN_DIR): the busy and pipe-failed events, the 128-byte shared block with
// its mutex, and (unless --no-pipe) the launcher pipe, on which it accepts the game
// (unless --no-accept: then it listens and never answers) and prints each byte the
// game writes as "byte N". Commands, one per line on stdin:
//
//   status VALID MS   write the valid flag (byte 0) and the status word (bytes 4-7)
//   busy              print "busy B", byte 1 of the block
//   events            print "events busy=B pipefailed=F"
//   stop-reading      leave the game's bytes unread ("reading off")
//   read              read them again ("reading on")
//   lock              take the block's mutex and keep it ("locked")
//   unlock            let it go ("unlocked")
//   quit              end (also at the end of stdin)
//
// Prints "ready" once everything is open. The block is touched only under its mutex.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "netclient/client/shell_link.h"
#include "platform/win/pipe/pipe.h"
#include "platform/win/shm/shm.h"
#include "tests/support/peer_output.h"

namespace {

namespace pipe = plat::pipe;

using testsupport::Say;

class Launcher {
 public:
  bool Open(bool withPipe, bool accept) {
    if (busy_.Open(kShellBusyEventName) != 0 || pipeFailed_.Open(kShellPipeFailedEventName) != 0) return false;
    if (mutex_.Open(kShellMutexName) != 0) return false;
    {
      std::lock_guard lock(mutex_);
      bool first = false;
      if (memory_.Open(kShellMemoryName, ShellBlock::kSize, first) != 0) return false;
    }
    if (withPipe) {
      if (server_.Create(kShellPipeName) != pipe::kErrorSuccess) return false;
      if (accept) reader_ = std::thread(&Launcher::ReadGame, this);
    }
    return true;
  }

  void Close() {
    stop_ = true;
    server_.Cancel();
    connection_.Disconnect();
    readable_.notify_all();
    if (reader_.joinable()) reader_.join();
    server_.Close();
    if (holding_) mutex_.unlock();
    std::lock_guard lock(mutex_);
    memory_.Close();
  }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    uint8_t* block = static_cast<uint8_t*>(memory_.Data());
    if (command == "status") {
      int valid = 0;
      int32_t ms = 0;
      in >> valid >> ms;
      std::lock_guard lock(mutex_);
      block[ShellBlock::kValidOffset] = static_cast<uint8_t>(valid);
      std::memcpy(block + ShellBlock::kStatusOffset, &ms, sizeof ms);
      Say("status set");
    } else if (command == "busy") {
      std::lock_guard lock(mutex_);
      Say("busy %d", block[ShellBlock::kBusyOffset]);
    } else if (command == "events") {
      Say("events busy=%d pipefailed=%d", busy_.IsSet() ? 1 : 0, pipeFailed_.IsSet() ? 1 : 0);
    } else if (command == "stop-reading" || command == "read") {
      {
        std::lock_guard lock(readLock_);
        reading_ = command == "read";
      }
      readable_.notify_all();
      Say("reading %s", reading_ ? "on" : "off");
    } else if (command == "lock") {
      mutex_.lock();
      holding_ = true;
      Say("locked");
    } else if (command == "unlock") {
      holding_ = false;
      mutex_.unlock();
      Say("unlocked");
    }
  }

 private:
  // Accepts the game and prints its bytes while reading is on.
  void ReadGame() {
    while (!stop_) {
      if (!connected_) {
        connected_ = server_.Accept(&connection_, 200) == pipe::kErrorSuccess;
        continue;
      }
      {
        std::unique_lock lock(readLock_);
        readable_.wait(lock, [&] { return reading_ || stop_; });
      }
      if (stop_) break;
      uint8_t byte = 0;
      uint32_t got = 0;
      const uint32_t error = connection_.Read(&byte, 1, &got);
      if (error == pipe::kErrorSuccess && got == 1) {
        Say("byte %d", byte);
      } else if (error != pipe::kErrorMoreData) {
        connection_.Disconnect();
        connected_ = false;
      }
    }
  }

  plat::shm::NamedEvent busy_;
  plat::shm::NamedEvent pipeFailed_;
  plat::shm::NamedMutex mutex_;
  plat::shm::SharedMemory memory_;
  bool holding_ = false;
  pipe::PipeServer server_;
  pipe::PipeConnection connection_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  bool connected_ = false;  // reader thread only
  std::mutex readLock_;
  std::condition_variable readable_;
  bool reading_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  bool withPipe = true;
  bool accept = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-pipe") {
      withPipe = false;
    } else if (arg == "--no-accept") {
      accept = false;
    } else {
      std::fprintf(stderr, "usage: launcher_peer [--no-pipe] [--no-accept]\n");
      return 2;
    }
  }
  Launcher launcher;
  if (!launcher.Open(withPipe, accept)) {
    std::fprintf(stderr, "launcher_peer: cannot open the launcher's objects\n");
    return 1;
  }
  Say("ready");
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") break;
    launcher.Run(line);
  }
  launcher.Close();
  return 0;
}
