// pipe_peer: the other process in the pipe tests. It plays a well-behaved service or a
// misbehaving client on the pipe named by its second argument (the run dir comes from
// QUILLON_RUN_DIR, as for the programs):
//
//   echo NAME      server endpoint; sends every message back as it came; prints "ready"
//                  once listening and ends when stdin closes.
//   partial NAME   client that starts a 10000-byte message, sends half of it and exits.
//   huge NAME      client whose message announces 0xFFFFFFF0 payload bytes; then waits
//                  (up to 30 s) for the server to end the connection: exit 0 if it did.
//   stranger NAME  switches to user 65534 and connects by hand. Exit 10: the socket
//                  file refused it; 11: the server refused it; 12: it was let in.
//   service NAME   server endpoint playing the network service from a script on stdin
//                  (see ServicePeer); prints "ready" once listening.
//   game NAME      client endpoint playing the game from a script on stdin (see
//                  GamePeer); prints "ready" once connected.
//
// Raw modes speak the layer's framing by hand (record_reader.h) because the point is
// to send what the layer itself never would.
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "netclient/pipe/wire.h"
#include "platform/win/pipe/record_reader.h"
#include "tests/netclient/wire_bytes.h"
#include "tests/support/peer_output.h"

namespace {

// Queues a message, waiting for room as long as it takes (until `stop`): a message of
// the script is never dropped here.
void PushUntilQueued(PipeEndpoint& endpoint, const std::vector<uint8_t>& message, const std::atomic<bool>& stop) {
  while (!stop) {
    endpoint.LockRing(kPipeSendRing);
    const int queued = endpoint.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size()));
    endpoint.UnlockRing(kPipeSendRing);
    if (queued) return;
    ::usleep(1000);
  }
}

// The oldest received message, or nothing within 20 ms.
std::optional<std::vector<uint8_t>> TakeMessage(PipeEndpoint& endpoint) {
  if (!endpoint.WaitRing(kPipeReceiveRing, 20)) return std::nullopt;
  endpoint.LockRing(kPipeReceiveRing);
  const std::span<const uint8_t> received = endpoint.Peek(kPipeReceiveRing);
  std::vector<uint8_t> message(received.begin(), received.end());
  endpoint.Pop(kPipeReceiveRing);
  endpoint.UnlockRing(kPipeReceiveRing);
  return message;
}

int RunEcho(const char* name) {
  PipeEndpoint endpoint;
  if (!endpoint.Open(kPipeModeServer, 1, name, nullptr, nullptr)) {
    std::fprintf(stderr, "echo: open failed: %u\n", endpoint.GetLastPipeError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const std::atomic<bool> never{false};
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
      char c;
      if (::read(0, &c, 1) <= 0) break;  // the test is done with us
    }
    if (const std::optional<std::vector<uint8_t>> message = TakeMessage(endpoint)) {
      PushUntilQueued(endpoint, *message, never);
    }
  }
  endpoint.Close();
  return 0;
}

// Connects to the socket by hand; -1 with errno on failure.
int RawConnect(const char* name) {
  std::filesystem::path path;
  if (plat::pipe::PipeSocketPath(name, &path) != 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Reads the server's one-byte answer (a one-byte record); -1 when none came.
int ReadHandshake(int fd) {
  uint8_t answer[5];
  size_t got = 0;
  while (got < sizeof answer) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return -1;
    const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  return answer[4];
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A record prefix announcing `recordLength`, a pipe header announcing `payloadLength`,
// then `bodyBytes` bytes of payload.
std::vector<uint8_t> Fragment(uint32_t recordLength, uint32_t payloadLength, size_t bodyBytes) {
  std::vector<uint8_t> bytes(plat::pipe::kRecordPrefixSize + PipeMessageHeader::kSize + bodyBytes, 0x5A);
  plat::pipe::PutRecordPrefix(bytes.data(), recordLength);
  PipeMessageHeader{LCOMMAND_CARD_SELECT_REQUEST, payloadLength}.Write(bytes.data() + plat::pipe::kRecordPrefixSize);
  return bytes;
}

int RunPartial(const char* name) {
  const int fd = RawConnect(name);
  if (fd < 0 || ReadHandshake(fd) != 1) return 1;
  // A 10000-byte message of which 5000 bytes are sent.
  const bool ok = SendAll(fd, Fragment(10000, 10000 - PipeMessageHeader::kSize, 5000 - PipeMessageHeader::kSize));
  ::close(fd);
  return ok ? 0 : 1;
}

int RunHuge(const char* name) {
  const int fd = RawConnect(name);
  if (fd < 0 || ReadHandshake(fd) != 1) return 1;
  if (!SendAll(fd, Fragment(0xFFFFFFF0u, 0xFFFFFFF0u - PipeMessageHeader::kSize, 8192))) return 1;
  // The server must end the connection rather than wait for four gigabytes.
  pollfd p{fd, POLLIN, 0};
  char sink[256];
  while (::poll(&p, 1, 30000) > 0) {
    if (::read(fd, sink, sizeof sink) <= 0) {
      ::close(fd);
      return 0;
    }
  }
  ::close(fd);
  return 1;
}

int RunStranger(const char* name) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
  const int fd = RawConnect(name);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 10 : 13;
  const int answer = ReadHandshake(fd);
  ::close(fd);
  if (answer == 0) return 11;
  return answer == 1 ? 12 : 13;
}

// ---------------------------------------------------------------------------------------
// service: the network service as a test scripts it. Commands, one per line on stdin:
//
//   reply CODE HEX   send a message of CODE (decimal or 0x...) with the payload HEX
//   send HEX         send these bytes as one message, exactly (a broken header too)
//   auto on|off      answer each request with a well-formed reply of its kind (off at
//                    start); "auto on" or "auto off" once it holds
//   answer CODE TYPE REPLY HEX [REPLY HEX]...
//                    from now on answer requests of CODE (and, for card and ranking
//                    requests, of command TYPE; * for any) with these messages instead
//                    of the automatic reply ("-" for an empty payload); "answer CODE
//                    TYPE silent" answers nothing, "answer CODE TYPE auto" forgets the
//                    entry. Prints "answer set" once it holds
//   flood N          send N notices of several kinds as fast as the pipe takes them
//   stall            stop taking requests off the pipe (the client's writes back up)
//   resume           take them again
//   close            close the pipe (the client sees it end); "closed"
//   exit             end (also at the end of stdin)
//
// Every request taken is printed as "request CODE HEX" (code decimal, payload in hex);
// "sent N" follows each reply, send and flood.

using testsupport::Say;

using wirebytes::Hex;
using wirebytes::Text;
using wirebytes::ToHex;

// What the two scripted peers share: the endpoint, the thread that takes what arrives
// on it, and their stop.
class ScriptedPeer {
 public:
  void Close() {
    stop_ = true;
    if (consumer_.joinable()) consumer_.join();
    endpoint_.Close();
  }

 protected:
  // Opens the endpoint and starts `take` on the consumer thread; false (and says why)
  // when it cannot open.
  template <typename Peer>
  bool OpenWith(PipeMode mode, const char* name, PipeEndCallback onEnd, void (Peer::*take)()) {
    if (!endpoint_.Open(mode, 1, name, onEnd, this)) {
      Say("failed %u", endpoint_.GetLastPipeError());
      return false;
    }
    consumer_ = std::thread(take, static_cast<Peer*>(this));
    return true;
  }

  PipeEndpoint endpoint_;
  std::thread consumer_;
  std::atomic<bool> stop_{false};
};

// Opens the peer, says "ready" and runs the lines of stdin through it until "exit" or
// the end of the input.
template <typename Peer>
int RunScripted(const char* name) {
  Peer peer;
  if (!peer.Open(name)) return 1;
  Say("ready");
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "exit") break;
    peer.Run(line);
  }
  peer.Close();
  return 0;
}

class ServicePeer : public ScriptedPeer {
 public:
  bool Open(const char* name) { return OpenWith(kPipeModeServer, name, nullptr, &ServicePeer::TakeRequests); }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "reply") {
      std::string code, hex;
      in >> code >> hex;
      Send(BuildPipeMessage(static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 0)), Hex(hex)));
      Say("sent 1");
    } else if (command == "send") {
      std::string hex;
      in >> hex;
      Send(Hex(hex));
      Say("sent 1");
    } else if (command == "auto") {
      std::string mode;
      in >> mode;
      autoReply_ = mode == "on";
      Say("auto %s", autoReply_ ? "on" : "off");
    } else if (command == "answer") {
      SetAnswer(in);
      Say("answer set");
    } else if (command == "flood") {
      int count = 0;
      in >> count;
      for (int i = 0; i < count; ++i) Send(FloodNotice(i));
      Say("sent %d", count);
    } else if (command == "stall") {
      stalled_ = true;
    } else if (command == "resume") {
      stalled_ = false;
    } else if (command == "close") {
      Close();
      Say("closed");
    }
  }

 private:
  // What a scripted request gets: these messages, or nothing at all.
  struct Answer {
    bool silent = false;
    std::vector<std::vector<uint8_t>> messages;
  };
  static constexpr int64_t kAnyType = -1;

  static uint32_t Number(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
  }

  void SetAnswer(std::istringstream& in) {
    std::string code, type;
    in >> code >> type;
    std::vector<std::string> rest;
    for (std::string word; in >> word;) rest.push_back(word);
    const std::pair<uint32_t, int64_t> key{Number(code), type == "*" ? kAnyType : int64_t{Number(type)}};
    std::lock_guard lock(answersMutex_);
    if (!rest.empty() && rest[0] == "auto") {
      answers_.erase(key);
      return;
    }
    Answer answer;
    answer.silent = !rest.empty() && rest[0] == "silent";
    for (size_t i = 0; !answer.silent && i + 1 < rest.size(); i += 2) {
      answer.messages.push_back(
          BuildPipeMessage(Number(rest[i]), rest[i + 1] == "-" ? std::vector<uint8_t>{} : Hex(rest[i + 1])));
    }
    answers_[key] = std::move(answer);
  }

  // The command type a card or ranking request names; 0 for other requests.
  static int64_t RequestType(uint32_t code, std::span<const uint8_t> payload) {
    size_t offset = 0;
    switch (code) {
      case LCOMMAND_CARD_SELECT_REQUEST: offset = CardSelectPayload::kTypeOffset; break;
      case LCOMMAND_CARD_INSERT_REQUEST:
      case LCOMMAND_CARD_UPDATE_REQUEST: offset = CardDataPayload::kTypeOffset; break;
      case LCOMMAND_RANKING_DATA_REQUEST: offset = RankingDataPayload::kCommandTypeOffset; break;
      default: return 0;
    }
    return payload.size() >= offset + 4 ? pipewire::GetI32(&payload[offset]) : 0;
  }

  // True when the script answered (or silenced) the request.
  bool ScriptedAnswer(uint32_t code, std::span<const uint8_t> payload) {
    Answer answer;
    {
      std::lock_guard lock(answersMutex_);
      auto found = answers_.find({code, RequestType(code, payload)});
      if (found == answers_.end()) found = answers_.find({code, kAnyType});
      if (found == answers_.end()) return false;
      answer = found->second;
    }
    for (const std::vector<uint8_t>& message : answer.messages) Send(message);
    return true;
  }

  void Send(const std::vector<uint8_t>& message) { PushUntilQueued(endpoint_, message, stop_); }

  void TakeRequests() {
    while (!stop_) {
      if (stalled_) {
        ::usleep(1000);
        continue;
      }
      const std::optional<std::vector<uint8_t>> taken = TakeMessage(endpoint_);
      if (!taken || taken->size() < PipeMessageHeader::kSize) continue;
      const std::vector<uint8_t>& message = *taken;
      const PipeMessageHeader header = PipeMessageHeader::Read(message.data());
      const std::span<const uint8_t> payload(message.data() + PipeMessageHeader::kSize, header.length);
      // The mode is taken before the request is told: a test that reads this line and
      // then turns auto on must not get a reply to a request it saw go unanswered.
      const bool answer = autoReply_;
      Say("request %u %s", header.command, ToHex(payload).c_str());
      if (!ScriptedAnswer(header.command, payload) && answer) AutoReply(header.command, payload);
    }
  }

  void Reply(uint32_t code, const std::vector<uint8_t>& payload = {}) { Send(BuildPipeMessage(code, payload)); }

  void AutoReply(uint32_t code, std::span<const uint8_t> payload) {
    const std::vector<uint8_t> card = Text("card");
    switch (code) {
      case LCOMMAND_CLIENT_START: Reply(SCOMMAND_CLIENT_START_REPLY); break;
      case LCOMMAND_CONNECT_REQUEST: Reply(SCOMMAND_CONNECT_REPLY); break;
      case LCOMMAND_DISCONNECT_REQUEST: Reply(SCOMMAND_DISCONNECT_REPLY); break;
      case LCOMMAND_GAME_START_REQUEST:
      case LCOMMAND_GAME_END_REQUEST:
      case LCOMMAND_GAME_END_CONTINUE: Reply(SCOMMAND_GAME_STATUS_REPLY); break;
      case LCOMMAND_CARD_SELECT_REQUEST:
      case LCOMMAND_CARD_INSERT_REQUEST:
      case LCOMMAND_CARD_UPDATE_REQUEST:
      case LCOMMAND_CARD_BUYS_ITEM_REQUEST:
      case LCOMMAND_CARD_TAKEOVER_REQUEST:
      case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST:
      case LCOMMAND_CARD_DECREASE_REQUEST:
      case LCOMMAND_CARD_REISSUE_TEST_REQUEST:
      case LCOMMAND_CARD_REISSUE_REQUEST:
      case LCOMMAND_CARD_PLAYED_LIST_REQUEST: {
        static const uint32_t kReplyOf[] = {0x111, 0x112, 0x113, 0x114, 0x115, 0x115, 0x116, 0x117, 0x118, 0x119};
        Reply(kReplyOf[code - LCOMMAND_CARD_SELECT_REQUEST], CardReplyBlock{1, 0, 0, card}.Encode());
        break;
      }
      case LCOMMAND_RANKING_DATA_REQUEST:
        Reply(SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{1, Text("rank")}.Encode());
        break;
      case LCOMMAND_LOCALNW_INFO_REQUEST: Reply(SCOMMAND_LOCALNW_INFO_REPLY); break;
      case LCOMMAND_GLOBALADDR_REQUEST:
        Reply(SCOMMAND_GLOBALADDR_REPLY, GlobalAddrReplyPayload{1, 5, "203.0.113.7"}.Encode());
        break;
      case LCOMMAND_ECHO_REQUEST: Reply(SCOMMAND_ECHO_REPLY, EchoReplyPayload{1, {}}.Encode()); break;
      case LCOMMAND_ADAPTER_INFO_REQUEST:
        Reply(SCOMMAND_ADAPTER_INFO_REPLY, AdapterInfoReplyPayload{1, {}}.Encode());
        break;
      case LCOMMAND_SERVICE_VERSION_REQUEST:
        Reply(SCOMMAND_SERVICE_VERSION_REPLY, ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode());
        break;
      case LCOMMAND_DHCP_RENEW_REQUEST: Reply(SCOMMAND_DHCP_RENEW_START); break;
      case LCOMMAND_HTTPACCESS_GET_REQUEST:
      case LCOMMAND_HTTPACCESS_POST_REQUEST: {
        const int32_t tag =
            payload.size() >= HttpAccessBlock::kSize ? pipewire::GetI32(&payload[HttpAccessBlock::kTagOffset]) : 0;
        Reply(SCOMMAND_HTTPACCESS_START, HttpAccessStartPayload{tag}.Encode());
        Reply(SCOMMAND_HTTPACCESS_REPLY, HttpAccessResult{"HTTP/1.1 200 OK\r\n", 200, 0, tag, Text("ok")}.Encode());
        break;
      }
      case LCOMMAND_UPLOAD_CONFIG_REQUEST:
        Reply(SCOMMAND_UPLOAD_CONFIG_REPLY, UploadConfigReplyPayload{1}.Encode());
        break;
      case LCOMMAND_INCOME_START_REQUEST:
      case LCOMMAND_INCOME_END_REQUEST:
      case LCOMMAND_INCOME_CONTINUE_REQUEST: {
        const int32_t player =
            payload.size() >= IncomePayload::kTextOffset ? pipewire::GetI32(&payload[IncomePayload::kPlayerOffset]) : 0;
        Reply(SCOMMAND_INCOME_STATUS_REPLY,
              IncomeStatusReplyPayload{player, static_cast<int32_t>(code - LCOMMAND_INCOME_START_REQUEST)}.Encode());
        break;
      }
      case LCOMMAND_SET_INCOME_MODE_REQUEST: Reply(SCOMMAND_SET_INCOME_MODE_REPLY); break;
      default: break;
    }
  }

  // Notices the service sends unasked, in turn.
  static std::vector<uint8_t> FloodNotice(int i) {
    switch (i % 5) {
      case 0: return BuildPipeMessage(SCOMMAND_LINKUP_NOTICE, {});
      case 1: return BuildPipeMessage(SCOMMAND_SOON_MAINTENANCE_NOTICE, MaintenanceNoticePayload{1, "15"}.Encode());
      case 2: {
        EventNoticeItem item;
        item.fileSize = i;
        item.endTime = 7;
        return BuildPipeMessage(SCOMMAND_EFFECTIVE_EVENT_NOTICE, EventNoticePayload{{item}}.Encode());
      }
      case 3: {
        EventNoticeItem item;
        item.fileSize = i - 1;
        item.endTime = 7;
        return BuildPipeMessage(SCOMMAND_INEFFECTIVE_EVENT_NOTICE, EventNoticePayload{{item}}.Encode());
      }
      default: return BuildPipeMessage(SCOMMAND_NWRECOVER_NOTICE, {});
    }
  }

  std::atomic<bool> stalled_{false};
  std::atomic<bool> autoReply_{false};
  std::mutex answersMutex_;
  std::map<std::pair<uint32_t, int64_t>, Answer> answers_;
};

// ---------------------------------------------------------------------------------------
// game: the game's side of the pipe as a test scripts it, against the real service.
// Commands, one per line on stdin:
//
//   send CODE HEX    send a message of CODE (decimal or 0x...) with the payload HEX ("-"
//                    for none)
//   raw HEX          send these bytes as one message, exactly (a malformed one too)
//   close            close the pipe; "closed"
//   exit             end (also at the end of stdin)
//
// Every message received is printed as "got CODE HEX t=MS" (code decimal, payload in
// hex or "-" when empty, milliseconds since the peer started); "ended ERROR" when the
// service goes.

class GamePeer : public ScriptedPeer {
 public:
  bool Open(const char* name) {
    start_ = std::chrono::steady_clock::now();
    return OpenWith(kPipeModeClient, name, &GamePeer::OnEnd, &GamePeer::TakeMessages);
  }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command, first, second;
    in >> command >> first >> second;
    if (command == "send") {
      Send(BuildPipeMessage(static_cast<uint32_t>(std::strtoul(first.c_str(), nullptr, 0)),
                            second == "-" ? std::vector<uint8_t>{} : Hex(second)));
    } else if (command == "raw") {
      Send(Hex(first));
    } else if (command == "close") {
      Close();
      Say("closed");
    }
  }

 private:
  static void OnEnd(uint32_t direction, uint32_t error, void* context) {
    auto* peer = static_cast<GamePeer*>(static_cast<ScriptedPeer*>(context));
    if (direction == kPipeThreadReader && !peer->stop_) Say("ended %u", error);
  }

  void Send(const std::vector<uint8_t>& message) { PushUntilQueued(endpoint_, message, stop_); }

  void TakeMessages() {
    while (!stop_) {
      const std::optional<std::vector<uint8_t>> taken = TakeMessage(endpoint_);
      if (!taken || taken->size() < PipeMessageHeader::kSize) continue;
      const std::vector<uint8_t>& message = *taken;
      const PipeMessageHeader header = PipeMessageHeader::Read(message.data());
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
      const std::string hex = ToHex(std::span(message).subspan(PipeMessageHeader::kSize));
      Say("got %u %s t=%lld", header.command, hex.empty() ? "-" : hex.c_str(), static_cast<long long>(ms.count()));
    }
  }

  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pipe_peer echo|partial|huge|stranger|service|game PIPE_NAME\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "echo") return RunEcho(argv[2]);
  if (mode == "partial") return RunPartial(argv[2]);
  if (mode == "huge") return RunHuge(argv[2]);
  if (mode == "stranger") return RunStranger(argv[2]);
  if (mode == "service") return RunScripted<ServicePeer>(argv[2]);
  if (mode == "game") return RunScripted<GamePeer>(argv[2]);
  return 2;
}
