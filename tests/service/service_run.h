// BrimoService as the cabinet runs it, for the end-to-end tests: the real program in
// application mode with a data root of its own, the game played by `pipe_peer game`
// over the real pipe, and the fake remote server as every server: the data server
// (http), the main server on its mixed port (https, and http for the global-address
// page), the second income server (https) and the proxy-page server (the mixed port).
// Adapter 0 is the loopback; alive every 2 seconds once certified.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/wire.h"
#include "service/src/md5.h"
#include "tests/netclient/wire_bytes.h"
#include "tests/service/data_root.h"
#include "tests/service/fake_remote.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bound.h"

namespace testsupport {


using wirebytes::Hex;
using wirebytes::ToHex;

// Ten times what a step takes on a loaded machine: only a fault runs into it.
inline constexpr int kBoundMs = 30000;
inline const char kPipeName[] = "\\\\.\\pipe\\brimo_games";
inline const char kCertConstant[] = "87654321";
inline const char kIncomeUser[] = "incomeus";
inline const char kIncomePassword[] = "pass1234";

struct Got {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
  int64_t ms = 0;  // the game's clock
};

inline uint32_t ErrorCodeOf(const Got& got) {
  return got.payload.size() >= 4 ? pipewire::GetU32(got.payload.data()) : 0;
}

inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string LogText(const std::filesystem::path& root, const char* channel) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "D" / "log", error)) {
    if (entry.path().filename().string().rfind(channel, 0) == 0) text += FileText(entry.path());
  }
  return text;
}

inline std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return pairs;
  std::istringstream in(target.substr(mark + 1));
  for (std::string pair; std::getline(in, pair, '&');) {
    const size_t equals = pair.find('=');
    pairs.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
  }
  return pairs;
}

inline std::string Md5Of(const std::string& text) {
  char md[kMd5TextSize];
  MakeMd5Text(text.data(), text.size(), md);
  return md;
}

inline std::string Md5OfFile(const std::filesystem::path& file) {
  uint8_t digest[kMd5Size];
  if (Md5File(file, digest) == 0) return "unreadable";
  char text[kMd5TextSize];
  BytesToHex(digest, text);
  return text;
}

// The game: pipe_peer in its game mode on one service's run dir.
class Game {
 public:
  bool Start(const std::filesystem::path& root) {
    root_ = root;
    if (!process_.Start({PIPE_PEER_BIN, "game", kPipeName}, {{"QUILLON_ROOT", root.string()}})) return false;
    return process_.WaitForLine("ready", kBoundMs).has_value();
  }
  int Pid() const { return process_.Pid(); }
  void Send(uint32_t code, const std::vector<uint8_t>& payload = {}) {
    process_.WriteLine("send " + std::to_string(code) + " " + (payload.empty() ? "-" : ToHex(payload)));
  }
  void Kill() { process_.Signal(SIGKILL); }
  // LCOMMAND_CONNECT_REQUEST and its reply.
  Got Connect() {
    Send(LCOMMAND_CONNECT_REQUEST);
    return Expect(SCOMMAND_CONNECT_REPLY);
  }

  std::optional<Got> Next(int boundMs = kBoundMs) {
    const std::optional<std::string> line = process_.WaitForLine("got ", WaitBoundMs(boundMs));
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(line->find("got ")));
    std::string word, hex, time;
    Got got;
    in >> word >> got.code >> hex >> time;
    if (hex != "-") got.payload = Hex(hex);
    got.ms = std::stoll(time.substr(2));
    return got;
  }
  // The next message, which must be of `code`.
  Got Expect(uint32_t code, int boundMs = kBoundMs) {
    const bool ranOutBefore = AWaitRanOut();
    const std::optional<Got> got = Next(boundMs);
    if (!got) {
      NoteWaitRanOut();
      // The output and the log once: the first wait that ran out is the one they explain.
      if (ranOutBefore) {
        ADD_FAILURE() << "nothing came (an earlier wait ran out); expected 0x" << std::hex << code;
      } else {
        ADD_FAILURE() << "nothing came within " << boundMs << " ms; expected 0x" << std::hex << code << "\n"
                      << process_.Output() << "the service's log:\n"
                      << LogText(root_, "system");
      }
      return {};
    }
    EXPECT_EQ(got->code, code) << std::hex << "0x" << got->code << " (0x" << ErrorCodeOf(*got) << ") came instead of 0x"
                               << code << "\n"
                               << process_.Output() << "the service's log:\n"
                               << LogText(root_, "system");
    return *got;
  }

 private:
  ChildProcess process_;
  std::filesystem::path root_;
};

class ServiceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(base_.path() / "remote");
    ASSERT_TRUE(remote_.Start(base_.path() / "remote", FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
  }

  // A data root of its own with the registry values (and `extraRegistry`'s lines) and
  // the remote servers' settings.
  std::filesystem::path NewRoot(const std::string& extraSettings = "", const std::string& extraRegistry = "") {
    const std::filesystem::path root = base_.path() / ("run" + std::to_string(++runs_));
    WriteServiceDataRoot(root, conditionTime_, 3,
                         remote_.ServiceSettings(kIncomeUser, kIncomePassword, kCertConstant) + extraSettings,
                         extraRegistry);
    return root;
  }

  // A service on a data root of its own and a game on its pipe.
  struct Cabinet {
    std::filesystem::path root;
    ChildProcess service;
    Game game;
  };
  void Start(Cabinet& cabinet, const std::string& extraSettings = "", const std::string& extraRegistry = "") {
    cabinet.root = NewRoot(extraSettings, extraRegistry);
    StartService(cabinet.service, cabinet.root);
    ASSERT_TRUE(cabinet.game.Start(cabinet.root));
  }

  void StartService(ChildProcess& service, const std::filesystem::path& root) {
    ASSERT_TRUE(service.Start({BRIMO_SERVICE_BIN, "-app"}, {{"QUILLON_ROOT", root.string()},
                                                            {"QUILLON_EVENT_LOG", (root / "events.txt").string()}}));
    ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs)) << service.Output() << FileText(root / "events.txt");
  }

  // The requests the fake server took whose target begins with `path`.
  std::vector<SeenRequest> RequestsTo(const std::string& path) const {
    std::vector<SeenRequest> found;
    for (const SeenRequest& request : remote_.Requests()) {
      if (request.target.compare(0, path.size(), path) == 0) found.push_back(request);
    }
    return found;
  }
  // Waits until at least `count` of them were taken; them.
  std::vector<SeenRequest> WaitForRequests(const std::string& path, size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitBoundMs(kBoundMs));
    std::vector<SeenRequest> found;
    while ((found = RequestsTo(path)).size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
  }

  std::string AliveRoute(const std::string& lines = "") const {
    return "route GET /alive/7/Alive.txt\n" + lines + "end\n";
  }
  std::string CertRoute(const std::string& body) const {
    return "route GET /server/certify.php\nbody " + body + "\nend\n";
  }
  static std::string GoodCertBody(const std::string& picture = "http://127.0.0.1:${HTTP_PORT}/news/pic.png") {
    return "no=123\\nname=Shop\\naddr=1-2 Somewhere\\nticket=T1\\npref=Tokyo\\nhost=game.example:1234\\n"
           "x-ranking=https://127.0.0.1/rank\\nx-img=" +
           picture + "\\n";
  }
  static std::string PictureRoute(const std::string& lines = "body \\x89PNG\\r\\n\\x1a\\npicture\n") {
    return "route GET /news/pic.png\n" + lines + "end\n";
  }

  testsupport::TempDir base_;
  FakeRemote remote_;
  int runs_ = 0;
  uint32_t conditionTime_ = 2;  // seconds between two alives once certified
};

inline std::vector<uint8_t> ClientStart(int pid, const std::string& path) {
  return ClientStartPayload{static_cast<uint32_t>(pid), path, "2.56 2011/07/19"}.Encode();
}

}  // namespace testsupport
