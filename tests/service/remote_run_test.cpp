// BrimoService's remote requests end to end (tests/service/service_run.h): the real
// program, the game peer, the fake remote server as every server and, where the
// income errors go, the mailbox peer. What each request sends, in order, and what the
// game gets back.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/crypto/crypto.h"
#include "tests/service/service_run.h"

namespace {

using namespace testsupport;  // the cabinet fixture and its helpers
using wirebytes::Text;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of a form-urlencoded body, in order, values as sent.
Fields FormFields(const std::string& body) { return QueryOf("?" + body); }

// Keeps order and duplicates, so one comparison with a list finds a missing, an extra and a
// misplaced field.
std::vector<std::string> Names(const Fields& fields) {
  std::vector<std::string> names;
  for (const auto& [name, value] : fields) names.push_back(name);
  return names;
}

// The parts of a multipart body, in order: the field's name and, for a file part,
// "filename=<name>:<bytes>", else its value.
Fields MultipartFields(const SeenRequest& request) {
  // Everything after "boundary=" (9 characters) is taken as the boundary, so it has to be the
  // header's last parameter and stand without quotes. In the body each delimiter is that boundary
  // with two more dashes in front.
  const std::string type = request.Header("Content-Type");
  const std::string marker = "--" + type.substr(type.find("boundary=") + 9);
  Fields fields;
  const std::string& body = request.body;
  for (size_t at = body.find(marker); at != std::string::npos;) {
    // The 2 skips the line break after the delimiter.
    const size_t headStart = at + marker.size() + 2;
    // The line break before a delimiter belongs to the delimiter. Searching for both together
    // keeps it out of the content, while a line break that ends the content itself is kept.
    const size_t next = body.find("\r\n" + marker, headStart);
    // Two dashes right behind the marker make it the closing delimiter. A part with no delimiter
    // after it ends the walk too and is left out of the result.
    if (body.compare(at + marker.size(), 2, "--") == 0 || next == std::string::npos) break;
    const size_t headEnd = body.find("\r\n\r\n", headStart);
    const std::string head = body.substr(headStart, headEnd - headStart);
    const std::string content = body.substr(headEnd + 4, next - headEnd - 4);
    // "filename=" contains the same text, so this finds the field's name only because name= comes
    // first in the part's head.
    const size_t name = head.find("name=\"") + 6;
    const std::string field = head.substr(name, head.find('"', name) - name);
    const size_t file = head.find("filename=\"");
    if (file == std::string::npos) {
      fields.emplace_back(field, content);
    } else {
      const std::string fileName = head.substr(file + 10, head.find('"', file + 10) - file - 10);
      fields.emplace_back(field, "filename=" + fileName + ":" + content);
    }
    // Past the line break and onto the marker itself, where the loop expects to stand.
    at = next + 2;
  }
  return fields;
}

// Drops the order, and of a repeated name keeps the first value. Tests that care about order or
// repeats compare the Fields instead.
std::map<std::string, std::string> AsMap(const Fields& fields) { return {fields.begin(), fields.end()}; }

// Common routes and steps for the tests below. A test sets the fake server's routes, starts a
// cabinet, usually certifies, then sends a command, waits for the game's reply and reads what the
// server recorded. The reply comes first on purpose: once it is there, the request behind it has
// been made and can be counted without polling. Requests that no reply announces, such as alives,
// are awaited with WaitForRequests. Routes can be changed in mid-test; the requests recorded so
// far stay, so later counts include the earlier ones.
class RemoteRunTest : public ServiceRunTest {
 protected:
  // The main server as a Host header shows it. This one port takes both TLS and plain HTTP: the
  // start-up report reaches it as "https", the global address request as "http".
  std::string Mixed() const { return "127.0.0.1:" + std::to_string(remote_.MixedPort()); }
  // A port of its own stands for the second income server, so the Host header alone tells which of
  // the two servers a report was meant for.
  std::string IncomeHost() const { return "127.0.0.1:" + std::to_string(remote_.HttpsPort()); }

  // A certification whose ranking page is on the main server.
  static std::string CertBody(const std::string& extra = "") {
    // The doubled backslashes put the two characters \n into the route text. Routes are read line
    // by line, and a real line break here would cut the body short. The store number 123 comes
    // back as tenpo_id in the requests below, and `extra` goes last so that a test can add lines
    // of its own.
    return "no=123\\nname=Shop\\naddr=1-2 Somewhere\\nticket=T1\\npref=Tokyo\\nhost=game.example:1234\\n"
           "x-ranking=https://127.0.0.1:${MIXED_PORT}/rank.php\\nx-img=http://127.0.0.1:${HTTP_PORT}/news/pic.png\\n" +
           extra;
  }
  std::string CycleRoutes(const std::string& certExtra = "") const {
    return AliveRoute() + CertRoute(CertBody(certExtra)) + PictureRoute();
  }

  // Connect; the first alive; certification.
  static void Certify(Game& game) {
    // Leaves the game connected with both notices taken off the pipe, so the next Expect sees what
    // the test itself provokes. It can be run again after a client's end or for a second game on
    // the same service.
    game.Connect();
    game.Expect(SCOMMAND_NWRECOVER_NOTICE);
    game.Expect(SCOMMAND_CERT_INIT_NOTICE);
  }

  // The mailbox's other end, on a cabinet's run dir.
  static bool StartMailboxPeer(ChildProcess& peer, const std::filesystem::path& root) {
    // Waiting for "ready" keeps a test from provoking a mailbox message before the peer can take
    // it. False when the process does not start or the line does not come within kBoundMs.
    return peer.Start({MAILBOX_PEER_BIN}, {{"QUILLON_ROOT", root.string()}}) &&
           peer.WaitForLine("ready", kBoundMs).has_value();
  }
};

// =================================================================================
// Start-up
// =================================================================================

TEST_F(RemoteRunTest, TheResponseTimeReportGoesOutOnceAtStart) {
  remote_.SetRoutes("route POST /service/respone/respone.php\nbody 1\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  // No reply to the game announces this request, so it has to be waited for.
  const std::vector<SeenRequest> reports = WaitForRequests("/service/respone/respone.php", 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].listener, "https");
  EXPECT_EQ(reports[0].Header("Host"), Mixed());
  // The report goes out before any certification, and accordingly carries no store number.
  EXPECT_EQ(FormFields(reports[0].body),
            (Fields{{"gid", "7"}, {"mac_addr", "000000000000"}, {"local_addr", "127.0.0.1"}, {"speed", "0"}}));
  // Nothing about it reaches the game.
  cabinet.game.Send(LCOMMAND_SERVICE_VERSION_REQUEST);
  // A command with a known reply makes silence visible: a message caused by the report would have
  // reached the game ahead of this one.
  cabinet.game.Expect(SCOMMAND_SERVICE_VERSION_REPLY);
}

// =================================================================================
// Cards
// =================================================================================

TEST_F(RemoteRunTest, EachCardCommandSendsItsFieldsInOrderAndGetsItsReply) {
  // One answer serves all rows: result 1, the two values 10 and 20, then the data ABC, which every
  // reply block must decode to.
  remote_.SetRoutes(CycleRoutes() + "route POST /service/card/cardn.cgi\nbody 1\\n10,20\\nABC\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);

  const CardNo card = MakeCardNo("0123456789abcdef");
  const CardNo other = MakeCardNo("fedcba9876543210");
  const std::string data(100, 'd');
  // `names` is the complete list in order, while `values` holds just the fields that tell the row
  // apart.
  struct Row {
    uint32_t command;
    std::vector<uint8_t> payload;
    uint32_t reply;
    bool multipart;
    std::vector<std::string> names;
    Fields values;  // checked among the fields sent
  };
  // Shared by insert, update and buys-item, which differ in cmd_str (512, 768, 1792) and, for the
  // update, in being multipart with the data as a file part.
  const std::vector<std::string> writeNames = {"tenpo_id",     "gid",     "card_no", "dosu", "mac_addr", "type",
                                               "request_flag", "cmd_str", "data",    "v",    "trid"};
  // Shared by the reissue test and the reissue proper: both send cmd_str 1536, and opt tells them
  // apart, 0 for the test and 1 for the other.
  const std::vector<std::string> reissueNames = {"tenpo_id", "gid",     "card_no", "dosu", "opt",
                                                 "mac_addr", "cmd_str", "v",       "trid"};
  // The payload gives the card first and the new card second, but the request sends newcard_no
  // ahead of card_no. Takeover and forced takeover have the same payload, cmd_str and reply; opt 0
  // or 1 is the difference, and it comes from the command.
  const std::vector<std::string> takeoverNames = {"tenpo_id", "gid",      "newcard_no", "card_no", "dosu",
                                                  "opt",      "mac_addr", "cmd_str",    "v",       "trid"};
  // In the form bodies a space becomes + and the escapes use lower-case hex: <a b="1"/> is sent as
  // %3ca+b%3d%221%22%2f%3e. The same rule does not touch the update's data, which travels raw in
  // its file part.
  const Row rows[] = {
      {LCOMMAND_CARD_SELECT_REQUEST,
       CardSelectPayload{card, 5, "<a b=\"1\"/>"}.Encode(),
       SCOMMAND_CARD_SELECT_REPLY,
       false,
       {"tenpo_id", "gid", "card_no", "mac_addr", "type", "cmd_str", "data", "v", "trid"},
       {{"tenpo_id", "123"},
        {"gid", "7"},
        {"card_no", "0123456789abcdef"},
        {"mac_addr", "000000000000"},
        {"type", "5"},
        {"cmd_str", "256"},
        {"data", "%3ca+b%3d%221%22%2f%3e"},
        {"v", "1"}}},
      {LCOMMAND_CARD_INSERT_REQUEST,
       CardDataPayload{card, 1, 0, 2, Text("D1")}.Encode(),
       SCOMMAND_CARD_INSERT_REPLY,
       false,
       writeNames,
       {{"dosu", "1"}, {"request_flag", "0"}, {"cmd_str", "512"}, {"data", "D1"}}},
      {LCOMMAND_CARD_UPDATE_REQUEST,
       CardDataPayload{card, 0, 3, 2, Text(data)}.Encode(),
       SCOMMAND_CARD_UPDATE_REPLY,
       true,
       writeNames,
       {{"request_flag", "3"}, {"cmd_str", "768"}, {"data", "filename=0123456789abcdef.txt:" + data}}},
      {LCOMMAND_CARD_BUYS_ITEM_REQUEST,
       CardDataPayload{card, 0, 0, 2, Text("X")}.Encode(),
       SCOMMAND_CARD_BUYS_ITEM_REPLY,
       false,
       writeNames,
       {{"cmd_str", "1792"}}},
      {LCOMMAND_CARD_TAKEOVER_REQUEST,
       CardTakeoverPayload{card, other, 4}.Encode(),
       SCOMMAND_CARD_TAKEOVER_REPLY,
       true,
       takeoverNames,
       {{"newcard_no", "fedcba9876543210"},
        {"card_no", "0123456789abcdef"},
        {"dosu", "4"},
        {"opt", "0"},
        {"cmd_str", "1024"}}},
      {LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST,
       CardTakeoverPayload{card, other, 4}.Encode(),
       SCOMMAND_CARD_TAKEOVER_REPLY,
       true,
       takeoverNames,
       {{"opt", "1"}, {"cmd_str", "1024"}}},
      {LCOMMAND_CARD_DECREASE_REQUEST,
       CardValuePayload{card, 3}.Encode(),
       SCOMMAND_CARD_DECREASE_REPLY,
       false,
       {"tenpo_id", "gid", "card_no", "opt", "mac_addr", "cmd_str", "v", "trid"},
       {{"opt", "3"}, {"cmd_str", "1280"}}},
      {LCOMMAND_CARD_REISSUE_TEST_REQUEST,
       CardValuePayload{card, 0}.Encode(),
       SCOMMAND_CARD_REISSUE_TEST_REPLY,
       false,
       reissueNames,
       {{"dosu", "0"}, {"opt", "0"}, {"cmd_str", "1536"}}},
      {LCOMMAND_CARD_REISSUE_REQUEST,
       CardValuePayload{card, 1}.Encode(),
       SCOMMAND_CARD_REISSUE_REPLY,
       false,
       reissueNames,
       {{"dosu", "1"}, {"opt", "1"}, {"cmd_str", "1536"}}},
      {LCOMMAND_CARD_PLAYED_LIST_REQUEST,
       CardPlayedListPayload{card}.Encode(),
       SCOMMAND_CARD_PLAYED_LIST_REPLY,
       false,
       {"tenpo_id", "gid", "card_no", "mac_addr", "cmd_str", "v", "trid"},
       {{"cmd_str", "2048"}}},
  };
  // Goes up by one per row, so a command that is sent twice or not at all fails in its own row and
  // not at the end.
  size_t sent = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    game.Send(row.command, row.payload);
    const Got reply = game.Expect(row.reply);
    CardReplyBlock block;
    ASSERT_TRUE(CardReplyBlock::Decode(reply.payload, &block));
    EXPECT_EQ(block.result, 1);
    EXPECT_EQ(block.value1, 10);
    EXPECT_EQ(block.value2, 20);
    EXPECT_EQ(std::string(block.data.begin(), block.data.end()), "ABC");

    const std::vector<SeenRequest> posts = RequestsTo("/service/card/cardn.cgi");
    ASSERT_EQ(posts.size(), ++sent);
    const SeenRequest& post = posts.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.Header("Host"), Mixed());
    // rfind with position 0 matches at the start alone, so this is a "begins with" test that
    // leaves room for the boundary parameter.
    EXPECT_EQ(post.Header("Content-Type").rfind(row.multipart ? "multipart/form-data" : "application/x-www", 0), 0u);
    const Fields fields = row.multipart ? MultipartFields(post) : FormFields(post.body);
    EXPECT_EQ(Names(fields), row.names);
    const auto values = AsMap(fields);
    // at() throws on a field that was not sent, where operator[] would quietly compare with an
    // empty string.
    for (const auto& [name, value] : row.values) EXPECT_EQ(values.at(name), value) << name;
    // The trid has no fixed value to compare with, so its form is checked: 32 lower-case hex
    // digits.
    EXPECT_EQ(values.at("trid").size(), 32u);
    EXPECT_EQ(values.at("trid").find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// The alive answers normally throughout, so the next one lifts the stop. Both commands therefore
// have to fit between two alives; with one falling between them, the recovery notice would come
// where the second error is expected.
TEST_F(RemoteRunTest, ACardAnswerOf9StopsTheCardsUntilANormalAlive) {
  remote_.SetRoutes(CycleRoutes() + "route POST /service/card/cardn.cgi\nbody 9\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);
  const std::vector<uint8_t> select = CardSelectPayload{MakeCardNo("1"), 0, std::nullopt}.Encode();

  // Right after an alive: the next is 2 s away, time enough for both requests.
  WaitForRequests("/alive/7/", RequestsTo("/alive/7/").size() + 1);
  game.Send(LCOMMAND_CARD_SELECT_REQUEST, select);
  EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000001u);
  // Stopped: the next card request is refused without going out.
  game.Send(LCOMMAND_CARD_SELECT_REQUEST, select);
  EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000001u);
  EXPECT_EQ(RequestsTo("/service/card/").size(), 1u);

  // The next alive (every 2 s) answers normally: recovery, and cards go out again.
  remote_.SetRoutes(CycleRoutes() + "route POST /service/card/cardn.cgi\nbody 1\\n1,2\\n\nend\n");
  game.Expect(SCOMMAND_NWRECOVER_NOTICE);
  game.Send(LCOMMAND_CARD_SELECT_REQUEST, select);
  game.Expect(SCOMMAND_CARD_SELECT_REPLY);
  // The request answered 9 and the one after the recovery. The refused one in between left no
  // trace on the server.
  EXPECT_EQ(RequestsTo("/service/card/").size(), 2u);
}

// =================================================================================
// Income and game status
// =================================================================================

TEST_F(RemoteRunTest, IncomeReportsGoToTheIncomeServerAndTheirFailuresToTheMailbox) {
  // Three pages, one per kind of report: incom.php takes a player's income, incomAAA.php the game
  // status in income mode 0, incomALL.php the same in mode 1. The blocks below run on one service
  // and depend on their order, since the play count goes on from one to the next.
  remote_.SetRoutes(CycleRoutes() + "route POST /service/incom/incom.php\nstatus 500 Internal Server Error\nend\n" +
                    "route POST /service/incom/incomAAA.php\nbody 1+1\nend\n" +
                    "route POST /service/incom/incomALL.php\nbody 1+1\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  ChildProcess mailbox;
  ASSERT_TRUE(StartMailboxPeer(mailbox, cabinet.root));
  Game& game = cabinet.game;
  Certify(game);

  {
    SCOPED_TRACE("a player's income answered 500: the game is answered, the mailbox told");
    game.Send(LCOMMAND_INCOME_START_REQUEST, IncomePayload{MakeCardNo("card1"), 1, "line"}.Encode());
    IncomeStatusReplyPayload reply;
    const Got got = game.Expect(SCOMMAND_INCOME_STATUS_REPLY);
    ASSERT_TRUE(IncomeStatusReplyPayload::Decode(got.payload, &reply));
    // The reply names the player and the kind of report, 0 for a start and 1 for an end (see the
    // next block). It comes although the server answered 500.
    EXPECT_EQ(reply.player, 1);
    EXPECT_EQ(reply.kind, 0);
    // 0x21000020: the game-state messages before it are not this one.
    const std::optional<std::string> message = mailbox.WaitForLine(",553648160", kBoundMs);
    ASSERT_TRUE(message);
    // The peer prints its words in decimal, so 0x21000020 arrives as 553648160, the last of the
    // five. words[3] is not checked.
    int32_t words[5] = {};
    ASSERT_EQ(std::sscanf(message->substr(message->find("words=")).c_str(), "words=%d,%d,%d,%d,%d", &words[0],
                          &words[1], &words[2], &words[3], &words[4]),
              5);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 1);
    EXPECT_EQ(words[2], 1);
    EXPECT_EQ(static_cast<uint32_t>(words[4]), 0x21000020u);
    // The first alive after it tells the remote server of the failure as the last access.
    const int64_t failedAt = RequestsTo("/service/incom/incom.php").at(0).timeMs;
    // More than one alive may have been recorded by now, some before the failure. The one wanted
    // is the first with a later time, and `after` searches the list afresh on each call because
    // `alives` is captured by reference.
    std::vector<SeenRequest> alives = RequestsTo("/alive/7/");
    auto after = [&] {
      return std::find_if(alives.begin(), alives.end(), [&](const SeenRequest& r) { return r.timeMs > failedAt; });
    };
    // Ends when such an alive is found, or when a wait brings no more requests than are already
    // known; the assertion below then fails instead of the loop running on.
    while (after() == alives.end() && WaitForRequests("/alive/7/", alives.size() + 1).size() > alives.size()) {
      alives = RequestsTo("/alive/7/");
    }
    ASSERT_NE(after(), alives.end());
    const auto alive = AsMap(QueryOf(after()->target));
    // Sent in decimal: 0x20000011 is 536870929. This is the code for the remote server; the
    // mailbox was given 0x21000020 for the same failure.
    EXPECT_EQ(alive.at("errcode"), std::to_string(0x20000011));
    EXPECT_EQ(alive.at("errstr"), "http_status_code_500");
    EXPECT_EQ(alive.at("access"), "incom.php");

    const std::vector<SeenRequest> incomes = RequestsTo("/service/incom/incom.php");
    // A 500 is not tried again here: one command, one request, even after the wait for the alive.
    ASSERT_EQ(incomes.size(), 1u);
    EXPECT_EQ(incomes[0].Header("Host"), IncomeHost()) << "DisableLocalServer 0: the second income server";
    const std::string basic = "Basic " + *plat::Base64Encode(Text(std::string(kIncomeUser) + ":" + kIncomePassword));
    EXPECT_EQ(incomes[0].Header("Authorization"), basic);
    EXPECT_EQ(Names(FormFields(incomes[0].body)),
              (std::vector<std::string>{"gid", "mac_addr", "local_addr", "play_count", "tenpo_id", "cmd_str",
                                        "time_span", "player_id", "card_id", "opt"}));
    const auto values = AsMap(FormFields(incomes[0].body));
    EXPECT_EQ(values.at("cmd_str"), "Game_Start");
    EXPECT_EQ(values.at("player_id"), "1");
    EXPECT_EQ(values.at("card_id"), "card1");
    // No other request carries the income credentials.
    for (const SeenRequest& request : remote_.Requests()) {
      if (request.target.rfind("/service/incom/", 0) != 0) {
        EXPECT_FALSE(request.HasHeader("Authorization")) << request.target;
      }
    }
  }
  {
    SCOPED_TRACE("a player outside 0 to 7: answered, nothing sent");
    game.Send(LCOMMAND_INCOME_END_REQUEST, IncomePayload{MakeCardNo(""), 8, std::nullopt}.Encode());
    IncomeStatusReplyPayload reply;
    ASSERT_TRUE(IncomeStatusReplyPayload::Decode(game.Expect(SCOMMAND_INCOME_STATUS_REPLY).payload, &reply));
    EXPECT_EQ(reply.player, 8);
    EXPECT_EQ(reply.kind, 1);
    // Still the one request from the block before.
    EXPECT_EQ(RequestsTo("/service/incom/incom.php").size(), 1u);
  }
  {
    SCOPED_TRACE("income mode 0: the first report asks with option ??");
    game.Send(LCOMMAND_SET_INCOME_MODE_REQUEST, SetIncomeModePayload{0}.Encode());
    game.Expect(SCOMMAND_SET_INCOME_MODE_REPLY);
    game.Send(LCOMMAND_GAME_START_REQUEST, GameStatusPayload{"info"}.Encode());
    game.Expect(SCOMMAND_GAME_STATUS_REPLY);
    game.Send(LCOMMAND_GAME_END_REQUEST, GameStatusPayload{std::nullopt}.Encode());
    game.Expect(SCOMMAND_GAME_STATUS_REPLY);
    const std::vector<SeenRequest> reports = RequestsTo("/service/incom/incomAAA.php");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(FormFields(reports[0].body), (Fields{{"gid", "7"},
                                                   {"mac_addr", "000000000000"},
                                                   {"local_addr", "127.0.0.1"},
                                                   {"play_count", "1"},
                                                   {"cmd_str", "Game_Start"},
                                                   {"tenpo_id", "123"},
                                                   {"tenpo_name", "Shop"},
                                                   {"access_info", "info"},
                                                   {"option", "%3f%3f"}}));
    const auto end = AsMap(FormFields(reports[1].body));
    EXPECT_EQ(end.at("cmd_str"), "Game_End");
    EXPECT_EQ(end.count("option"), 0u) << "only until the first game status was handled";
  }
  {
    SCOPED_TRACE(
        "income mode 1: a start and its end; an end without a start counts a game of no time; "
        "end-continue sends nothing");
    game.Send(LCOMMAND_SET_INCOME_MODE_REQUEST, SetIncomeModePayload{1}.Encode());
    game.Expect(SCOMMAND_SET_INCOME_MODE_REPLY);
    // Returns everything incomALL.php has received once the reply is in, so the change in size
    // from call to call shows whether that command sent a report.
    const auto send = [&](uint32_t command, std::optional<std::string_view> title = std::nullopt) {
      game.Send(command, GameStatusPayload{title}.Encode());
      game.Expect(SCOMMAND_GAME_STATUS_REPLY);
      return RequestsTo("/service/incom/incomALL.php");
    };
    // No game has started yet, and the command is still answered; it just produces no report. The
    // same holds further down, in the middle of a game.
    EXPECT_EQ(send(LCOMMAND_GAME_END_CONTINUE).size(), 0u);
    std::vector<SeenRequest> reports = send(LCOMMAND_GAME_START_REQUEST, "p1");
    ASSERT_EQ(reports.size(), 1u);
    // play_count goes on from the 1 that mode 0 reached. opt carries the title of the start
    // command.
    EXPECT_EQ(FormFields(reports[0].body), (Fields{{"gid", "7"},
                                                   {"mac_addr", "000000000000"},
                                                   {"local_addr", "127.0.0.1"},
                                                   {"play_count", "2"},
                                                   {"tenpo_id", "123"},
                                                   {"cmd_str", "Game_Start"},
                                                   {"time_span", "0"},
                                                   {"opt", "p1"}}));
    EXPECT_EQ(send(LCOMMAND_GAME_END_CONTINUE).size(), 1u);
    reports = send(LCOMMAND_GAME_END_REQUEST);
    ASSERT_EQ(reports.size(), 2u);
    const auto end = AsMap(FormFields(reports[1].body));
    EXPECT_EQ(end.at("cmd_str"), "Game_End");
    EXPECT_EQ(end.at("play_count"), "2") << "the game that started is not counted again";
    // No game is running any more, so this end counts as a game of its own: play_count moves to 3
    // and time_span is 0. Without a title there is no opt field at all.
    reports = send(LCOMMAND_GAME_END_REQUEST);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(FormFields(reports[2].body), (Fields{{"gid", "7"},
                                                   {"mac_addr", "000000000000"},
                                                   {"local_addr", "127.0.0.1"},
                                                   {"play_count", "3"},
                                                   {"tenpo_id", "123"},
                                                   {"cmd_str", "Game_End"},
                                                   {"time_span", "0"}}));
  }
}

// The income count starts again from 0 with each game: its first start is the first
// play, whatever the game before counted.
TEST_F(RemoteRunTest, TheFirstIncomeStartAfterAClientEndSendsPlayCountOne) {
  remote_.SetRoutes(CycleRoutes() + "route POST /service/incom/incom.php\nbody 1+5\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);
  // Sends one income start and gives back the play_count of the latest report. With no report on
  // record it returns a sentence, so that the failed comparison says what went wrong.
  const auto start = [&](uint32_t player) {
    game.Send(LCOMMAND_INCOME_START_REQUEST, IncomePayload{MakeCardNo("c"), player, std::nullopt}.Encode());
    game.Expect(SCOMMAND_INCOME_STATUS_REPLY);
    const std::vector<SeenRequest> incomes = RequestsTo("/service/incom/incom.php");
    return incomes.empty() ? std::string("no income request") : AsMap(FormFields(incomes.back().body))["play_count"];
  };
  EXPECT_EQ(start(0), "1");
  // Another player, yet the count goes on: it runs over all players and not for each one.
  EXPECT_EQ(start(1), "2");
  // The service keeps running; just the client's session ends, and the game certifies again from
  // the start.
  game.Send(LCOMMAND_CLIENT_END);
  Certify(game);
  EXPECT_EQ(start(0), "1") << "a client's end starts the count again";
  EXPECT_EQ(start(0), "2");
}

TEST_F(RemoteRunTest, WithDisableLocalServerIncomeGoesToTheMainServerWithoutCredentials) {
  remote_.SetRoutes(CycleRoutes() + "route POST /service/incom/incom.php\nbody 1+5\nend\n");
  Cabinet cabinet;
  // The third argument is registry text, here a dword of 1. The income test above runs with 0 and
  // sees the other half of the rule: the second server's Host, with credentials.
  ASSERT_NO_FATAL_FAILURE(Start(cabinet, "", "[SOFTWARE\\veldor]\nDisableLocalServer=dword:00000001\n"));
  Game& game = cabinet.game;
  Certify(game);
  game.Send(LCOMMAND_INCOME_START_REQUEST, IncomePayload{MakeCardNo("c"), 0, std::nullopt}.Encode());
  game.Expect(SCOMMAND_INCOME_STATUS_REPLY);
  const std::vector<SeenRequest> incomes = RequestsTo("/service/incom/incom.php");
  ASSERT_EQ(incomes.size(), 1u);
  EXPECT_EQ(incomes[0].Header("Host"), Mixed());
  EXPECT_FALSE(incomes[0].HasHeader("Authorization"));
}

// An alive that comes due during a game must be put off and not dropped. The test sleeps past one
// tick inside a game, then checks that the game's end lets exactly one alive out, ahead of the
// following tick.
TEST_F(RemoteRunTest, AnAliveDueDuringAGameIsSentRightAfterItsEnd) {
  remote_.SetRoutes(CycleRoutes() + "route POST /service/incom/incomALL.php\nbody 1+1\nend\n");
  // A period long enough that the alive after the game cannot be mistaken for the next
  // period's, however late a busy machine lets the game's end through.
  conditionTime_ = 5;
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);
  // The certification's arrival at the server is the zero point for the times below.
  const std::vector<SeenRequest> certified = RequestsTo("/server/certify.php");
  ASSERT_EQ(certified.size(), 1u);
  // Taken before the game starts, so the alives that belong to the certification are already
  // counted.
  const size_t alives = RequestsTo("/alive/7/").size();

  game.Send(LCOMMAND_GAME_START_REQUEST, GameStatusPayload{std::nullopt}.Encode());
  game.Expect(SCOMMAND_GAME_STATUS_REPLY);
  // The alive timer (every 5 s from the certification) comes due during the game.
  const auto due = std::chrono::steady_clock::time_point(std::chrono::milliseconds(certified[0].timeMs + 5300));
  std::this_thread::sleep_until(due);
  EXPECT_EQ(RequestsTo("/alive/7/").size(), alives) << "no alive while a game is played";
  game.Send(LCOMMAND_GAME_END_REQUEST, GameStatusPayload{std::nullopt}.Encode());
  game.Expect(SCOMMAND_GAME_STATUS_REPLY);
  const std::vector<SeenRequest> after = WaitForRequests("/alive/7/", alives + 1);
  ASSERT_EQ(after.size(), alives + 1);
  // Before the timer's next period, which would have come at 10 s.
  EXPECT_LT(after.back().timeMs, certified[0].timeMs + 10000);
}

// =================================================================================
// Upload, global address, ranking
// =================================================================================

TEST_F(RemoteRunTest, UploadGlobalAddressAndRanking) {
  // The block order matters: the upload has to run before Certify, because afterwards the store
  // number could come from the certification, which gives the same 123.
  remote_.SetRoutes(CycleRoutes() + "route POST /service/upload/upload.php\nbody 1OK\nend\n" +
                    "route GET /alive/i.php\nbody x\\nREMOTE ADDRESS:203.0.113.7\\n\nend\n" +
                    "route GET /rank.php\nbody 1\\nR1\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  ChildProcess mailbox;
  ASSERT_TRUE(StartMailboxPeer(mailbox, cabinet.root));
  Game& game = cabinet.game;
  {
    SCOPED_TRACE("an upload before certification: the mailbox's store number");
    mailbox.WriteLine("store 123");
    // The dump's answer proves that the peer has handled the store line, so the upload cannot be
    // ahead of it.
    mailbox.WriteLine("dump");
    ASSERT_TRUE(mailbox.WaitForLine("store=123", kBoundMs));
    // The start is sent by hand because Certify would go on to the certification.
    game.Send(LCOMMAND_CLIENT_START, ClientStart(game.Pid(), ""));
    game.Expect(SCOMMAND_CLIENT_START_REPLY);
    game.Send(LCOMMAND_UPLOAD_CONFIG_REQUEST, UploadConfigPayload{7, Text("settings\x01")}.Encode());
    UploadConfigReplyPayload reply;
    ASSERT_TRUE(UploadConfigReplyPayload::Decode(game.Expect(SCOMMAND_UPLOAD_CONFIG_REPLY).payload, &reply));
    EXPECT_EQ(reply.result, 1);
    const std::vector<SeenRequest> uploads = RequestsTo("/service/upload/upload.php");
    ASSERT_EQ(uploads.size(), 1u);
    // The ids go in the query; the body holds nothing but the file part.
    EXPECT_EQ(QueryOf(uploads[0].target), (Fields{{"gid", "7"}, {"tenpo_id", "123"}, {"mac", "000000000000"}}));
    // The 7 of the payload becomes part of the file name, option_7, and the byte 0x01 shows that
    // the content is passed on unchanged.
    EXPECT_EQ(MultipartFields(uploads[0]), (Fields{{"upfile", "filename=option_7:settings\x01"}}));
  }
  Certify(game);
  {
    SCOPED_TRACE("global address: http on the main server's own port");
    game.Send(LCOMMAND_GLOBALADDR_REQUEST);
    GlobalAddrReplyPayload reply;
    const Got got = game.Expect(SCOMMAND_GLOBALADDR_REPLY);
    ASSERT_TRUE(GlobalAddrReplyPayload::Decode(got.payload, &reply));
    EXPECT_EQ(reply.found, 1);
    // The answer has a line x in front of the address and a line break behind it; neither may end
    // up in the reply.
    EXPECT_EQ(reply.address, "203.0.113.7");
    EXPECT_GE(reply.elapsedMs, 0);
    const std::vector<SeenRequest> asked = RequestsTo("/alive/i.php");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].listener, "http");
    EXPECT_EQ(asked[0].Header("Host"), Mixed());
  }
  {
    SCOPED_TRACE("ranking: the certification's page, then a 49 stops the service");
    // 4116 and 0 are sent as cmd_type and tenpo_id, so here the store number comes from the
    // payload and not from the certification's 123. The text is escaped as a whole: its = and &
    // become %3d and %26 and cannot split the query.
    const std::vector<uint8_t> ranking = RankingDataPayload{4116, 0, "q=1&r=2"}.Encode();
    game.Send(LCOMMAND_RANKING_DATA_REQUEST, ranking);
    RankingReplyBlock block;
    const Got got = game.Expect(SCOMMAND_RANKING_DATA_REPLY);
    ASSERT_TRUE(RankingReplyBlock::Decode(got.payload, &block));
    EXPECT_EQ(block.result, 1);
    EXPECT_EQ(std::string(block.data.begin(), block.data.end()), "R1");
    const std::vector<SeenRequest> asked = RequestsTo("/rank.php");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(QueryOf(asked[0].target), (Fields{{"gid", "7"},
                                                {"mac_addr", "000000000000"},
                                                {"cmd_type", "4116"},
                                                {"tenpo_id", "0"},
                                                {"param", "q%3d1%26r%3d2"}}));

    remote_.SetRoutes(CycleRoutes() + "route GET /rank.php\nbody 49\\n\nend\n");
    // Right after an alive: the next is 2 s away, time enough for both requests.
    WaitForRequests("/alive/7/", RequestsTo("/alive/7/").size() + 1);
    game.Send(LCOMMAND_RANKING_DATA_REQUEST, ranking);
    EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000001u);
    game.Send(LCOMMAND_RANKING_DATA_REQUEST, ranking);
    EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000001u);
    // The ranking that succeeded and the one answered 49.
    EXPECT_EQ(RequestsTo("/rank.php").size(), 2u) << "refused unsent while stopped";
  }
}

// =================================================================================
// Pass-through
// =================================================================================

TEST_F(RemoteRunTest, PassThroughRequestsComeBackAsTheyCame) {
  // None of the blocks below certifies first: pass-through requests are served straight after the
  // start.
  remote_.SetRoutes(
      "route GET /missing\nstatus 404 Not Found\nbody no such page\nend\n"
      "route GET /proxy.php\nbody via page\nend\n"
      "route GET /auth\nbody ok\nend\n"
      "route POST /post\nbody posted\nend\n"
      "route GET /silent\nsilent\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  const std::string http = "http://127.0.0.1:" + std::to_string(remote_.HttpPort());
  // A deque because adding at its end leaves the existing strings where they are. A vector could
  // move them when it grows, and the views in earlier blocks would point at freed memory.
  std::deque<std::string> urls;  // the blocks' views of their URLs stay valid
  // Gives a plain request with a 5 s limit; the blocks below change the one or two fields they are
  // about.
  const auto block = [&](const std::string& url, int32_t tag) {
    HttpAccessBlock access;
    access.url = urls.emplace_back(url);
    access.tag = static_cast<uint32_t>(tag);
    access.timeoutMs = 5000;
    return access;
  };
  // START with the tag, then the reply's payload.
  const auto exchange = [&](int32_t tag) {
    HttpAccessStartPayload start;
    EXPECT_TRUE(HttpAccessStartPayload::Decode(game.Expect(SCOMMAND_HTTPACCESS_START).payload, &start));
    EXPECT_EQ(start.tag, tag);
    return game.Expect(SCOMMAND_HTTPACCESS_REPLY).payload;
  };
  {
    SCOPED_TRACE("404 with its body, no retry");
    const std::string url = http + "/missing";
    HttpAccessBlock access = block(url, 11);
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    const std::vector<uint8_t> payload = exchange(11);
    HttpAccessResult result;
    ASSERT_TRUE(HttpAccessResult::Decode(payload, &result));
    // An HTTP error status is still a complete answer: status 404 with error 0, headers and body
    // included. Compare the silent server at the end, where no answer came and the two are the
    // other way round.
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.tag, 11);
    EXPECT_EQ(result.header.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "no such page");
    EXPECT_EQ(RequestsTo("/missing").size(), 1u);
  }
  {
    SCOPED_TRACE("through the proxy page: the URL as it stands");
    // The host "a" is never contacted. The main server's proxy page is asked instead, with the URL
    // appended unescaped, its own ? and = included, unlike the ranking's param.
    HttpAccessBlock access = block("http://a/b?c=d", 12);
    access.viaProxyPage = 1;
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    HttpAccessResult result;
    const std::vector<uint8_t> payload = exchange(12);
    ASSERT_TRUE(HttpAccessResult::Decode(payload, &result));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "via page");
    const std::vector<SeenRequest> asked = RequestsTo("/proxy.php");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, "/proxy.php?url=http://a/b?c=d");
    EXPECT_EQ(asked[0].listener, "https");
    EXPECT_EQ(asked[0].Header("Host"), Mixed());
  }
  {
    SCOPED_TRACE("credentials only with a user name");
    HttpAccessBlock access = block(http + "/auth", 13);
    // A password without a user name must not produce an Authorization header. The second request
    // reuses the block and adds the name, so the name alone makes the difference.
    access.password = "secret12";
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    exchange(13);
    access.userName = "user";
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    exchange(13);
    const std::vector<SeenRequest> asked = RequestsTo("/auth");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[0].HasHeader("Authorization"));
    EXPECT_EQ(asked[1].Header("Authorization"), "Basic " + *plat::Base64Encode(Text("user:secret12")));
  }
  {
    SCOPED_TRACE("a named proxy");
    HttpAccessBlock access = block(http + "/auth", 14);
    access.proxyName = "127.0.0.1";
    access.proxyPort = static_cast<uint16_t>(remote_.ProxyPort());
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    HttpAccessResult result;
    const std::vector<uint8_t> payload = exchange(14);
    ASSERT_TRUE(HttpAccessResult::Decode(payload, &result));
    EXPECT_EQ(result.status, 200);
    std::vector<SeenRequest> proxied;
    // Chosen by listener, since the block before asked for the same /auth without a proxy.
    for (const SeenRequest& request : remote_.Requests()) {
      if (request.listener == "proxy") proxied.push_back(request);
    }
    ASSERT_EQ(proxied.size(), 1u);
    // A proxy is given the whole URL as the request target, not just the path.
    EXPECT_EQ(proxied[0].target, http + "/auth");
  }
  {
    SCOPED_TRACE("a POST with the game's header and body");
    const std::vector<uint8_t> body = Text("a=1&b=2");
    // The two header lines are separated by a line break with none at the end, and they must
    // arrive as two headers.
    HttpPostPayload post{block(http + "/post", 15), "X-Game: 1\r\nX-Other: 2", body};
    game.Send(LCOMMAND_HTTPACCESS_POST_REQUEST, post.Encode());
    HttpAccessResult result;
    const std::vector<uint8_t> payload = exchange(15);
    ASSERT_TRUE(HttpAccessResult::Decode(payload, &result));
    EXPECT_EQ(std::string(result.body.begin(), result.body.end()), "posted");
    const std::vector<SeenRequest> asked = RequestsTo("/post");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, "a=1&b=2");
    EXPECT_EQ(asked[0].Header("X-Game"), "1");
    EXPECT_EQ(asked[0].Header("X-Other"), "2");
  }
  {
    SCOPED_TRACE("300 ms against a silent server: an error result with the tag");
    HttpAccessBlock access = block(http + "/silent", 16);
    // Replaces the 5 s from `block`, so the limit that runs out is the game's own.
    access.timeoutMs = 300;
    game.Send(LCOMMAND_HTTPACCESS_GET_REQUEST, access.Encode());
    HttpAccessResult result;
    const std::vector<uint8_t> payload = exchange(16);
    ASSERT_TRUE(HttpAccessResult::Decode(payload, &result));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, 12002);
    EXPECT_EQ(result.tag, 16);
    EXPECT_TRUE(result.header.empty());
    EXPECT_TRUE(result.body.empty());
  }
}

// =================================================================================
// Event data
// =================================================================================

TEST_F(RemoteRunTest, AnEventFileBecomesEffectiveOnceDownloaded) {
  // The file's MD5 goes into the list, so the service's check of the download passes. The list's
  // times 0 and 4000000000 make the event current whenever the test runs.
  const std::string content = "event file content";
  std::ofstream(remote_.Dir() / "event.bin", std::ios::binary) << content;
  const std::string list = "count=1\\nnexttime=1\\nx,http://127.0.0.1:${HTTP_PORT}/files/event.bin,0,4000000000," +
                           Md5Of(content) + ",Spring event\\n";
  // The event tests add x-next-time to the certification and a route for the list; the other tests
  // have neither.
  remote_.SetRoutes(CycleRoutes("x-next-time=1\\n") + "route GET /server/data.php\nbody " + list + "\nend\n" +
                    "route GET /files/event.bin\nbody_file event.bin\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);
  const Got notice = game.Expect(SCOMMAND_EFFECTIVE_EVENT_NOTICE);
  EventNoticePayload effective;
  ASSERT_TRUE(EventNoticePayload::Decode(notice.payload, &effective));
  ASSERT_EQ(effective.items.size(), 1u);
  EXPECT_EQ(effective.items[0].fileSize, static_cast<int32_t>(content.size()));
  // Compared as unsigned: read as a signed 32-bit number, 4000000000 would be -294967296.
  EXPECT_EQ(static_cast<uint32_t>(effective.items[0].endTime), 4000000000u);
  // The game is given a path on drive D:, which is the directory D under the cabinet's root, where
  // the next check finds the file.
  EXPECT_STREQ(effective.items[0].path, "D:\\event\\event.bin");
  EXPECT_STREQ(effective.items[0].name, "Spring event");
  EXPECT_EQ(FileText(cabinet.root / "D" / "event" / "event.bin"), content);
  const std::vector<SeenRequest> lists = RequestsTo("/server/data.php");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(QueryOf(lists[0].target), (Fields{{"GID", "7"}, {"MAC", "000000000000"}}));
}

// A server that drags an event file out (1 KiB every 100 ms of the 100 MB it
// announces) holds nothing else: the error report that resets the download, the next
// game, and the service's stop all come at once, and no partial file stays.
TEST_F(RemoteRunTest, AServerThatDragsAnEventFileOutHoldsNoErrorNoGameAndNoStop) {
  // The MD5 does not matter here, as the body never gets to its end.
  const std::string list = "count=1\\nnexttime=1\\nx,http://127.0.0.1:${HTTP_PORT}/files/big.bin,0,4000000000," +
                           Md5Of("x") + ",Big\\n";
  // 104857600 bytes at 1024 per 100 ms take 102400 steps, about 10240 s. Whatever waits for the
  // download misses the 2 s limits below by far. Kept apart from the other routes so that the
  // alive can be made to fail while the file goes on trickling.
  const std::string eventRoutes = "route GET /server/data.php\nbody " + list + "\nend\n" +
                                  "route GET /files/big.bin\ntrickle 1024 100\nlength 104857600\nend\n";
  const std::string cycle = CycleRoutes("x-next-time=1\\n");
  remote_.SetRoutes(cycle + eventRoutes);
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  const std::filesystem::path partial = cabinet.root / "D" / "event" / "big.bin.tmp";
  // True once the server has seen `requests` downloads and the partial file holds bytes; without
  // the second condition the checks could run before there is anything to reset.
  const auto downloading = [&](size_t requests) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    std::error_code error;
    // For a missing file file_size returns a huge number, not 0, and sets `error`, so both have to
    // be looked at, the size first because that call sets the error.
    while (RequestsTo("/files/big.bin").size() < requests || std::filesystem::file_size(partial, error) == 0 || error) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  // The same clock and unit as the recorded requests' timeMs, so the two can be subtracted.
  const auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  Certify(cabinet.game);
  ASSERT_TRUE(downloading(1)) << "the body never began to come";

  // The alive fails from now on: its third try is reported, and the report resets the
  // download under way.
  remote_.SetRoutes(AliveRoute("status 500 Internal Server Error\n") + CertRoute(CertBody("x-next-time=1\\n")) +
                    PictureRoute() + eventRoutes);
  const Got error = cabinet.game.Expect(SCOMMAND_NW_ERROR);
  // Read right after the notice, before any check that takes time.
  const int64_t reportedAt = nowMs();
  EXPECT_EQ(ErrorCodeOf(error), 0x20000011u);
  // Finds the last alive at or before the report. A later one would make the difference below
  // negative and the check would pass whatever the delay. With no alive found, failedAt stays 0
  // and the difference is the whole clock reading.
  int64_t failedAt = 0;
  for (const SeenRequest& request : RequestsTo("/alive/")) {
    if (request.timeMs <= reportedAt) failedAt = std::max(failedAt, request.timeMs);
  }
  EXPECT_LE(reportedAt - failedAt, 2000) << "the report waited for the download";
  EXPECT_FALSE(std::filesystem::exists(partial));

  // The game leaves; the next one is served, certifies again and the download starts
  // over, as slow as before.
  cabinet.game.Kill();
  // The alive has to answer normally again, or the next game would not get through Certify.
  remote_.SetRoutes(cycle + eventRoutes);
  Game next;
  ASSERT_TRUE(next.Start(cabinet.root));
  Certify(next);
  // 2 because the first download is still on record; a single one would mean that the reset
  // download was not started over.
  ASSERT_TRUE(downloading(2));

  // The service stops with the download under way.
  const int64_t stopAt = nowMs();
  cabinet.service.Signal(SIGTERM);
  EXPECT_EQ(cabinet.service.Wait(kBoundMs), 0);
  EXPECT_LE(nowMs() - stopAt, 2000) << "the stop waited for the download";
  EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace

// The digest is right except for its letter case, so the test also fixes that the comparison is
// case-sensitive. The file is downloaded in full and then refused, which is why the error differs
// from that of a failed request.
TEST_F(RemoteRunTest, AFileWhoseMd5DiffersDropsTheListAndIsReportedOnTheNextTick) {
  const std::string content = "event file content";
  std::ofstream(remote_.Dir() / "event.bin", std::ios::binary) << content;
  std::string upper = Md5Of(content);
  // The lambda takes an unsigned char because toupper is undefined for negative char values. The
  // test needs a digest with at least one letter; digits alone would leave it unchanged.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string list = "count=1\\nnexttime=1\\nx,http://127.0.0.1:${HTTP_PORT}/files/event.bin,0,4000000000," +
                           upper + ",Spring event\\n";
  remote_.SetRoutes(CycleRoutes("x-next-time=1\\n") + "route GET /server/data.php\nbody " + list + "\nend\n" +
                    "route GET /files/event.bin\nbody_file event.bin\nend\n");
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  Certify(game);
  // No notice comes first: the file never became effective.
  EXPECT_EQ(ErrorCodeOf(game.Expect(SCOMMAND_NW_ERROR)), 0x20000003u);
  // The file was fetched once and not again by the time of the report.
  EXPECT_EQ(RequestsTo("/files/event.bin").size(), 1u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(cabinet.root / "D" / "event")) {
    left.push_back(entry.path().filename().string());
  }
  // Neither the file nor a partial one may stay; the message lists whatever was found.
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}
