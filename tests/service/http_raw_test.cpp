// The HTTP client and its request procedure against a scripted raw socket server
// (raw_server.h) that answers as no well-behaved server does: sloppy or malformed
// header blocks, floods of interim answers, bytes that trickle, bodies that never end,
// proxies that refuse the tunnel, certificates for another host. One table; then the
// connection deadline on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/http/http.h"
#include "service/src/http.h"
#include "service/src/http_request.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/service/raw_server.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Answer;
using testsupport::Hold;
using testsupport::RawScript;
using testsupport::RawServer;
using testsupport::ReadHead;
using testsupport::Repeat;
using testsupport::Reset;
using testsupport::Send;
using testsupport::Stream;
using testsupport::Trickle;

// The test CA and its certificates, made once per test in its own directory.
class TestCa {
 public:
  // The directory goes to the shell inside single quotes, so a path with spaces stays one
  // argument. A constructor cannot return a failure, so the script's exit status is kept in ok_
  // and the fixture asserts it in SetUp before a test uses a certificate.
  TestCa() {
    const std::string command = std::string("sh '") + MAKE_TEST_CA + "' '" + dir_.path().string() + "'";
    ok_ = std::system(command.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::string CaFile() const { return (dir_.path() / "ca.pem").string(); }
  // Turns a base name into a certificate and key pair: "server" gives server.pem and server.key in
  // the CA's directory. The files must come from the script under those names; nothing here checks
  // that they exist.
  RawServer::Tls Cert(const char* name) const {
    const std::filesystem::path base = dir_.path() / name;
    return {base.string() + ".pem", base.string() + ".key"};
  }

 private:
  // Declared before ok_ and built before the constructor's body runs, because the script needs the
  // directory. The certificate paths handed out stay usable as long as this object lives.
  testsupport::TempDir dir_;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------------
// One table: what the server does, and what the request makes of it
// ---------------------------------------------------------------------------------

enum class Via { Direct, Proxy };              // the raw server is the server, or the named proxy
// TlsWrongHost differs from Tls in the certificate pair the server is given, so the pair of rows
// about certificates isolates the host name check.
enum class Peer { Plain, Tls, TlsWrongHost };  // what the raw server speaks
// Decides where the answer is looked for afterwards: in the memory that parse copies from, or in
// the file named through SetReceiveFile.
enum class Mode { Memory, File };

// One row: the server's behaviour, the request, and the expected AccessResult. A row names just
// what differs from the defaults. Designated initializers must follow the order of declaration, so
// moving a field here breaks the rows that set it.
struct RawCase {
  const char* name = "";
  // The redirect row needs two, one for the 302 and one for the page it leads to.
  std::vector<RawScript> scripts = {};  // one per connection
  const char* scheme = "http";
  Via via = Via::Direct;
  Peer peer = Peer::Plain;
  Mode mode = Mode::Memory;
  size_t postBytes = 0;  // 0: a GET
  uint32_t timeoutMs = 5000;
  int done = 0;
  // The defaults of kind, code and text are what a successful request is expected to leave in the
  // result: rows with done = 1 do not set them.
  int32_t kind = kAccessParamOrAnswer;
  uint32_t code = 0;
  const char* text = "---";
  // Stays 0 where a transfer fails for another reason than its HTTP status. The chunked body cut
  // short expects 0 although its head said 200.
  uint32_t status = 0;
  // Compared when done is 1; a failing row may leave it empty.
  std::string body = {};  // memory mode: the answer; file mode: the file
  int minMs = 0;          // a time-out must not come early (clocks round) ...
  int maxMs = 10000;      // ... nor late: ten times what the case should take
};

// Set as the configured maximum in SetUp. It is 1048576 bytes, so the row announcing 2000000 is
// over it by its header alone, and the 64 MiB stream crosses it while being written.
constexpr uint64_t kMaxDownload = 1024 * 1024;

// Padding to outgrow the client's header limit. With 700 lines of 100 characters, a line takes 111
// to 113 bytes with its name and CRLF, 78990 bytes together, which is past 64 KiB (65536).
std::string HeaderLines(int count, int length) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-Pad-" + std::to_string(i) + ": " + std::string(length, 'p') + "\r\n";
  return lines;
}

// Wraps the body as a single chunk with its size in hex, then the closing zero chunk: "hello"
// becomes 5, hello, 0, and 20000 bytes are announced as 4e20. The body must not be empty, since a
// size of 0 would already end the message.
std::string Chunked(const std::string& body) {
  char size[32];
  std::snprintf(size, sizeof(size), "%zx\r\n", body.size());
  return size + body + "\r\n0\r\n\r\n";
}

const std::string kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// The error text carries the failing step and the code again as eight hex digits: 12002 is
// 0x00002EE2, 223 is 0x000000DF, so the two must change together. In the rows with both lengths,
// the Content-Length sets the answer's size: 5 bytes of 10 are filled up with zeros, and of 20000
// bytes against 16390 the first 16384 fit, the remaining 3616 do not go into the last 6 and are
// dropped whole.
std::vector<RawCase> Cases() {
  // The base for the time-out rows added at the end. A limit of 500 ms may be seen as early as 490
  // ms because of rounding, and must be over by 5000 ms.
  const RawCase timedOut{.timeoutMs = 500, .kind = kAccessNoAnswer, .code = 12002, .minMs = 490, .maxMs = 5000};
  std::vector<RawCase> cases = {
      // Sloppy but readable answers
      {.name = "header lines ending in a bare LF",
       .scripts = {Answer("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello")},
       .done = 1,
       .status = 200,
       .body = "hello"},
      {.name = "a redirect with bare LF line ends is followed",
       .scripts = {Answer("HTTP/1.1 302 Found\nLocation: http://127.0.0.1:${PORT}/next\n\n"),
                   Answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext")},
       .done = 1,
       .status = 200,
       .body = "next"},
      {.name = "a header line without a colon",
       .scripts = {Answer("HTTP/1.1 200 OK\r\nNo colon on this line\r\nContent-Length: 5\r\n\r\nhello")},
       .done = 1,
       .status = 200,
       .body = "hello"},
      {.name = "chunked with a Content-Length that disagrees",
       .scripts = {Answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          Chunked("hello"))},
       .done = 1,
       .status = 200,
       .body = std::string("hello\0\0\0\0\0", 10)},
      {.name = "a body longer than its Content-Length keeps whole pieces",
       .scripts = {Answer("HTTP/1.1 200 OK\r\nContent-Length: 16390\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          Chunked(std::string(20000, 'b')))},
       .done = 1,
       .status = 200,
       .body = std::string(16384, 'b') + std::string(6, '\0')},
      {.name = "304 with a Content-Length has no body to wait for",
       .scripts = {{ReadHead(), Send("HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n"), Hold()}},
       .timeoutMs = 30000,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_304",
       .status = 304},

      // Malformed answers
      {.name = "a garbage status line",
       .scripts = {Answer("SSH-2.0-OpenSSH_9.2\r\n\r\n")},
       .kind = kAccessNoAnswer,
       .code = 12152,
       .text = "WinHttpReceiveResponse()_0x00002F78"},
      {.name = "a header block of 64 KiB",
       .scripts = {Answer("HTTP/1.1 200 OK\r\n" + HeaderLines(700, 100) + "Content-Length: 5\r\n\r\nhello")},
       .kind = kAccessNoAnswer,
       .code = 122,
       .text = "WinHttpQueryHeaders()_0x0000007A"},
      {.name = "a header line of 1 MiB",
       .scripts = {Answer("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n")},
       .kind = kAccessNoAnswer,
       .code = 122,
       .text = "WinHttpQueryHeaders()_0x0000007A"},
      {.name = "a chunked body cut short",
       .scripts = {Answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel")},
       .kind = kAccessNoAnswer,
       .code = 12030,
       .text = "WinHttpQueryDataAvailable()_0x00002EFE"},

      // Files
      {.name = "a page to a file",
       .scripts = {Answer(kHello)},
       .mode = Mode::File,
       .done = 1,
       .status = 200,
       .body = "hello"},
      {.name = "404 to a file leaves no file",
       .scripts = {Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")},
       .mode = Mode::File,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_404",
       .status = 404},
      {.name = "an endless body to a file stops at the maximum",
       .scripts = {{ReadHead(), Send("HTTP/1.1 200 OK\r\n\r\n"), Stream(64u << 20)}},
       .mode = Mode::File,
       .kind = kAccessNoAnswer,
       .code = 223,
       .text = "WriteData()_0x000000DF"},
      {.name = "a Content-Length beyond the maximum fails before the body",
       .scripts = {{ReadHead(), Send("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n"), Hold()}},
       .mode = Mode::File,
       .timeoutMs = 30000,
       .kind = kAccessNoAnswer,
       .code = 223,
       .text = "WriteData()_0x000000DF"},

      // Proxies that refuse: the same answer for http (forwarded) and https (tunnel)
      {.name = "a proxy refuses with 403 (http)",
       .scripts = {Answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")},
       .via = Via::Proxy,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_403",
       .status = 403},
      {.name = "a proxy refuses with 403 (https)",
       .scripts = {Answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")},
       .scheme = "https",
       .via = Via::Proxy,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_403",
       .status = 403},
      {.name = "a proxy asks for credentials with 407 (http)",
       .scripts = {Answer("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                          "Content-Length: 4\r\n\r\nauth")},
       .via = Via::Proxy,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_407",
       .status = 407},
      {.name = "a proxy asks for credentials with 407 (https)",
       .scripts = {Answer("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                          "Content-Length: 4\r\n\r\nauth")},
       .scheme = "https",
       .via = Via::Proxy,
       .kind = kAccessNoAnswer,
       .code = kErrorHttpStatus,
       .text = "http_status_code_407",
       .status = 407},

      // Certificates
      {.name = "a certificate for this host",
       .scripts = {Answer(kHello)},
       .scheme = "https",
       .peer = Peer::Tls,
       .done = 1,
       .status = 200,
       .body = "hello"},
      {.name = "a certificate for another host",
       .scripts = {Answer(kHello)},
       .scheme = "https",
       .peer = Peer::TlsWrongHost,
       .kind = kAccessNotSent,
       .code = 12175,
       .text = "WinHttpConnect()_0x00002F8F"},

      // Sending
      {.name = "a server that resets while the body is sent",
       .scripts = {{ReadHead(), Reset()}},
       .postBytes = 16u << 20,
       .kind = kAccessNotSent,
       .code = 12030,
       .text = "WinHttpSendRequest()_0x00002EFE"},
      {.name = "a server that resets while the body is sent over TLS",
       .scripts = {{ReadHead(), Reset()}},
       .scheme = "https",
       .peer = Peer::Tls,
       .postBytes = 16u << 20,
       .kind = kAccessNotSent,
       .code = 12030,
       .text = "WinHttpSendRequest()_0x00002EFE"},
  };

  // Time-outs: each phase ends at its time-out, whatever keeps trickling in.
  const struct {
    // These fields are filled by position in the table below, so their order matters.
    const char* name;
    // The slow scripts outlast the limit by far: 2000 bytes at 20 ms apiece take 40 seconds. A
    // time-out that started afresh with each byte would therefore break the 5000 ms bound instead
    // of passing unnoticed.
    RawScript script;
    const char* scheme;
    size_t postBytes;
    // Separates the phases: a time-out while connecting or sending counts as not sent, one after
    // the request went out counts as no answer.
    int32_t kind;
    const char* text;
  } late[] = {
      {"a handshake that never comes", {Hold()}, "https", 0, kAccessNotSent, "WinHttpConnect()_0x00002EE2"},
      {"a server that stops reading the body",
       {ReadHead(), Hold()},
       "http",
       16u << 20,
       kAccessNotSent,
       "WinHttpSendRequest()_0x00002EE2"},
      {"an interim answer every 50 ms",
       {ReadHead(), Repeat("HTTP/1.1 100 Continue\r\n\r\n", 50)},
       "http",
       0,
       kAccessNoAnswer,
       "WinHttpReceiveResponse()_0x00002EE2"},
      {"a header trickled byte by byte",
       {ReadHead(), Send("HTTP/1.1 200 OK\r\n"), Trickle("X-Slow: " + std::string(2000, 's') + "\r\n", 20)},
       "http",
       0,
       kAccessNoAnswer,
       "WinHttpReceiveResponse()_0x00002EE2"},
      {"a body trickled byte by byte",
       {ReadHead(), Send("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n"), Trickle(std::string(2000, 'b'), 20)},
       "http",
       0,
       kAccessNoAnswer,
       "WinHttpQueryDataAvailable()_0x00002EE2"},
  };
  // Copying the base row keeps the code 12002 and the time bounds the same for all of these; the
  // loop fills in what differs. The names and texts are string literals, so the copied pointers
  // remain valid after the local table is gone.
  for (const auto& c : late) {
    RawCase row = timedOut;
    row.name = c.name;
    row.scripts = {c.script};
    row.scheme = c.scheme;
    row.postBytes = c.postBytes;
    row.kind = c.kind;
    row.text = c.text;
    cases.push_back(row);
  }
  return cases;
}

class HttpRawTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no row is tried without
  // certificates. The CA file is set in the shared configuration because the TLS rows go through
  // the service's own request procedure, which takes no CA from the plan.
  void SetUp() override {
    ASSERT_TRUE(ca_.ok());
    GetServiceConfig().LogLevel = 0;
    GetRemoteServerConfig().caFile = ca_.CaFile();
    GetRemoteServerConfig().maxDownloadSize = kMaxDownload;
  }

  testsupport::ConfigScope config_;
  testsupport::TempDir dir_;
  TestCa ca_;
};

// Runs each row through PerformHttpRequest against a server of its own, then compares the whole
// result, the time taken, and the body or file. The expectations do not stop the loop, so one bad
// row leaves the others to be tried.
TEST_F(HttpRawTest, AnswersTable) {
  const std::filesystem::path file = dir_.path() / "download.bin";
  for (const RawCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::optional<RawServer::Tls> tls;
    // Plain rows leave this empty, and the server then speaks no TLS.
    if (c.peer != Peer::Plain) tls = ca_.Cert(c.peer == Peer::Tls ? "server" : "wrong-host");
    RawServer server(c.scripts, tls);
    ASSERT_TRUE(server.ok());
    // The path is shared by the rows, so a file left by an earlier one would hide or fake a
    // result. Removing a file that is not there is no error.
    std::filesystem::remove(file);

    // Through a proxy the target is never reached: the raw server answers for it.
    const std::string host = c.via == Via::Proxy ? "127.0.0.1:9" : "127.0.0.1:" + std::to_string(server.Port());
    // Must outlive the request, because the plan holds a pointer into this string.
    const std::string url = std::string(c.scheme) + "://" + host + "/page";
    AccessResult result;
    InitAccessResult(&result);
    std::string body;
    HttpRequestPlan plan;
    plan.url = url.c_str();
    plan.timeoutMs = c.timeoutMs;
    std::chrono::steady_clock::time_point start;  // the request's, not its preparation's
    // Returns 0 when a setting is refused and 1 to go on. The captures are references to locals of
    // this row, which is enough because the call that uses them ends within it.
    plan.prepare = [&](CHttp& http) {
      if (c.via == Via::Proxy && http.SetProxy("127.0.0.1", server.Port()) == 0) return 0;
      if (c.mode == Mode::File && http.SetReceiveFile(file.c_str()) == 0) return 0;
      if (c.postBytes != 0) {
        http.SetMethod(CHttp::kPost);
        // The value is passed as a C string, so the filler must hold no zero byte or the body
        // would end early.
        if (http.AddPostParam(0, std::string(c.postBytes, 'd').c_str(), "data", nullptr) == 0) return 0;
      }
      // Taken last, since building and copying a 16 MiB body would otherwise count against the
      // time bounds.
      start = std::chrono::steady_clock::now();
      return 1;
    };
    plan.parse = [&](const CHttp& http) {
      // Assigning by size keeps zero bytes, which the rows with a padded answer compare. The
      // pointer may be null when the answer did not go to memory.
      if (http.Answer() != nullptr) body.assign(http.Answer(), http.AnswerSize());
      return 1;
    };

    // The return value and result.done must agree, so both are checked against the same field.
    EXPECT_EQ(PerformHttpRequest(plan, &result), c.done);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    EXPECT_EQ(result.done, c.done);
    EXPECT_EQ(result.errorKind, c.kind);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_STREQ(result.errorText, c.text);
    EXPECT_EQ(result.status, c.status);
    EXPECT_GE(elapsed.count(), c.minMs);
    EXPECT_LE(elapsed.count(), c.maxMs);
    if (c.mode == Mode::Memory && c.done == 1) {
      EXPECT_EQ(body, c.body);
    }
    // Existence must match success exactly. For a missing file the stream fails to open and the
    // text read is empty, so reading before the check does no harm.
    if (c.mode == Mode::File) {
      std::ifstream in(file, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(std::filesystem::exists(file), c.done == 1) << "a failed download leaves no file";
      if (c.done == 1) {
        EXPECT_EQ(written, c.body);
      }
    }
    if (c.via == Via::Proxy) {
      const std::vector<std::string> heads = server.Heads();
      ASSERT_FALSE(heads.empty());
      const char* first = std::string(c.scheme) == "https" ? "CONNECT 127.0.0.1:9 " : "GET http://127.0.0.1:9/page ";
      // Searching backwards from position 0 is a test for a prefix. The space at the end of the
      // expected text stops port 9 from matching a longer port number.
      EXPECT_EQ(heads[0].rfind(first, 0), 0u) << heads[0];
    }
  }
}

// ---------------------------------------------------------------------------------
// The connection deadline, on a clock the test moves
// ---------------------------------------------------------------------------------

std::atomic<int64_t> g_NowMs{0};
// The request reads the time on another thread than the test that moves it, hence the atomic
// behind this function.
int64_t TestClock() { return g_NowMs.load(); }

// With a start at 1000 and a limit of 10000, the deadline is 11000. The test stops the clock at
// 10999, where the request must still be waiting, and then at 11000, where it must end, without
// ten real seconds passing.
TEST_F(HttpRawTest, AStalledHandshakeEndsAtTheConnectTimeOutNotLater) {
  RawServer server({{Hold()}});  // takes the connection, never answers the TLS hello
  ASSERT_TRUE(server.ok());
  plat::http::RequestSpec spec;
  spec.scheme = plat::http::Scheme::Https;
  spec.host = "127.0.0.1";
  spec.port = static_cast<uint16_t>(server.Port());
  // All three are equal, so the outcome does not depend on which of them governs the handshake.
  spec.timeouts = {10000, 10000, 10000};
  spec.caFile = ca_.CaFile();
  spec.clock = &TestClock;
  // Set before the thread starts, so that the request cannot take its start from another value.
  g_NowMs = 1000;

  // Declared before the future. The destructor of a future from std::async waits for its task, so
  // the request and spec are still alive while the task uses them.
  plat::http::Request request;
  std::future<uint32_t> connect = std::async(std::launch::async, [&] { return request.Connect(spec); });
  // Once the connection is in, the request is under way and the clock may move.
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  g_NowMs = 1000 + 9999;
  EXPECT_EQ(connect.wait_for(200ms), std::future_status::timeout) << "it gave up before its time-out";
  g_NowMs = 1000 + 10000;
  // The status is kept rather than asserted at once: a failed assertion returns, and the future's
  // destructor would then block on a request whose clock stands still. Half of the maximum is far
  // past the deadline yet leaves room for adding a time-out without overflow.
  const std::future_status status = connect.wait_for(10s);
  g_NowMs = INT64_MAX / 2;  // a request still running ends now, not with the test's server
  ASSERT_EQ(status, std::future_status::ready) << "still connecting at the time-out";
  EXPECT_EQ(connect.get(), plat::http::kErrorTimeout);
}

// ---------------------------------------------------------------------------------
// Cancelling: the owner of a transfer ends it in any phase
// ---------------------------------------------------------------------------------

template <typename Condition>
bool WaitUntil(Condition done, int boundMs) {
  // Polls every 2 ms on the real clock. The condition is looked at before the deadline, so it is
  // tried at least once even with a bound of 0. It runs on the calling thread, so what it shares
  // with other threads must be safe to read there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A request runs on its own thread and reports the phase in which it ended along with the error.
// The test waits until that phase is reached, sets the flag, and expects the request back with the
// cancel error from the same phase.
TEST_F(HttpRawTest, ACancelEndsEachPhaseWithinAWaitSlice) {
  // No row aims at kSend; it is there so that an error from Send is reported as such and fails the
  // comparison of phases.
  enum Phase { kConnect, kSend, kHead, kBody };
  struct Row {
    const char* what;
    RawScript script;
    // Chooses the client's scheme, not the server's behaviour.
    bool tls;
    Phase phase;  // where the request is when it is cancelled
  };
  // The length equals the 20000 bytes sent at once plus the 80000 that trickle. At 20 ms a byte
  // the rest would take over 26 minutes, so the body cannot finish before the cancel.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  const Row rows[] = {
      {"a TLS handshake the server never answers", {Hold()}, true, kConnect},
      {"an answer that never comes", {ReadHead(), Hold()}, false, kHead},
      // A first piece of 16 KiB in one go, then a byte every 20 ms.
      {"a body that trickles",
       {ReadHead(), Send(head + std::string(20000, 'b')), Trickle(std::string(80000, 'b'), 20)},
       false,
       kBody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The server speaks no TLS even where the client does: it never answers the client's
    // hello, so the handshake cannot finish before the cancel (one that did would move the
    // cancel into a later phase).
    RawServer server({row.script});
    ASSERT_TRUE(server.ok());
    // This flag and the counter are shared with the request's thread and declared before its
    // future, so they outlive it.
    std::atomic<bool> cancel{false};
    std::atomic<size_t> received{0};
    plat::http::RequestSpec spec;
    spec.scheme = row.tls ? plat::http::Scheme::Https : plat::http::Scheme::Http;
    spec.host = "127.0.0.1";
    spec.port = static_cast<uint16_t>(server.Port());
    spec.objectPath = "/big";
    spec.timeouts = {60000, 60000, 60000};  // far beyond the test: only the cancel ends it
    spec.caFile = ca_.CaFile();
    spec.cancel = [&] { return cancel.load(); };
    plat::http::Request request;
    // The first step to fail decides the phase. A body read to its end would give kBody with error
    // 0, which the last check rejects.
    std::future<std::pair<Phase, uint32_t>> run = std::async(std::launch::async, [&]() -> std::pair<Phase, uint32_t> {
      if (const uint32_t error = request.Connect(spec); error != 0) return {kConnect, error};
      if (const uint32_t error = request.Send(); error != 0) return {kSend, error};
      if (const uint32_t error = request.ReceiveResponse(); error != 0) return {kHead, error};
      return {kBody, request.ReadBody([&](const char*, size_t length) {
                received += length;
                return plat::http::SinkResult::Continue;
              })};
    });
    ASSERT_TRUE(server.WaitForConnections(1, 10000));
    // What counts as reached depends on the row: for the head, the server has seen the request;
    // for the body, some bytes have arrived; for the handshake, the connection accepted above is
    // enough and this is true at once.
    const bool reached = WaitUntil(
        [&] { return row.phase == kHead ? !server.Heads().empty() : row.phase != kBody || received.load() > 0; }, 10000);
    ASSERT_TRUE(reached);
    // Taken before the flag is set, so the measured time covers the whole reaction to it.
    const auto start = std::chrono::steady_clock::now();
    cancel = true;
    // A look every 100 ms at most: ten times that is a fault, not a loaded machine.
    ASSERT_EQ(run.wait_for(1s), std::future_status::ready) << "still running after the cancel";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const auto [phase, error] = run.get();
    // A cancel that landed in another phase would still give the right error, so the phase is
    // checked as well.
    EXPECT_EQ(phase, row.phase);
    EXPECT_EQ(error, plat::http::kErrorOperationCancelled);
  }
}

}  // namespace
