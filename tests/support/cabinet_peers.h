// The cabinet's peers for one test: the fake driver library (libfake_cabio.so) with its
// register file, and the software card reader (tools/card_peer) as a real process.
// Each lives in the test's own folder and run dir, named to the game through the
// settings it reads (QUILLON_CABIO_LIBRARY, QUILLON_FAKE_CABIO_STATE, QUILLON_RUN_DIR),
// which are restored when the helper goes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/rfid_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_cabio/fake_cabio_state.h"

namespace testsupport {

class FakeDriver {
 public:
  FakeDriver() = default;
  ~FakeDriver() { FakeCabioUnmap(state_); }
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  // Copies the built library into dir (a folder only we may change, as the game
  // demands of a driver library), creates a fresh register file there and names both
  // in the settings. False when any step failed.
  bool Install(const std::filesystem::path& dir, const std::string& builtLibrary) {
    library_ = dir / std::filesystem::path(builtLibrary).filename();
    std::error_code ec;
    std::filesystem::copy_file(builtLibrary, library_, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::permissions(library_, std::filesystem::perms::owner_all, ec);
    const std::filesystem::path file = dir / "cabio_registers";
    std::filesystem::remove(file, ec);
    state_ = FakeCabioMap(file.c_str());
    if (state_ == nullptr) return false;
    librarySetting_.emplace("QUILLON_CABIO_LIBRARY", library_.string());
    stateSetting_.emplace(kFakeCabioStateSetting, file.string());
    return true;
  }
  FakeCabioState& State() { return *state_; }
  const std::filesystem::path& Library() const { return library_; }

 private:
  std::filesystem::path library_;
  FakeCabioState* state_ = nullptr;
  std::optional<ScopedEnv> librarySetting_;
  std::optional<ScopedEnv> stateSetting_;
};

// The software reader's exchange bound, lengthened for the life of a test whose card
// peer is to answer: a peer process on a busy machine may answer later than the
// cabinet's bound, and an exchange that overruns it drops the reader's link for good.
class PatientCardExchange {
 public:
  explicit PatientCardExchange(uint32_t ms = 30000) { SetCardExchangeMs(ms); }
  ~PatientCardExchange() { SetCardExchangeMs(RFIDReaderSW::kExchangeMs); }
  PatientCardExchange(const PatientCardExchange&) = delete;
  PatientCardExchange& operator=(const PatientCardExchange&) = delete;
};

// tools/card_peer serving the card reader's pipe in runDir, which also becomes this
// process's run dir.
class CardPeer {
 public:
  bool Start(const std::string& binary, const std::filesystem::path& runDir, const std::vector<std::string>& args = {}) {
    runDir_.emplace("QUILLON_RUN_DIR", runDir.string());
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return process_.Start(argv, {{"QUILLON_RUN_DIR", runDir.string()}}) &&
           process_.WaitForLine("ready ", 10000).has_value();
  }
  // Sends one command and waits for its answer; true when it was "ok".
  bool Command(const std::string& line) {
    if (!process_.WriteLine(line)) return false;
    const std::optional<std::string> answer = process_.WaitForLine("ok", 10000);
    return answer.has_value() && *answer == "ok";
  }
  // How many log lines so far contain text (every request before this call included).
  int Count(const std::string& text) {
    process_.WriteLine("ping");
    process_.WaitForLine("pong", 10000);
    int count = 0;
    const std::string& output = process_.Output();
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }
  ChildProcess& Process() { return process_; }

 private:
  std::optional<ScopedEnv> runDir_;
  ChildProcess process_;
};

}  // namespace testsupport
