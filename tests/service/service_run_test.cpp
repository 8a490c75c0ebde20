// BrimoService as the cabinet runs it (tests/service/service_run.h): the alive and
// certification cycle, and the pipe's faults.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/win/pipe/pipe.h"
#include "tests/service/service_run.h"

namespace {

using namespace testsupport;  // the cabinet fixture and its helpers
using wirebytes::Text;

// The total virtual memory the service reports, in KiB: the address space of the
// process, which is its address-space limit when it runs under one (ulimit -v), else
// the user half of a 64-bit machine's (128 TiB); it saturates at 2^32 - 1 KiB, never
// wraps. The limit is read from the service's own process.
std::string ReportedAddressSpaceKiB(int pid) {
  // If the limits file cannot be opened, the loop below reads no line and the default for a
  // process without a limit stands.
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  // 2^47 bytes is 2^37 KiB, more than 32 bits hold, so without a limit the result is 4294967295.
  uint64_t bytes = uint64_t{1} << 47;
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max address space", 0) != 0) continue;
    std::istringstream fields(line.substr(std::strlen("Max address space")));
    std::string soft;
    // The first field after the label is the soft limit, the one in force; the hard limit behind
    // it is left unread. A soft limit of 8589934592 bytes gives 8388608 KiB.
    fields >> soft;
    if (soft != "unlimited") bytes = std::stoull(soft);
  }
  return std::to_string(std::min<uint64_t>(bytes / 1024, UINT32_MAX));
}

// =================================================================================
// The cycle
// =================================================================================

TEST_F(ServiceRunTest, ConnectAliveCertificationAndTheNextAlive) {
  // The alive route has no body line, which gives the empty answer that leads on to certification.
  // The routes are set before the service starts, so its first request already finds them.
  remote_.SetRoutes(AliveRoute() + CertRoute(GoodCertBody()) + PictureRoute());
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  // The client start goes before the connect, because the connect sets off the first alive and
  // that alive must already carry the library version and the game's hash. The path is the program
  // the game process really runs, the only kind that is hashed.
  game.Send(LCOMMAND_CLIENT_START, ClientStart(game.Pid(), PIPE_PEER_BIN));
  game.Expect(SCOMMAND_CLIENT_START_REPLY);
  game.Connect();

  // The first alive: every parameter in its order, with the versions and the hash.
  const std::vector<SeenRequest> first = WaitForRequests("/alive/7/Alive.txt", 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].listener, "http");
  // QueryOf keeps the order of the parameters and decodes nothing, so the values below are
  // compared in their escaped form.
  const auto query = QueryOf(first[0].target);
  std::vector<std::string> names;
  for (const auto& [name, value] : query) names.push_back(name);
  // Comparing the whole list catches a parameter that is missing, added, repeated or moved; the
  // map made from it afterwards could show none of the last three by itself.
  EXPECT_EQ(names, (std::vector<std::string>{"mac", "ip", "errcnt", "errcode", "errstr", "access", "speed", "total_down",
                                             "game_down", "process_num", "OS_Phys", "OS_Virtual", "AP_Phys",
                                             "AP_Virtual", "SV_Phys", "SV_Virtual", "ver", "libver", "game_hash"}));
  const std::map<std::string, std::string> values(query.begin(), query.end());
  EXPECT_EQ(values.at("mac"), "000000000000");
  EXPECT_EQ(values.at("ip"), "127.0.0.1");
  EXPECT_EQ(values.at("errcnt"), "0");
  EXPECT_EQ(values.at("ver"), "2.59+2011%2f07%2f19");
  // The text ClientStart sends, "2.56 2011/07/19", arrives with its space as a plus sign and each
  // slash as %2f in lower case.
  EXPECT_EQ(values.at("libver"), "2.56+2011%2f07%2f19");
  EXPECT_EQ(values.at("game_hash"), Md5OfFile(PIPE_PEER_BIN));
  EXPECT_NE(values.at("AP_Phys"), "0") << "the game is running";
  EXPECT_EQ(values.at("OS_Virtual"), ReportedAddressSpaceKiB(cabinet.service.Pid()));
  EXPECT_NE(values.at("SV_Phys"), "0");

  // An empty answer while not certified: recovery, then certification.
  const Got recover = game.Expect(SCOMMAND_NWRECOVER_NOTICE);
  // The init notice comes after the certification answer and the picture have been fetched, so the
  // request lists below are read without waiting.
  const Got init = game.Expect(SCOMMAND_CERT_INIT_NOTICE);
  const std::vector<SeenRequest> certify = RequestsTo("/server/certify.php");
  ASSERT_EQ(certify.size(), 1u);
  EXPECT_EQ(certify[0].listener, "https");
  const auto certQuery = QueryOf(certify[0].target);
  ASSERT_EQ(certQuery.size(), 4u);
  EXPECT_EQ(certQuery[0], (std::pair<std::string, std::string>{"gid", "7"}));
  EXPECT_EQ(certQuery[1], (std::pair<std::string, std::string>{"mac", "000000000000"}));
  EXPECT_EQ(certQuery[2].first, "r");
  // The number is sent in decimal and stays within 15 bits; text that is no number makes stoi
  // throw, which also fails the test.
  EXPECT_LE(std::stoi(certQuery[2].second), 0x7FFF);
  // The hash covers the constant, the number as it was sent and the MAC address, joined without
  // separators: for r=42 that is the constant, "42" and twelve zeros. Each run draws its own r, so
  // the expected hash is worked out from the request itself.
  EXPECT_EQ(certQuery[3],
            (std::pair<std::string, std::string>{"md", Md5Of(kCertConstant + certQuery[2].second + "000000000000")}));
  EXPECT_EQ(RequestsTo("/news/pic.png").size(), 1u);

  CertInitNoticePayload notice;
  ASSERT_TRUE(CertInitNoticePayload::Decode(init.payload, &notice));
  EXPECT_EQ(notice.store.storeNumber, 123);
  EXPECT_STREQ(notice.store.name, "Shop");
  EXPECT_STREQ(notice.store.address, "1-2 Somewhere");
  EXPECT_STREQ(notice.store.ticket, "T1");
  EXPECT_STREQ(notice.store.prefecture, "Tokyo");
  EXPECT_EQ(notice.newsPicture.pictureType, 8);
  // The picture is 8 bytes of signature (0x89, PNG, CR, LF, 0x1A, LF) and the 7 letters of
  // "picture", 15 in all.
  EXPECT_EQ(notice.newsPicture.fileSize, 15);
  // The game is told the path on drive D, while the file itself lies in the D folder of the
  // service's data root, where the check after next reads it.
  EXPECT_STREQ(notice.newsPicture.path, "D:\\news\\pic.png");
  // The host is compared from begin to end as a range of bytes, so a stray terminator or padding
  // in it would fail here.
  EXPECT_EQ(std::string(notice.host.begin(), notice.host.end()), "game.example:1234");
  EXPECT_EQ(FileText(cabinet.root / "D" / "news" / "pic.png"), std::string("\x89PNG\r\n\x1a\npicture"));
  // Both times come from the game's clock. Half a second is well under the one-second tick, so a
  // late first message does not fail the check, while certifying in the same tick does.
  EXPECT_GE(init.ms - recover.ms, 500) << "certified on a later tick";

  // ConditionTime on, the next alive: without the versions, sent once per client.
  const std::vector<SeenRequest> alives = WaitForRequests("/alive/7/Alive.txt", 2);
  ASSERT_EQ(alives.size(), 2u);
  // Searching for "ver=" finds "libver=" too, so this one check covers both versions.
  EXPECT_EQ(alives[1].target.find("ver="), std::string::npos) << alives[1].target;
  EXPECT_EQ(alives[1].target.find("game_hash="), std::string::npos);
  // The interval is 2 seconds, counted here from the certification request by the fake server's
  // clock. The lower bound leaves half a second for jitter, and the upper one only has to show
  // that the alive was not forgotten.
  EXPECT_GE(alives[1].timeMs - certify[0].timeMs, 1500);
  EXPECT_LE(alives[1].timeMs - certify[0].timeMs, 20000);
}

// Each block runs a service of its own, and its cabinet must be gone before the next block starts
// one, since they all use the same pipe name. The fake server is shared and its list of requests
// keeps growing, so blocks that count requests take the number beforehand.
TEST_F(ServiceRunTest, AliveAnswers) {
  {
    SCOPED_TRACE("15: maintenance in 15 minutes");
    remote_.SetRoutes(AliveRoute("body 15\n"));
    Cabinet cabinet;
    ASSERT_NO_FATAL_FAILURE(Start(cabinet));
    Game& game = cabinet.game;
    game.Connect();
    // The recovery notice comes first because an alive that was answered, whatever the answer
    // says, shows that the network works.
    game.Expect(SCOMMAND_NWRECOVER_NOTICE);
    const Got soon = game.Expect(SCOMMAND_SOON_MAINTENANCE_NOTICE);
    MaintenanceNoticePayload maintenance;  // views into soon's payload
    ASSERT_TRUE(MaintenanceNoticePayload::Decode(soon.payload, &maintenance));
    EXPECT_EQ(maintenance.flag, 1);
    EXPECT_EQ(maintenance.minutes, "15");
  }
  {
    SCOPED_TRACE("x: stopped, and still certified");
    remote_.SetRoutes(AliveRoute("body x\n") + CertRoute(GoodCertBody()) + PictureRoute());
    // Taken before the service starts, so that the certification of this run is the one counted on
    // top.
    const size_t certifies = RequestsTo("/server/certify.php").size();
    Cabinet cabinet;
    ASSERT_NO_FATAL_FAILURE(Start(cabinet));
    Game& game = cabinet.game;
    game.Connect();
    EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000001u);
    EXPECT_EQ(WaitForRequests("/server/certify.php", certifies + 1).size(), certifies + 1);
  }
  {
    SCOPED_TRACE("R: the configured restart command runs once");
    remote_.SetRoutes(AliveRoute("body R\n"));
    const std::filesystem::path recorder = base_.path() / "record-restart.sh";
    const std::filesystem::path record = base_.path() / "restarts";
    // The script appends its arguments as one line for each run, so a second restart would leave
    // two lines and fail the comparison below. The stream is a temporary: the file is written out
    // and closed at the end of this statement, before the service can run it.
    std::ofstream(recorder) << "#!/bin/sh\necho \"$@\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    Cabinet cabinet;
    // The command is configured with arguments of its own, and the record shows that they reach
    // the program split and in order.
    ASSERT_NO_FATAL_FAILURE(Start(cabinet, "RebootCommand=" + recorder.string() + " -r now\n"));
    Game& game = cabinet.game;
    game.Connect();
    game.Send(LCOMMAND_SERVICE_VERSION_REQUEST);  // answered once the alive is done
    game.Expect(SCOMMAND_SERVICE_VERSION_REPLY);
    EXPECT_EQ(FileText(record), "-r now\n");
    EXPECT_NE(LogText(cabinet.root, "system").find("program is rebooting..."), std::string::npos);
  }
  {
    SCOPED_TRACE("R without a restart command: only logged");
    remote_.SetRoutes(AliveRoute("body R\n"));
    Cabinet cabinet;
    ASSERT_NO_FATAL_FAILURE(Start(cabinet));
    Game& game = cabinet.game;
    game.Connect();
    // As above, the version reply marks the point where the alive has been dealt with, so the log
    // can be read without polling.
    game.Send(LCOMMAND_SERVICE_VERSION_REQUEST);
    game.Expect(SCOMMAND_SERVICE_VERSION_REPLY);
    EXPECT_NE(LogText(cabinet.root, "system").find("no restart command is configured"), std::string::npos);
  }
  {
    SCOPED_TRACE("status 500: at once from the connect, then three tries a second apart");
    remote_.SetRoutes(AliveRoute("status 500 Internal Server Error\n"));
    const size_t before = RequestsTo("/alive/").size();
    Cabinet cabinet;
    ASSERT_NO_FATAL_FAILURE(Start(cabinet));
    Game& game = cabinet.game;
    game.Connect();
    const Got first = game.Expect(SCOMMAND_NW_ERROR);
    EXPECT_EQ(ErrorCodeOf(first), 0x20000011u);
    const Got second = game.Expect(SCOMMAND_NW_ERROR);
    EXPECT_EQ(ErrorCodeOf(second), 0x20000011u);
    const std::vector<SeenRequest> alives = RequestsTo("/alive/");
    // One alive from the connect and three tries: the first error reports the connect's alive, the
    // second comes only when all three tries have failed.
    ASSERT_EQ(alives.size(), before + 4);
    // The three tries go on the one-second tick: two ticks between the first and the
    // third, whatever a loaded machine does to a single one.
    EXPECT_GE(alives[before + 3].timeMs - alives[before + 1].timeMs, 1000);
    // The loop starts at the second try, so it measures the gaps between tries and leaves out the
    // one between the connect's alive and the first try.
    for (size_t i = before + 2; i < alives.size(); ++i) EXPECT_LE(alives[i].timeMs - alives[i - 1].timeMs, 10000) << i;
  }
}

TEST_F(ServiceRunTest, CertificationFailures) {
  struct Row {
    const char* what;
    std::string routes;
    std::optional<uint32_t> code;  // nothing: any code
  };
  const std::string picture = PictureRoute();
  // The bodies hold \n as two characters, which the fake server turns into line ends. The first
  // row expects the 5 of "error=5" in the low digits of its code; the three rows that each lack a
  // required value share one code. The row whose picture is not found simply has no picture route,
  // and the one cut short promises 1000 bytes but sends 5.
  const Row rows[] = {
      {"an error line", CertRoute("no=123\\nerror=5\\n"), 0x21000005},
      {"no ranking URL", CertRoute("no=123\\naddr=Somewhere\\n"), 0x21000014},
      {"no store address", CertRoute("no=123\\nx-ranking=https://r/\\n"), 0x21000014},
      {"no store number", CertRoute("addr=Somewhere\\nx-ranking=https://r/\\n"), 0x21000014},
      {"the picture is not found", CertRoute(GoodCertBody()), 0x20000011},
      {"a picture named ..", CertRoute(GoodCertBody("http://127.0.0.1:${HTTP_PORT}/news/..")) + picture, 0},
      {"a picture without a name", CertRoute(GoodCertBody("http://127.0.0.1:${HTTP_PORT}/news/")) + picture, 0},
      {"a picture name with a backslash",
       CertRoute(GoodCertBody("http://127.0.0.1:${HTTP_PORT}/news/..\\\\..\\\\pic.png")) + picture, 0},
      {"a picture cut short", CertRoute(GoodCertBody()) + PictureRoute("body short\nlength 1000\n"), std::nullopt},
  };
  // Each row gets a fresh service and data root, so files or state left by one failure cannot hide
  // or cause another.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    remote_.SetRoutes(AliveRoute() + row.routes);
    Cabinet cabinet;
    ASSERT_NO_FATAL_FAILURE(Start(cabinet));
    Game& game = cabinet.game;
    game.Connect();
    game.Expect(SCOMMAND_NWRECOVER_NOTICE);
    const Got error = game.Expect(SCOMMAND_CERT_ERROR);
    if (row.code) {
      EXPECT_EQ(ErrorCodeOf(error), *row.code) << std::hex << ErrorCodeOf(error);
    } else {
      // ErrorCodeOf gives 0 for a payload of fewer than four bytes, so a value other than 0 also
      // shows that a code was sent.
      EXPECT_NE(ErrorCodeOf(error), 0u);
    }
    // Nothing was written but the folders the service makes, and nothing in the news.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cabinet.root / "D")) {
      written.push_back(std::filesystem::relative(entry.path(), cabinet.root / "D").string());
    }
    // The prefix takes out the log folder and the files in it, whose names this test does not
    // depend on.
    written.erase(
        std::remove_if(written.begin(), written.end(), [](const std::string& p) { return p.rfind("log", 0) == 0; }),
        written.end());
    // A directory walk has no defined order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    // A partly loaded picture would show up here as an entry below news, and one written outside
    // that folder but still on drive D as an entry of its own.
    EXPECT_EQ(written, (std::vector<std::string>{"event", "news"}));
  }
}

// =================================================================================
// The pipe
// =================================================================================

// A payload of each request code at its size, as the game's client builds it.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> RequestsAtTheirSize(int pid) {
  // One block serves both the GET and the POST request. Its password is also what the size test
  // looks for in the pipe log.
  HttpAccessBlock http;
  http.url = "http://example.invalid/";
  http.userName = "user";
  http.password = "secret12";
  // The order matters, since the requests are sent to one service in turn: the client start opens
  // the session and the client end closes it. Requests with an empty payload have no form that is
  // a byte short.
  return {
      {LCOMMAND_CLIENT_START, ClientStart(pid, "")},
      {LCOMMAND_CONNECT_REQUEST, {}},
      {LCOMMAND_DISCONNECT_REQUEST, {}},
      {LCOMMAND_GAME_START_REQUEST, GameStatusPayload{"title"}.Encode()},
      {LCOMMAND_GAME_END_REQUEST, GameStatusPayload{"title"}.Encode()},
      {LCOMMAND_GAME_END_CONTINUE, GameStatusPayload{std::nullopt}.Encode()},
      {LCOMMAND_EVENT_DOWNLOAD_REQUEST, {}},
      {LCOMMAND_EVENT_REQUEST_REQUEST, {}},
      {LCOMMAND_CARD_SELECT_REQUEST, CardSelectPayload{MakeCardNo("0123456789abcdef"), 1, "<xml/>"}.Encode()},
      {LCOMMAND_CARD_INSERT_REQUEST, CardDataPayload{MakeCardNo("1"), 1, 0, 2, Text("data")}.Encode()},
      {LCOMMAND_CARD_UPDATE_REQUEST, CardDataPayload{MakeCardNo("1"), 0, 1, 2, Text("data")}.Encode()},
      {LCOMMAND_CARD_BUYS_ITEM_REQUEST, CardDataPayload{MakeCardNo("1"), 0, 0, 2, {}}.Encode()},
      {LCOMMAND_CARD_TAKEOVER_REQUEST, CardTakeoverPayload{MakeCardNo("1"), MakeCardNo("2"), 1}.Encode()},
      {LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST, CardTakeoverPayload{MakeCardNo("1"), MakeCardNo("2"), 1}.Encode()},
      {LCOMMAND_CARD_DECREASE_REQUEST, CardValuePayload{MakeCardNo("1"), 3}.Encode()},
      {LCOMMAND_CARD_REISSUE_TEST_REQUEST, CardValuePayload{MakeCardNo("1"), 0}.Encode()},
      {LCOMMAND_CARD_REISSUE_REQUEST, CardValuePayload{MakeCardNo("1"), 1}.Encode()},
      {LCOMMAND_CARD_PLAYED_LIST_REQUEST, CardPlayedListPayload{MakeCardNo("1")}.Encode()},
      {LCOMMAND_RANKING_DATA_REQUEST, RankingDataPayload{4116, 0, "q=1"}.Encode()},
      {LCOMMAND_LOCALNW_INFO_REQUEST, {}},
      {LCOMMAND_GLOBALADDR_REQUEST, {}},
      {LCOMMAND_ECHO_REQUEST, EchoPayload{"127.0.0.1"}.Encode()},
      {LCOMMAND_ADAPTER_INFO_REQUEST, {}},
      {LCOMMAND_SERVICE_VERSION_REQUEST, {}},
      {LCOMMAND_DHCP_RENEW_REQUEST, {}},
      {LCOMMAND_HTTPACCESS_GET_REQUEST, http.Encode()},
      {LCOMMAND_HTTPACCESS_POST_REQUEST, HttpPostPayload{http, "X-A: 1", Text("body")}.Encode()},
      {LCOMMAND_UPLOAD_CONFIG_REQUEST, UploadConfigPayload{0, Text("settings")}.Encode()},
      {LCOMMAND_INCOME_START_REQUEST, IncomePayload{MakeCardNo(""), 0, "line"}.Encode()},
      {LCOMMAND_INCOME_END_REQUEST, IncomePayload{MakeCardNo(""), 1, std::nullopt}.Encode()},
      {LCOMMAND_INCOME_CONTINUE_REQUEST, IncomePayload{MakeCardNo(""), 0, "line"}.Encode()},
      {LCOMMAND_SET_INCOME_MODE_REQUEST, SetIncomeModePayload{0}.Encode()},
      {LCOMMAND_CLIENT_END, {}},
  };
}

// What each request at its size is answered with before the game has connected: the
// requests that check the service's state report that it is not. Requests without a
// handler yet get nothing.
std::vector<uint32_t> RepliesOf(uint32_t code) {
  switch (code) {
    case LCOMMAND_CLIENT_START: return {SCOMMAND_CLIENT_START_REPLY};
    case LCOMMAND_DISCONNECT_REQUEST: return {SCOMMAND_DISCONNECT_REPLY};
    case LCOMMAND_SERVICE_VERSION_REQUEST: return {SCOMMAND_SERVICE_VERSION_REPLY};
    case LCOMMAND_SET_INCOME_MODE_REQUEST: return {SCOMMAND_SET_INCOME_MODE_REPLY};
    case LCOMMAND_ECHO_REQUEST: return {SCOMMAND_ECHO_REPLY};
    case LCOMMAND_ADAPTER_INFO_REQUEST: return {SCOMMAND_ADAPTER_INFO_REPLY};
    case LCOMMAND_HTTPACCESS_GET_REQUEST:
    // Two messages answer one HTTP request, the start first and then the reply; the caller expects
    // them in this order.
    case LCOMMAND_HTTPACCESS_POST_REQUEST: return {SCOMMAND_HTTPACCESS_START, SCOMMAND_HTTPACCESS_REPLY};
    case LCOMMAND_UPLOAD_CONFIG_REQUEST: return {SCOMMAND_UPLOAD_CONFIG_REPLY};
    case LCOMMAND_GAME_START_REQUEST:
    case LCOMMAND_GAME_END_REQUEST:
    case LCOMMAND_GAME_END_CONTINUE:
    case LCOMMAND_RANKING_DATA_REQUEST:
    case LCOMMAND_GLOBALADDR_REQUEST:
    case LCOMMAND_INCOME_START_REQUEST:
    case LCOMMAND_INCOME_END_REQUEST:
    case LCOMMAND_INCOME_CONTINUE_REQUEST: return {SCOMMAND_NW_ERROR};
    default:
      // The card requests are matched as a range of codes, so a new code placed between these two
      // ends is taken as a card request and expected to answer with an error.
      if (code >= LCOMMAND_CARD_SELECT_REQUEST && code <= LCOMMAND_CARD_PLAYED_LIST_REQUEST) return {SCOMMAND_NW_ERROR};
      return {};
  }
}

// Requests sent here only a byte over and under their size: a connect (its alive has
// tests of its own), a LAN collection (it broadcasts beyond the loopback) and a DHCP
// renew (its error report brings timer work that would interleave with the replies);
// the network upkeep tests take them at their size.
bool SentOnlyMisSized(uint32_t code) {
  return code == LCOMMAND_CONNECT_REQUEST || code == LCOMMAND_LOCALNW_INFO_REQUEST ||
         code == LCOMMAND_DHCP_RENEW_REQUEST;
}

// The version request after each group serves as a fence: replies come in the order of the
// requests, so an answer to a message of the wrong size would arrive before the version reply and
// fail that Expect. The log is then counted to show that the wrong sizes were dropped and not
// merely left unanswered.
TEST_F(ServiceRunTest, EachRequestIsTakenOnlyAtItsSize) {
  remote_.SetRoutes(AliveRoute());
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  const auto requests = RequestsAtTheirSize(game.Pid());
  for (const auto& [code, payload] : requests) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> over = payload;
    over.push_back(0);
    // The request at its size, then a byte over and a byte under, which are dropped:
    // the next reply is the version's.
    if (!SentOnlyMisSized(code)) game.Send(code, payload);
    game.Send(code, over);
    // An empty payload has no last byte to leave out, and stepping back from its end would be
    // undefined.
    if (!payload.empty()) game.Send(code, std::vector<uint8_t>(payload.begin(), payload.end() - 1));
    game.Send(LCOMMAND_SERVICE_VERSION_REQUEST);
    if (!SentOnlyMisSized(code)) {
      for (const uint32_t reply : RepliesOf(code)) game.Expect(reply);
    }
    game.Expect(SCOMMAND_SERVICE_VERSION_REPLY);
  }
  // Only the requests at their size were read: one trace each (and the versions').
  const std::string pipeLog = LogText(cabinet.root, "pipe");
  // The log is read once, after the last version reply, so each command is counted over the whole
  // run.
  for (const auto& [code, payload] : requests) {
    SCOPED_TRACE(code);
    char line[96];
    // The text stops before the size itself, so a trace counts whatever size it reports, and a
    // wrongly sized message that was read would raise the count.
    std::snprintf(line, sizeof line, "READ: command=0x%08X(%s), dataSize=", code, GetCommandName(code));
    size_t count = 0;
    for (size_t at = pipeLog.find(line); at != std::string::npos; at = pipeLog.find(line, at + 1)) ++count;
    // A version request follows each of the 33 requests, and the version request is also one of
    // them, which makes 34 traces.
    const size_t expected = code == LCOMMAND_SERVICE_VERSION_REQUEST ? requests.size() + 1
                            : SentOnlyMisSized(code)                 ? 0
                                                                     : 1;
    EXPECT_EQ(count, expected);
  }
  // The two checks belong together: the asterisks show that the HTTP requests were logged with the
  // password masked, so its absence is not just the absence of their traces.
  EXPECT_NE(pipeLog.find("********"), std::string::npos);
  EXPECT_EQ(pipeLog.find("secret12"), std::string::npos) << "a password in the pipe log";
  EXPECT_NE(LogText(cabinet.root, "system").find("payload does not fit its command"), std::string::npos);
}

TEST_F(ServiceRunTest, RequestsWaitingBehindASlowAliveAreAllAnsweredInOrder) {
  remote_.SetRoutes(AliveRoute("delay 2000\n"));
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  game.Send(LCOMMAND_CONNECT_REQUEST);
  const Got connected = game.Expect(SCOMMAND_CONNECT_REPLY);
  // Ten requests while the alive holds the command loop: more than the command ring
  // holds, so the feed must wait for room rather than drop one.
  for (int i = 0; i < 10; ++i) {
    // The two codes alternate, so a reply that is lost or out of place changes the code expected
    // next; with one code repeated, a swap would go unseen.
    game.Send(i % 2 == 0 ? LCOMMAND_SERVICE_VERSION_REQUEST : LCOMMAND_SET_INCOME_MODE_REQUEST,
              i % 2 == 0 ? std::vector<uint8_t>{} : SetIncomeModePayload{1}.Encode());
  }
  const Got recovered = game.Expect(SCOMMAND_NWRECOVER_NOTICE);
  // The notice waits for the answer delayed by 2000 ms, while the connect's reply comes before it.
  // The gap shows that the ten requests really were sent while the alive was under way.
  EXPECT_GE(recovered.ms - connected.ms, 1500);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    game.Expect(i % 2 == 0 ? SCOMMAND_SERVICE_VERSION_REPLY : SCOMMAND_SET_INCOME_MODE_REPLY);
  }
}

// Each connect sends an alive at once, and its errcnt tells how many errors came before it. The
// second connect of the first game therefore reports 1, and the first connect of the next game
// must be back at 0 although the service has kept running.
TEST_F(ServiceRunTest, TheNextGameStartsWithNoErrors) {
  remote_.SetRoutes(AliveRoute("status 500 Internal Server Error\n"));
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  {
    Game& game = cabinet.game;
    game.Connect();
    game.Expect(SCOMMAND_NW_ERROR);
    game.Connect();
    game.Expect(SCOMMAND_NW_ERROR);
    const std::vector<SeenRequest> alives = RequestsTo("/alive/");
    ASSERT_EQ(alives.size(), 2u);
    // The ampersand closes the number, so that 10 or 12 is not taken for 1.
    EXPECT_NE(alives[1].target.find("errcnt=1&"), std::string::npos) << alives[1].target;
    // The game is killed without a disconnect or client end, so the service learns that it has
    // gone only from the pipe.
    game.Kill();
  }
  Game next;
  ASSERT_TRUE(next.Start(cabinet.root));
  next.Connect();
  next.Expect(SCOMMAND_NW_ERROR);
  const std::vector<SeenRequest> alives = RequestsTo("/alive/");
  // Exactly three means that the next game's alive is the last element and that no other alive
  // went out between the two games.
  ASSERT_EQ(alives.size(), 3u);
  EXPECT_NE(alives[2].target.find("errcnt=0&"), std::string::npos) << alives[2].target;
}

// A game that sent a thousand requests without reading a reply, and then closed: the
// replies meant for it are dropped at once, so the next game's connection and first
// reply come within the 2 s a game waits for a busy service.
TEST_F(ServiceRunTest, AGameThatStoppedReadingAndLeftKeepsTheNextOneWaitingNoLonger) {
  // No Cabinet here: the test plays both games itself, since it needs a client that writes without
  // ever reading.
  const std::filesystem::path root = NewRoot();
  ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(StartService(service, root));
  // The pipe clients below run in this process, which therefore needs the same root as the service
  // to reach its pipe.
  ScopedEnv runDir("QUILLON_ROOT", root.string());

  plat::pipe::PipeConnection stuck;
  ASSERT_EQ(stuck.Connect(kPipeName, kBoundMs), plat::pipe::kErrorSuccess);
  const std::vector<uint8_t> request = BuildPipeMessage(LCOMMAND_SERVICE_VERSION_REQUEST, {});
  int sent = 0;
  // A write that finds no room for the bound means the service has stopped taking them.
  while (sent < 1000 &&
         stuck.Write(request.data(), static_cast<uint32_t>(request.size()), 2000) == plat::pipe::kErrorSuccess) {
    // Only writes that succeeded are counted; the loop ends at a thousand or at the first write
    // that fails.
    ++sent;
  }
  ASSERT_GT(sent, 0);
  // The service fills the pipe with replies and waits for room for the next.
  const auto stalled = [&] { return LogText(root, "system").find("the game takes no messages") != std::string::npos; };
  // The deadline only bounds a failure. The log line is what shows that the service is blocked on
  // its replies, the state the rest of the test depends on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!stalled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stalled()) << sent << " requests sent\n" << LogText(root, "system");
  // The connection is closed with its replies still unread, which leaves the service holding
  // messages that nobody will take.
  stuck.Disconnect();

  // The clock starts once the first game has left and covers both the opening of the next
  // connection and its first reply. WaitRing has its own 2000 ms, so without the total a slow
  // opening followed by a slow reply could pass.
  const auto left = std::chrono::steady_clock::now();
  PipeEndpoint next;
  ASSERT_EQ(next.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr), 1) << next.GetLastPipeError() << "\n"
                                                                           << LogText(root, "system");
  // The ring is locked for the push alone and released before the wait below.
  next.LockRing(kPipeSendRing);
  ASSERT_EQ(next.Push(kPipeSendRing, request.data(), static_cast<uint32_t>(request.size())), 1);
  next.UnlockRing(kPipeSendRing);
  ASSERT_TRUE(next.WaitRing(kPipeReceiveRing, 2000)) << LogText(root, "system");
  const auto replyMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left).count();
  EXPECT_LE(replyMs, 2000);
  next.LockRing(kPipeReceiveRing);
  // The span does not own its bytes; they lie in the ring, so the header is read before the ring
  // is unlocked.
  const std::span<const uint8_t> reply = next.Peek(kPipeReceiveRing);
  // Reading the header takes kSize bytes, so the length is checked first.
  ASSERT_GE(reply.size(), PipeMessageHeader::kSize);
  EXPECT_EQ(PipeMessageHeader::Read(reply.data()).command, SCOMMAND_SERVICE_VERSION_REPLY);
  next.UnlockRing(kPipeReceiveRing);
  next.Close();
}

TEST_F(ServiceRunTest, OnlyTheGamesOwnProgramIsHashed) {
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  // The same client reports three paths in turn: none, the program it runs, and an existing file
  // that is not its program.
  for (const char* path : {"", PIPE_PEER_BIN, "/etc/hostname"}) {
    game.Send(LCOMMAND_CLIENT_START, ClientStart(game.Pid(), path));
    game.Expect(SCOMMAND_CLIENT_START_REPLY);
  }
  const std::string log = LogText(cabinet.root, "system");
  std::vector<std::string> hashes;
  for (size_t at = log.find("md5: "); at != std::string::npos; at = log.find("md5: ", at + 1)) {
    // The 5 skips "md5: " and the carriage return ends the value. With the label at 100 and the
    // return at 137, 32 characters are taken; with the return at 105, the value is empty.
    hashes.push_back(log.substr(at + 5, log.find('\r', at) - at - 5));
  }
  // The list follows the order of the paths: no path leaves the value empty, the game's own
  // program gives its hash, and the other file gives 32 zeros in place of a hash.
  EXPECT_EQ(hashes, (std::vector<std::string>{"", Md5OfFile(PIPE_PEER_BIN), std::string(32, '0')}));
}

}  // namespace
