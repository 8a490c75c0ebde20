// BrimoService's network upkeep on a real network of its own: two network namespaces,
// A (the cabinet) and B (the rest of the LAN), joined by a veth pair whose ends are both
// named lan0. BrimoService and the fake remote server run in A through `ip netns exec`,
// dnsmasq serves DHCP in B, the service renews with isc-dhcp-client's dhclient, and the
// game (`pipe_peer game`) talks to A's service over its pipe. B's end of the pair going
// down is A's link going down. A second BrimoService, or the test itself with a socket
// made inside B, is the other cabinet on the LAN.
//
// Needs root (namespaces, links) and iproute2, dnsmasq and dhclient; without them every
// test is skipped. Nothing is sent outside the loopback and the two namespaces.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "netclient/pipe/wire.h"
#include "tests/netclient/wire_bytes.h"
#include "tests/service/data_root.h"
#include "tests/service/fake_remote.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;

// Ten times what a step takes on a loaded machine: only a fault runs into it.
constexpr int kBoundMs = 30000;
const char kPipeName[] = "\\\\.\\pipe\\brimo_games";
const char kCertConstant[] = "87654321";
const char kAddressB[] = "10.77.0.1";  // B's end: the DHCP server, the gateway, the other cabinet
const char kAddressA[] = "10.77.0.2";  // A's address where a test gives it one by hand

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Program(const char* name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return {};
}

// Runs a command to its end: true when it exited with 0.
bool RunToEnd(const std::vector<std::string>& argv, std::string* output = nullptr) {
  ChildProcess process;
  if (!process.Start(argv)) return false;
  const std::optional<int> code = process.Wait(kBoundMs);
  if (output != nullptr) *output = process.Output();
  return code == 0;
}

// The DHCP client's script: the address and default route of the lease on the interface,
// nothing else. The system's script runs hooks that reach beyond the namespace
// (resolv.conf, the time service), which a test must not touch.
constexpr char kDhclientScript[] = R"(#!/bin/sh
PATH=/usr/sbin:/sbin:/usr/bin:/bin
case "$reason" in
  PREINIT) ip link set dev "$interface" up ;;
  BOUND|RENEW|REBIND|REBOOT)
    if [ -n "$old_ip_address" ] && [ "$old_ip_address" != "$new_ip_address" ]; then
      ip -4 addr del "$old_ip_address/$old_subnet_mask" dev "$interface"
    fi
    ip -4 addr replace "$new_ip_address/$new_subnet_mask" dev "$interface"
    for router in $new_routers; do ip -4 route replace default via "$router" dev "$interface"; break; done ;;
  EXPIRE|FAIL|RELEASE|STOP)
    if [ -n "$old_ip_address" ]; then ip -4 addr del "$old_ip_address/$old_subnet_mask" dev "$interface"; fi ;;
  TIMEOUT) exit 1 ;;
esac
exit 0
)";

// Namespaces A and B of this test process, lan0 in each, joined by a veth pair, the
// loopbacks up; removed with everything in them at the end.
class TwoNamespaces {
 public:
  TwoNamespaces() : a_("qa" + std::to_string(::getpid())), b_("qb" + std::to_string(::getpid())) {}
  ~TwoNamespaces() {
    if (!created_) return;
    RunToEnd({ip_, "netns", "del", a_});
    RunToEnd({ip_, "netns", "del", b_});
    std::error_code error;
    std::filesystem::remove_all(EtcDir(), error);
  }
  TwoNamespaces(const TwoNamespaces&) = delete;
  TwoNamespaces& operator=(const TwoNamespaces&) = delete;

  // False with the reason when this machine cannot make them.
  bool Create(std::string* why) {
    ip_ = Program("ip");
    if (ip_.empty()) return (*why = "iproute2's ip is not installed", false);
    // A resolver configuration of A's own, so that look-ups inside A ask nobody (no
    // server listens on A's loopback) and nothing in A writes the machine's.
    std::error_code error;
    std::filesystem::create_directories(EtcDir(), error);
    std::ofstream(EtcDir() / "resolv.conf") << "nameserver 127.0.0.1\n";
    std::string output;
    if (!RunToEnd({ip_, "netns", "add", a_}, &output)) return (*why = "ip netns add: " + output, false);
    created_ = true;
    if (!RunToEnd({ip_, "netns", "add", b_}, &output)) return (*why = "ip netns add: " + output, false);
    if (!RunToEnd({ip_, "link", "add", "lan0", "netns", a_, "type", "veth", "peer", "name", "lan0", "netns", b_},
                  &output)) {
      return (*why = "a veth pair: " + output, false);
    }
    return Ip(a_, {"link", "set", "lo", "up"}) && Ip(b_, {"link", "set", "lo", "up"}) &&
           Ip(b_, {"addr", "add", std::string(kAddressB) + "/24", "dev", "lan0"}) &&
           Ip(a_, {"link", "set", "lan0", "up"});
  }

  const std::string& A() const { return a_; }
  const std::string& B() const { return b_; }
  // `argv` run inside namespace `ns`.
  std::vector<std::string> In(const std::string& ns, std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {ip_, "netns", "exec", ns});
    return argv;
  }
  // `ip -n ns args...`
  bool Ip(const std::string& ns, std::vector<std::string> args) const {
    args.insert(args.begin(), {ip_, "-n", ns});
    std::string output;
    const bool ok = RunToEnd(args, &output);
    EXPECT_TRUE(ok) << output;
    return ok;
  }
  // B's end of the pair up or down: A's link (its carrier) follows.
  bool SetLinkB(bool up) const { return Ip(b_, {"link", "set", "lan0", up ? "up" : "down"}); }
  // The MAC address of lan0 in `ns` as the service writes it (12 upper-case digits).
  std::string Mac(const std::string& ns) const {
    std::string output;
    RunToEnd({ip_, "-n", ns, "-o", "link", "show", "lan0"}, &output);
    const size_t at = output.find("link/ether ");
    std::string mac;
    for (char c : output.substr(at == std::string::npos ? output.size() : at + 11, 17)) {
      if (c != ':') mac += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return mac;
  }
  // The IPv4 address of lan0 in `ns` (empty when it has none).
  std::string Address(const std::string& ns) const {
    std::string output;
    RunToEnd({ip_, "-n", ns, "-o", "-4", "addr", "show", "lan0"}, &output);
    const size_t at = output.find("inet ");
    return at == std::string::npos ? std::string() : output.substr(at + 5, output.find('/', at) - at - 5);
  }
  // Runs `body` on a thread of this process that lives in namespace `ns`; what it
  // creates there (a socket) stays in `ns`.
  template <typename Body>
  void OnThreadIn(const std::string& ns, Body body) const {
    std::thread thread([&] {
      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) ::close(fd);
      ASSERT_TRUE(entered) << std::strerror(errno);
      body();
    });
    thread.join();
  }

 private:
  std::filesystem::path EtcDir() const { return std::filesystem::path("/etc/netns") / a_; }

  std::string ip_;
  std::string a_, b_;
  bool created_ = false;
};

struct Got {
  uint32_t code = 0;
  std::vector<uint8_t> payload;
  Clock::time_point at;
};

uint32_t ErrorCodeOf(const Got& got) { return got.payload.size() >= 4 ? pipewire::GetU32(got.payload.data()) : 0; }

// The game: pipe_peer in its game mode on one service's run dir. Messages of the alive
// and certification cycle, which run beside the network upkeep, are passed over.
class Game {
 public:
  bool Start(const std::filesystem::path& root) {
    return process_.Start({PIPE_PEER_BIN, "game", kPipeName}, {{"QUILLON_ROOT", root.string()}}) &&
           process_.WaitForLine("ready", kBoundMs).has_value();
  }
  void Send(uint32_t code, const std::vector<uint8_t>& payload = {}) {
    process_.WriteLine("send " + std::to_string(code) + " " + (payload.empty() ? "-" : wirebytes::ToHex(payload)));
  }
  std::optional<Got> Next(int boundMs = kBoundMs) {
    for (;;) {
      const std::optional<std::string> line = process_.WaitForLine("got ", boundMs);
      if (!line) return std::nullopt;
      std::istringstream in(line->substr(line->find("got ")));
      std::string word, hex;
      Got got;
      got.at = Clock::now();
      in >> word >> got.code >> hex;
      if (hex != "-") got.payload = wirebytes::Hex(hex);
      static const std::set<uint32_t> kCycle = {SCOMMAND_NWRECOVER_NOTICE, SCOMMAND_CERT_INIT_NOTICE,
                                                SCOMMAND_CERT_REGULAR_NOTICE, SCOMMAND_CONNECT_REPLY};
      if (kCycle.count(got.code) == 0) return got;
    }
  }
  Got Expect(uint32_t code, int boundMs = kBoundMs, bool anyCode = false) {
    const std::optional<Got> got = Next(boundMs);
    EXPECT_TRUE(got) << "nothing came; expected 0x" << std::hex << code << "\n" << process_.Output();
    if (!got) return {};
    if (!anyCode) {
      EXPECT_EQ(got->code, code) << std::hex << "0x" << got->code << " came instead of 0x" << code;
    }
    return *got;
  }
  // The next message of `code`, passing over the alive cycle's own errors (an alive
  // that fails while the link is down, say); with `error`, the SCOMMAND_NW_ERROR of
  // that code.
  Got ExpectBesideTheCycle(uint32_t code, std::optional<uint32_t> error = std::nullopt) {
    for (;;) {
      const Got got = Expect(code, kBoundMs, /*anyCode=*/true);
      if (got.code == code && (!error || ErrorCodeOf(got) == *error)) return got;
      if (got.code != SCOMMAND_NW_ERROR) {
        ADD_FAILURE() << std::hex << "0x" << got.code << " came; expected 0x" << code;
        return got;
      }
      std::printf("passed over the cycle's error 0x%08x\n", ErrorCodeOf(got));
    }
  }
  void ExpectNothing(int ms) {
    const std::optional<Got> got = Next(ms);
    EXPECT_FALSE(got) << std::hex << "unexpected 0x" << got->code;
  }

 private:
  ChildProcess process_;
};

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    dnsmasq_ = Program("dnsmasq");
    dhclient_ = Program("dhclient");
    if (dnsmasq_.empty() || dhclient_.empty()) GTEST_SKIP() << "dnsmasq or dhclient is not installed";
    std::string why;
    if (!net_.Create(&why)) GTEST_SKIP() << "no network namespaces here: " << why;
    script_ = dir_.path() / "dhclient-script";
    std::ofstream(script_) << kDhclientScript;
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    std::ofstream(dir_.path() / "dhclient.conf") << "timeout 4;\n";
  }

  void TearDown() override {
    // The service first (a stop ends a DHCP command that runs), then the DHCP client
    // that a renew left behind to keep its lease.
    for (ChildProcess* service : {&serviceA_, &serviceB_}) {
      if (service->Pid() > 0) {
        service->Signal(SIGTERM);
        service->Wait(kBoundMs);
      }
    }
    std::ifstream pidFile(dir_.path() / "dhclient.pid");
    if (pid_t pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
  }

  std::string DhclientCommand(const char* step) const {
    const std::string files = " -cf " + (dir_.path() / "dhclient.conf").string() + " -lf " + LeaseFile().string() +
                              " -pf " + (dir_.path() / "dhclient.pid").string() + " -sf " + script_.string();
    return dhclient_ + " " + step + files + " lan0";
  }
  std::filesystem::path LeaseFile() const { return dir_.path() / "dhclient.leases"; }

  // Settings of A's service: adapter lan0, the DHCP client's commands (unless
  // withoutRenew), the fake remote server when one runs.
  std::string SettingsA(bool withRenew = true) const {
    std::string settings = "Adapter=lan0\nDhcpLeaseFile=" + LeaseFile().string() + "\n";
    if (withRenew) {
      settings += "DhcpReleaseCommand=" + DhclientCommand("-r") + "\nDhcpRenewCommand=" + DhclientCommand("-1") + "\n";
    }
    if (remote_) {
      settings += "DataServer=127.0.0.1:" + std::to_string(remote_->HttpPort()) +
                  "\nMainServer=127.0.0.1:" + std::to_string(remote_->HttpsPort()) +
                  "\nCaFile=" + remote_->CaFile().string() + "\nCertConstant=" + kCertConstant + "\n";
    }
    return settings;
  }

  // A BrimoService in `ns` on a data root of its own, of GameKind `gameKind`;
  // `launcher` goes between `ip netns exec` and the program.
  std::filesystem::path StartService(ChildProcess& service, const std::string& ns, const std::string& settings,
                                     uint32_t gameKind = 7, const std::vector<std::string>& launcher = {}) {
    const std::filesystem::path root = dir_.path() / ns;
    testsupport::WriteServiceDataRoot(root, 2, 2, settings);
    std::string registry = FileText(root / "registry.ini");
    char kind[32];
    std::snprintf(kind, sizeof kind, "GameKind=dword:%08x", gameKind);
    registry.replace(registry.find("GameKind=dword:00000007"), std::strlen(kind), kind);
    std::ofstream(root / "registry.ini") << registry;
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {BRIMO_SERVICE_BIN, "-app"});
    EXPECT_TRUE(service.Start(
        net_.In(ns, argv), {{"QUILLON_ROOT", root.string()}, {"QUILLON_EVENT_LOG", (root / "events.txt").string()}}));
    EXPECT_TRUE(service.WaitForLine("×ボタン", kBoundMs)) << service.Output() << FileText(root / "events.txt");
    return root;
  }
  void StartServiceA(const std::string& settings, const std::vector<std::string>& launcher = {}) {
    rootA_ = StartService(serviceA_, net_.A(), settings, 7, launcher);
    ASSERT_TRUE(game_.Start(rootA_));
  }

  void StartDnsmasq() {
    ASSERT_TRUE(dnsmasq.Start(
        net_.In(net_.B(),
                {dnsmasq_, "--keep-in-foreground", "--conf-file=/dev/null", "--port=0", "--interface=lan0",
                 "--bind-interfaces", "--user=root", "--dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h",
                 "--dhcp-option=option:router," + std::string(kAddressB),
                 "--dhcp-leasefile=" + (dir_.path() / "dnsmasq.leases").string(), "--pid-file=", "--log-facility=-"})));
    ASSERT_TRUE(dnsmasq.WaitForLine("DHCP, IP range", kBoundMs)) << dnsmasq.Output();
  }

  void StartRemoteInA() {
    std::filesystem::create_directory(dir_.path() / "remote");
    remote_.emplace();
    remote_->SetLauncher(net_.In(net_.A(), {}));
    ASSERT_TRUE(remote_->Start(dir_.path() / "remote", FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
  }

  std::string SystemLog() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(rootA_ / "D" / "log", error)) {
      if (entry.path().filename().string().rfind("system", 0) == 0) text += FileText(entry.path());
    }
    return text;
  }
  bool WaitForLog(const std::string& text) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (SystemLog().find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  AdapterInfoBlock AdapterInfo() {
    game_.Send(LCOMMAND_ADAPTER_INFO_REQUEST);
    AdapterInfoReplyPayload reply;
    EXPECT_TRUE(
        AdapterInfoReplyPayload::Decode(game_.ExpectBesideTheCycle(SCOMMAND_ADAPTER_INFO_REPLY).payload, &reply));
    EXPECT_EQ(reply.ok, 1);
    return reply.block;
  }

  testsupport::TempDir dir_;
  TwoNamespaces net_;
  std::string dnsmasq_, dhclient_;
  std::filesystem::path script_;
  std::optional<testsupport::FakeRemote> remote_;
  ChildProcess dnsmasq;
  ChildProcess serviceA_, serviceB_;
  std::filesystem::path rootA_;
  Game game_;
};

// =================================================================================
// Link and DHCP
// =================================================================================

TEST_F(NetnsTest, ALinkLostIsReportedAndCountedInTheAliveAfterItIsBack) {
  ASSERT_TRUE(net_.Ip(net_.A(), {"addr", "add", std::string(kAddressA) + "/24", "dev", "lan0"}));
  ASSERT_TRUE(net_.SetLinkB(true));
  ASSERT_NO_FATAL_FAILURE(StartRemoteInA());
  remote_->SetRoutes(
      "route GET /alive/7/Alive.txt\nend\n"
      "route GET /server/certify.php\nbody no=123\\nname=Shop\\naddr=1-2 Somewhere\\nticket=T1\\npref=Tokyo\\n"
      "host=game.example:1234\\nx-ranking=https://127.0.0.1/rank\\nx-img=http://127.0.0.1:${HTTP_PORT}/news/pic.png\\n\nend\n"
      "route GET /news/pic.png\nbody \\x89PNG\\r\\n\\x1a\\npicture\nend\n");
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA(/*withRenew=*/false)));
  game_.Send(LCOMMAND_CONNECT_REQUEST);

  // Without a renew command no renew starts.
  game_.Send(LCOMMAND_DHCP_RENEW_REQUEST);
  game_.ExpectBesideTheCycle(SCOMMAND_NW_ERROR, 0x20000003u);

  // The link watch looks every 250 ms.
  const Clock::time_point down = Clock::now();
  ASSERT_TRUE(net_.SetLinkB(false));
  const Got lost = game_.ExpectBesideTheCycle(SCOMMAND_NW_ERROR, 0x2000000au);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(lost.at - down).count(), 2500);

  // The adapter's information is answered with the link down.
  const AdapterInfoBlock block = AdapterInfo();
  EXPECT_STREQ(block.address, kAddressA);
  EXPECT_STREQ(block.mask, "255.255.255.0");
  EXPECT_STREQ(block.mac, net_.Mac(net_.A()).c_str());
  EXPECT_STREQ(block.gateway, "255.255.255.255") << "no default route";
  EXPECT_STREQ(block.dhcpServer, "255.255.255.255") << "no lease";
  EXPECT_EQ(block.dhcpEnabled, 0);
  EXPECT_STREQ(block.dnsServer, "127.0.0.1") << "A's own resolver configuration";

  const size_t alivesBefore = remote_->Requests().size();
  ASSERT_TRUE(net_.SetLinkB(true));
  game_.ExpectBesideTheCycle(SCOMMAND_LINKUP_NOTICE);
  // The next alive carries the loss.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
  std::string alive;
  while (alive.empty() && Clock::now() < deadline) {
    const std::vector<testsupport::SeenRequest> requests = remote_->Requests();
    for (size_t i = alivesBefore; i < requests.size() && alive.empty(); ++i) {
      if (requests[i].target.rfind("/alive/", 0) == 0) alive = requests[i].target;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(alive.find("total_down=1&"), std::string::npos) << alive;
}

TEST_F(NetnsTest, RenewsAtLinkUpAndOnRequestWithARealDhcpServer) {
  ASSERT_NO_FATAL_FAILURE(StartDnsmasq());
  // A starts without carrier, so its start-up check renews nothing.
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA()));

  // The link comes up without an address: a renew.
  ASSERT_TRUE(net_.SetLinkB(true));
  game_.Expect(SCOMMAND_LINKUP_NOTICE);
  game_.Expect(SCOMMAND_DHCP_RENEW_START);
  game_.Expect(SCOMMAND_DHCP_COMPLETE_NOTICE);
  const std::string leased = net_.Address(net_.A());
  EXPECT_EQ(leased.rfind("10.77.0.", 0), 0u) << leased;

  // The game's renew: the lease given back, a new one taken.
  game_.Send(LCOMMAND_DHCP_RENEW_REQUEST);
  game_.Expect(SCOMMAND_DHCP_RENEW_START);
  game_.Expect(SCOMMAND_DHCP_COMPLETE_NOTICE);
  EXPECT_NE(FileText(dir_.path() / "dnsmasq.leases"), "");

  const AdapterInfoBlock block = AdapterInfo();
  EXPECT_STREQ(block.address, net_.Address(net_.A()).c_str());
  EXPECT_STREQ(block.mask, "255.255.255.0");
  EXPECT_STREQ(block.dhcpServer, kAddressB);
  EXPECT_STREQ(block.gateway, kAddressB);
  EXPECT_EQ(block.dhcpEnabled, 1);
}

TEST_F(NetnsTest, WithoutADhcpServerARenewEndsAtItsBoundOrWithALinkLocalAddress) {
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA()));
  ASSERT_TRUE(net_.SetLinkB(true));
  game_.Expect(SCOMMAND_LINKUP_NOTICE);
  game_.Expect(SCOMMAND_DHCP_RENEW_START);
  // No server, no address: the renew fails and nobody hears of it.
  ASSERT_TRUE(WaitForLog("error: during dhcp renew processing.")) << SystemLog();
  game_.ExpectNothing(500);

  // An address of the link-local range (given by hand, as another agent would).
  ASSERT_TRUE(net_.Ip(net_.A(), {"addr", "add", "169.254.9.9/16", "dev", "lan0"}));
  game_.Send(LCOMMAND_DHCP_RENEW_REQUEST);
  game_.Expect(SCOMMAND_DHCP_RENEW_START);
  game_.Expect(SCOMMAND_LINKLOCAL_MODE_NOTICE);
  EXPECT_STREQ(AdapterInfo().address, "169.254.9.9");
}

// =================================================================================
// Ping
// =================================================================================

// A's service without CAP_NET_RAW: its echoes go over an ICMP datagram socket, which the
// namespace's ping_group_range allows or not.
TEST_F(NetnsTest, EchoesOverADatagramSocket) {
  const std::string setpriv = Program("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_TRUE(net_.Ip(net_.A(), {"addr", "add", std::string(kAddressA) + "/24", "dev", "lan0"}));
  ASSERT_TRUE(net_.SetLinkB(true));
  const auto pingGroups = [&](const char* range) {
    return RunToEnd(
        net_.In(net_.A(), {"/bin/sh", "-c", std::string("echo ") + range + " > /proc/sys/net/ipv4/ping_group_range"}));
  };
  ASSERT_TRUE(pingGroups("0 0"));
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA(), {setpriv, "--bounding-set", "-net_raw", "--"}));

  const auto echo = [&](const std::string& target, int64_t* ms = nullptr) {
    const Clock::time_point sent = Clock::now();
    game_.Send(LCOMMAND_ECHO_REQUEST, EchoPayload{target}.Encode());
    const Got got = game_.Expect(SCOMMAND_ECHO_REPLY);
    if (ms != nullptr) *ms = std::chrono::duration_cast<std::chrono::milliseconds>(got.at - sent).count();
    EchoReplyPayload reply;
    EXPECT_TRUE(EchoReplyPayload::Decode(got.payload, &reply));
    return reply;
  };

  const struct {
    const char* target;
    const char* source;
    const char* destination;
  } answered[] = {{"127.0.0.1", "127.0.0.1", "127.0.0.1"}, {kAddressB, kAddressB, kAddressA}};
  for (const auto& row : answered) {
    SCOPED_TRACE(row.target);
    const EchoReplyPayload reply = echo(row.target);
    ASSERT_EQ(reply.ok, 1);
    EXPECT_EQ(reply.record.bytesSent, 32);
    EXPECT_EQ(reply.record.bytesReceived, 52);
    EXPECT_EQ(reply.record.timeToLive, 64);
    EXPECT_STREQ(reply.record.source, row.source);
    EXPECT_STREQ(reply.record.destination, row.destination);
  }

  // An address of the subnet that nobody has: the wait ends after about 3 s.
  int64_t ms = 0;
  EchoReplyPayload reply = echo("10.77.0.200", &ms);
  EXPECT_EQ(reply.ok, 0);
  EXPECT_STREQ(reply.record.destination, "");
  EXPECT_GE(ms, 2900);
  EXPECT_LT(ms, kBoundMs);

  // A name nobody can resolve inside A: at once, long before an echo's wait.
  reply = echo("nohost.invalid", &ms);
  EXPECT_EQ(reply.ok, 0);
  EXPECT_LT(ms, 2500);

  // With the datagram socket closed to the service's group it has no socket at all:
  // the answers above came over the datagram socket.
  ASSERT_TRUE(pingGroups("1 0"));
  EXPECT_EQ(echo("127.0.0.1").ok, 0);
  EXPECT_TRUE(WaitForLog("error: icmp socket initialization error."));
}

// =================================================================================
// LAN discovery
// =================================================================================

LocalNwInfoNoticePayload Notice(const Got& got) {
  LocalNwInfoNoticePayload notice;
  EXPECT_TRUE(LocalNwInfoNoticePayload::Decode(got.payload, &notice));
  return notice;
}

TEST_F(NetnsTest, TwoCabinetsFindEachOther) {
  ASSERT_TRUE(net_.Ip(net_.A(), {"addr", "add", std::string(kAddressA) + "/24", "dev", "lan0"}));
  ASSERT_TRUE(net_.SetLinkB(true));
  StartService(serviceB_, net_.B(), "Adapter=lan0\n", 9);
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA()));

  game_.Send(LCOMMAND_LOCALNW_INFO_REQUEST);
  const Got reply = game_.Expect(SCOMMAND_LOCALNW_INFO_REPLY);
  // A second request while the collection runs: its own reply, no second notice.
  game_.Send(LCOMMAND_LOCALNW_INFO_REQUEST);
  game_.Expect(SCOMMAND_LOCALNW_INFO_REPLY);
  const Got got = game_.Expect(SCOMMAND_LOCALNW_INFO_NOTICE);
  const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(got.at - reply.at).count();
  EXPECT_GE(after, 2900);
  EXPECT_LT(after, 10 * 3500);

  const LocalNwInfoNoticePayload notice = Notice(got);
  ASSERT_EQ(notice.peers.size(), 2u) << "B's host is listed once, as the cabinet that answered";
  EXPECT_STREQ(notice.peers[0].mac, net_.Mac(net_.A()).c_str());
  EXPECT_STREQ(notice.peers[0].address, kAddressA);
  EXPECT_STREQ(notice.peers[0].dhcpServer, "255.255.255.255");
  EXPECT_STREQ(notice.peers[0].gateway, "255.255.255.255");
  EXPECT_EQ(notice.peers[0].gameKind, 7u);
  EXPECT_STREQ(notice.peers[1].mac, net_.Mac(net_.B()).c_str());
  EXPECT_STREQ(notice.peers[1].address, kAddressB);
  EXPECT_EQ(notice.peers[1].gameKind, 9u);
  game_.ExpectNothing(1000);
}

// A packet of LAN discovery, written field by field (numbers big-endian).
std::vector<uint8_t> LanPacket(uint16_t kind, uint16_t total, const std::string& mac, const std::string& ip,
                               size_t size, uint32_t gameKind = 0) {
  std::vector<uint8_t> packet(size);
  const auto put16 = [&](size_t at, uint16_t v) {
    if (at + 2 > size) return;
    packet[at] = static_cast<uint8_t>(v >> 8);
    packet[at + 1] = static_cast<uint8_t>(v);
  };
  const auto text = [&](size_t at, const std::string& value) {
    for (size_t i = 0; i < value.size() && i < 16 && at + i < size; ++i)
      packet[at + i] = static_cast<uint8_t>(value[i]);
  };
  put16(0, kind);
  put16(6, total);
  text(8, mac);
  text(24, ip);
  if (size >= 112) {
    text(40, mac);
    text(56, ip);
    text(72, kAddressB);
    text(88, kAddressB);
    put16(104, static_cast<uint16_t>(gameKind >> 16));
    put16(106, static_cast<uint16_t>(gameKind));
  }
  return packet;
}

// The other end: a UDP socket on port 60000 inside B, made and driven by the test.
class PeerInB {
 public:
  explicit PeerInB(const TwoNamespaces& net) {
    net.OnThreadIn(net.B(), [&] {
      fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_port = htons(60000);
      ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
    });
  }
  ~PeerInB() {
    if (fd_ >= 0) ::close(fd_);
  }
  void SendToA(const std::vector<uint8_t>& packet) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(60000);
    ::inet_pton(AF_INET, kAddressA, &to.sin_addr);
    ASSERT_EQ(::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(packet.size()));
  }
  // The next datagram from A of `kind`; empty when none came within the bound.
  std::vector<uint8_t> Receive(uint16_t kind) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBoundMs);
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, testsupport::MsLeft(deadline)) <= 0) return {};
      std::vector<uint8_t> packet(2048);
      const ssize_t got = ::recv(fd_, packet.data(), packet.size(), 0);
      if (got >= 2 && (packet[0] << 8 | packet[1]) == kind) {
        packet.resize(static_cast<size_t>(got));
        return packet;
      }
    }
  }

 private:
  int fd_ = -1;
};

TEST_F(NetnsTest, AHostilePeerAndAFloodOfCabinets) {
  ASSERT_TRUE(net_.Ip(net_.A(), {"addr", "add", std::string(kAddressA) + "/24", "dev", "lan0"}));
  ASSERT_TRUE(net_.SetLinkB(true));
  ASSERT_NO_FATAL_FAILURE(StartServiceA(SettingsA()));
  const std::string macA = net_.Mac(net_.A());
  const PeerInB peer(net_);
  // A request is answered at once, whoever sends it; since A handles its datagrams in
  // order, the answer also says that everything sent before it was handled.
  const auto roundTrip = [&] {
    peer.SendToA(LanPacket(1, 40, "0200000000EE", kAddressB, 40));
    return peer.Receive(2);
  };

  // An answer outside a collection is dropped.
  peer.SendToA(LanPacket(2, 112, "02000000000A", kAddressB, 112, 5));
  const std::vector<uint8_t> answer = roundTrip();
  ASSERT_EQ(answer.size(), 112u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 8)), macA);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 24)), kAddressA);
  EXPECT_EQ(std::vector<uint8_t>(answer.begin() + 104, answer.end()), (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0, 0}));

  game_.Send(LCOMMAND_LOCALNW_INFO_REQUEST);
  game_.Expect(SCOMMAND_LOCALNW_INFO_REPLY);
  ASSERT_FALSE(peer.Receive(1).empty()) << "A's broadcast request opens the collection";
  peer.SendToA(LanPacket(2, 40, "0200000000B1", kAddressB, 112, 5));  // 112 bytes saying 40
  peer.SendToA(LanPacket(2, 40, "0200000000B2", kAddressB, 40, 5));   // an answer without its record
  peer.SendToA(LanPacket(2, 112, macA, "10.77.0.66", 112, 5));        // A's own MAC
  peer.SendToA(LanPacket(2, 112, "0200000000C1", "10.77.0.61", 112, 5));
  peer.SendToA(LanPacket(2, 112, "0200000000C1", "10.77.0.62", 112, 6));                // the same cabinet again
  peer.SendToA(LanPacket(2, 112, std::string(16, 'M'), std::string(16, '9'), 112, 5));  // unterminated texts
  ASSERT_EQ(roundTrip().size(), 112u) << "a request inside a collection is answered";
  // More cabinets than a notice holds, in rounds that A has taken before the next.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 30; ++i) {
      char mac[13];
      std::snprintf(mac, sizeof mac, "0300000%05d", round * 30 + i);
      peer.SendToA(LanPacket(2, 112, mac, "10.77.1.1", 112, 5));
    }
    ASSERT_EQ(roundTrip().size(), 112u);
  }

  const LocalNwInfoNoticePayload notice = Notice(game_.Expect(SCOMMAND_LOCALNW_INFO_NOTICE));
  ASSERT_EQ(notice.peers.size(), 256u);
  EXPECT_EQ(notice.peers[0].mac, macA);
  EXPECT_STREQ(notice.peers[1].mac, "0200000000C1");
  EXPECT_STREQ(notice.peers[1].address, "10.77.0.62");
  EXPECT_EQ(notice.peers[1].gameKind, 6u);
  EXPECT_EQ(std::string(notice.peers[2].mac), std::string(15, 'M'));
  EXPECT_EQ(std::string(notice.peers[2].address), std::string(15, '9'));
  EXPECT_STREQ(notice.peers[3].mac, "030000000000");
  EXPECT_STREQ(notice.peers[255].mac, "030000000252");
  for (const LanDiscoveryBody& record : notice.peers) {
    for (const char* dropped : {"02000000000A", "0200000000B1", "0200000000B2"}) EXPECT_STRNE(record.mac, dropped);
  }
}

}  // namespace
