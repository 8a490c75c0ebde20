// The HTTP client and its request procedure against the fake remote server, a real
// process on loopback with HTTP, HTTPS (a CA made for the test) and a forward proxy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "netclient/pipe/pipe_payloads.h"
#include "platform/win/time.h"
#include "service/src/certify.h"
#include "service/src/http.h"
#include "service/src/http_request.h"
#include "service/src/remote_servers.h"
#include "service/src/report_requests.h"
#include "service/src/service_config.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FakeRemote;
using testsupport::SeenRequest;

// Every test gets a server process of its own, started in SetUp and stopped with the fixture.
// Run() sends one request and leaves the outcome in the caller's AccessResult and the accepted or
// refused text in body_; Seen() then tells what reached the server. Derived fixtures change the
// server only through Options().
class HttpRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options() is called here and not in a constructor, so the override of a derived fixture is
    // the one used. ASSERT_TRUE makes the test body be skipped when the server does not start.
    ASSERT_TRUE(server_.Start(serverDir_.path(), FAKE_REMOTE_BIN, MAKE_TEST_CA, Options()));
    // Logging is off unless a test calls UseLogDir(), which has to come before the Run() it wants
    // logged.
    GetServiceConfig().LogLevel = 0;
    GetRemoteServerConfig().caFile = server_.CaFile().string();
  }
  virtual FakeRemote::Options Options() const { return {}; }

  // Runs one request with the procedure; the parser keeps the body and refuses "bad".
  int Run(const std::string& url, AccessResult* result, std::function<int(CHttp&)> prepare = {},
          uint32_t timeoutMs = 5000) {
    // Both the result and body_ are reset first, so a test can pass the same AccessResult to
    // several runs. If the parser is never reached, body_ stays empty instead of showing the text
    // of the run before.
    InitAccessResult(result);
    body_.clear();
    HttpRequestPlan plan;
    plan.url = url.c_str();
    plan.timeoutMs = timeoutMs;
    plan.prepare = std::move(prepare);
    // The return value is the verdict: 1 takes the answer, 0 makes the run fail as data that did
    // not parse. The body is stored before the check, so a refused "bad" can still be found in
    // body_. Size and pointer are used together, so a zero byte would not cut the text.
    plan.parse = [this](const CHttp& http) {
      body_.assign(http.Answer(), http.AnswerSize());
      return body_ == "bad" ? 0 : 1;
    };
    return PerformHttpRequest(plan, result);
  }

  // Access logs go to a folder of the test's own at the given level.
  std::filesystem::path UseLogDir(uint32_t level) {
    // The folder lies under root_, apart from the server's own files in serverDir_, so a test can
    // ask whether it is empty.
    const std::filesystem::path dir = root_.path() / "log";
    std::filesystem::create_directories(dir);
    std::snprintf(GetServiceConfig().LogPath, sizeof(GetServiceConfig().LogPath), "%s", dir.c_str());
    GetServiceConfig().LogLevel = level;
    return dir;
  }

  // Picks the requests of one listener: "http", "https" or "proxy". The list covers the whole test
  // and is not cleared by SetRoutes(), so after a second run the new entries follow the old ones;
  // tests index onward or subtract an earlier size.
  std::vector<SeenRequest> Seen(const char* listener) const {
    std::vector<SeenRequest> seen;
    for (const SeenRequest& r : server_.Requests()) {
      if (r.listener == listener) seen.push_back(r);
    }
    return seen;
  }

  // Members are destroyed in reverse order. The server therefore goes before the folder it was
  // started in, and config_ goes last, after everything that was set up under it.
  testsupport::ConfigScope config_;
  testsupport::TempRoot root_;
  testsupport::TempDir serverDir_;
  FakeRemote server_;
  std::string body_;
};

// A port nobody listens on: bound, read back and closed again.
int RefusedPort() {
  // The address is zero-initialised and no port is filled in, so bind() asks the kernel for a free
  // one and getsockname() reads which it was. After close() nothing listens there and a connect is
  // refused. Callers put the number into a URL at once, before another process is likely to be
  // given it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------------------------
// One table: what the server answers, and what the request makes of it
// ---------------------------------------------------------------------------------

enum class Target { Http, Https, HttpsUnknownCa, Refused };

// One row is the server's script, the request to make and the full expected outcome. The
// hexadecimal part of text is code again: 12030 is 0x2EFE, so both have to be changed together.
struct AnswerCase {
  const char* name;
  const char* routes;
  Target target;
  const char* path;
  // Long enough never to matter in most rows. The two time-out rows lower it, to 300 and 3000,
  // because they really wait that long.
  uint32_t timeoutMs;
  int done;
  int32_t kind;
  uint32_t code;
  const char* text;
  // A transport error leaves 0 here even when a status line had arrived, as with the short and the
  // stalled body. The refused file: redirect keeps 302, the status of the answer that named the
  // bad target.
  uint32_t status;
  // Compared only in rows with done 1.
  const char* body;
  size_t requests;  // requests the server saw on the target's listener
};

// The redirect rows fix the limit at two hops. From /r1 the client goes to /r2 and /r3, and the
// 302 of /r3 is the final answer, so /r4 is never asked for: three requests. From /s1 it goes to
// /s2 and /s3, also three requests, but the last one is the page. A new row needs no unique path,
// since each row installs its own routes.
const AnswerCase kAnswerCases[] = {
    {"a page with its length", "route GET /ok\nbody hello\nend\n", Target::Http, "/ok", 5000, 1, 0, 0, "---", 200,
     "hello", 1},
    {"no Content-Length gives an empty body", "route GET /ok\nbody hello\nlength none\nend\n", Target::Http, "/ok",
     5000, 1, 0, 0, "---", 200, "", 1},
    {"a body longer than its length is cut to it", "route GET /ok\nbody hello\nlength 3\nend\n", Target::Http, "/ok",
     5000, 1, 0, 0, "---", 200, "hel", 1},
    {"a body shorter than its length fails", "route GET /ok\nbody abc\nlength 10\nend\n", Target::Http, "/ok", 5000, 0,
     kAccessNoAnswer, 12030, "WinHttpQueryDataAvailable()_0x00002EFE", 0, "", 1},
    {"a lower-case length header is not read", "route GET /ok\nheader content-length: 5\nbody hello\nlength none\nend\n",
     Target::Http, "/ok", 5000, 1, 0, 0, "---", 200, "", 1},
    {"three redirects end the request",
     "route GET /r1\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/r2\nend\n"
     "route GET /r2\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/r3\nend\n"
     "route GET /r3\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/r4\nend\n",
     Target::Http, "/r1", 5000, 0, kAccessNoAnswer, kErrorHttpStatus, "http_status_code_302", 302, "", 3},
    {"two redirects reach the page",
     "route GET /s1\nstatus 301 Moved Permanently\nheader Location: http://127.0.0.1:${HTTP_PORT}/s2\nend\n"
     "route GET /s2\nstatus 302 Found\nheader Location: http://localhost:${HTTP_PORT}/s3\nend\n"
     "route GET /s3\nbody there\nend\n",
     Target::Http, "/s1", 5000, 1, 0, 0, "---", 200, "there", 3},
    {"a redirect without Location ends at once", "route GET /r\nstatus 302 Found\nend\n", Target::Http, "/r", 5000, 0,
     kAccessNoAnswer, kErrorHttpStatus, "http_status_code_302", 302, "", 1},
    {"status 500", "route GET /e\nstatus 500 Internal Server Error\nbody oops\nend\n", Target::Http, "/e", 5000, 0,
     kAccessNoAnswer, kErrorHttpStatus, "http_status_code_500", 500, "", 1},
    {"an answer that does not parse", "route GET /ok\nbody bad\nend\n", Target::Http, "/ok", 5000, 0,
     kAccessParamOrAnswer, kErrorInvalidData, "invalid_data", 200, "bad", 1},
    {"a refused port", "", Target::Refused, "/ok", 5000, 0, kAccessNotSent, 12029, "WinHttpConnect()_0x00002EFD", 0, "",
     0},
    {"a silent server times out", "route GET /quiet\nsilent\nend\n", Target::Http, "/quiet", 300, 0, kAccessNoAnswer,
     12002, "WinHttpReceiveResponse()_0x00002EE2", 0, "", 1},
    // The header block must come within the time-out for the body's wait to be the one
    // that ends it: a bound that a busy server process still meets.
    {"a body that stalls times out", "route GET /stall\nbody abc\nlength 10\nhold\nend\n", Target::Http, "/stall", 3000,
     0, kAccessNoAnswer, 12002, "WinHttpQueryDataAvailable()_0x00002EE2", 0, "", 1},
    {"https with the test CA", "route GET /secure\nbody safe\nend\n", Target::Https, "/secure", 5000, 1, 0, 0, "---",
     200, "safe", 1},
    {"https with an unknown CA", "route GET /secure\nbody safe\nend\n", Target::HttpsUnknownCa, "/secure", 5000, 0,
     kAccessNotSent, 12175, "WinHttpConnect()_0x00002F8F", 0, "", 0},
    {"a redirect to a file: URL is refused",
     "route GET /f\nstatus 302 Found\nheader Location: file:///etc/passwd\nend\n", Target::Http, "/f", 5000, 0,
     kAccessNotSent, 12006, "WinHttpCrackUrl()_0x00002EE6", 302, "", 1},
    {"https is never redirected to http",
     "route GET /down\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/ok\nend\n", Target::Https,
     "/down", 5000, 0, kAccessNoAnswer, kErrorHttpStatus, "http_status_code_302", 302, "", 1},
    {"an oversized header block", "route GET /big\npad_header 600\nbody x\nend\n", Target::Http, "/big", 5000, 0,
     kAccessNoAnswer, 122, "WinHttpQueryHeaders()_0x0000007A", 0, "", 1},
    {"a length beyond the memory bound", "route GET /huge\nbody x\nlength 100000000\nend\n", Target::Http, "/huge",
     5000, 0, kAccessNoAnswer, 8, "GlobalAlloc()_0x00000008", 0, "", 1},
};

TEST_F(HttpRemoteTest, AnswersTable) {
  for (const AnswerCase& c : kAnswerCases) {
    SCOPED_TRACE(c.name);
    server_.SetRoutes(c.routes);
    // A refused row counts on the "https" listener, where its expected number of requests is 0, as
    // it never reaches the server at all.
    const char* listener = c.target == Target::Http ? "http" : "https";
    // Requests of earlier rows are still in the list, so the row is judged by the growth and not
    // by the total.
    const size_t before = Seen(listener).size();
    std::string url;
    switch (c.target) {
      case Target::Http: url = server_.HttpUrl(c.path); break;
      case Target::Https: url = server_.HttpsUrl(c.path); break;
      case Target::HttpsUnknownCa:
        url = server_.HttpsUrl(c.path);
        GetRemoteServerConfig().caFile = server_.OtherCaFile().string();
        break;
      case Target::Refused: url = "http://127.0.0.1:" + std::to_string(RefusedPort()) + c.path; break;
    }
    AccessResult result;
    EXPECT_EQ(Run(url, &result, {}, c.timeoutMs), c.done);
    // The unknown-CA row swaps the trusted file for its own run only. Without putting it back, the
    // next https row would fail on the certificate instead of showing its redirect rule.
    GetRemoteServerConfig().caFile = server_.CaFile().string();
    // The return value and the field in the result are set for different readers, so both are
    // compared with the same expectation.
    EXPECT_EQ(result.done, c.done);
    EXPECT_EQ(result.errorKind, c.kind);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_STREQ(result.errorText, c.text);
    EXPECT_EQ(result.status, c.status);
    if (c.done == 1) {
      EXPECT_EQ(body_, c.body);
    }
    EXPECT_EQ(Seen(listener).size() - before, c.requests);
  }
}

// After a redirect the page name and the time belong to the request that was answered last, not to
// the URL the caller gave. The page is the last path part with its query, "second.php?a=1". The
// server waits 50 before answering and the bound is 40, which leaves room for timer rounding;
// there is no upper bound because a busy machine may take longer.
TEST_F(HttpRemoteTest, PageAndElapsedFollowTheLatestAttempt) {
  server_.SetRoutes(
      "route GET /first\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/second.php?a=1\nend\n"
      "route GET /second.php\ndelay 50\nbody ok\nend\n");
  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/first"), &result), 1);
  EXPECT_STREQ(result.page, "second.php?a=1");
  EXPECT_GE(result.elapsed, 40);
}

// ---------------------------------------------------------------------------------
// What goes on the wire
// ---------------------------------------------------------------------------------

TEST_F(HttpRemoteTest, FormPostCarriesTheNamedHeadersOnly) {
  server_.SetRoutes("route POST /form\nbody 1\nend\n");
  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/form?x=2"), &result,
                [](CHttp& http) {
                  // The prepare step runs before anything is sent, so method, query and form
                  // fields are set here. The value comes before the name in these calls, and the
                  // parameter added here lands in front of the query the URL already had:
                  // "/form?gid=1&x=2". A size of 0 marks a text field.
                  http.SetMethod(CHttp::kPost);
                  return http.AddQueryParam("1", "gid") && http.AddPostParam(0, "a b", "name", nullptr) &&
                         http.AddPostParam(0, "&", "sym", nullptr);
                }),
            1);
  const auto seen = Seen("http");
  ASSERT_EQ(seen.size(), 1u);
  const SeenRequest& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/form?gid=1&x=2");
  // Form encoding turns the space into "+" and the "&" inside a value into "%26", so it cannot be
  // taken for the separator between two fields. The body is 16 bytes long, the value
  // Content-Length must carry.
  EXPECT_EQ(r.body, "name=a+b&sym=%26");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  // The leading newline ties each name to the start of a line, and one is put before the header
  // text so that its first line can match too. First and last match coincide when there is no
  // second one.
  for (const char* once : {"\nContent-Type:", "\nContent-Length:", "\nHost:"}) {
    const std::string all = "\n" + r.headers;
    EXPECT_EQ(all.find(once), all.rfind(once)) << once << " sent twice";
  }
  // HTTP libraries tend to add headers such as these on their own; the request must carry just
  // what the client names.
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_FALSE(r.HasHeader("Accept"));
  EXPECT_FALSE(r.HasHeader("Authorization"));
  EXPECT_EQ(r.headers.find("HTTP/1.0"), std::string::npos);
}

TEST_F(HttpRemoteTest, MultipartPostOverHttps) {
  server_.SetRoutes("route POST /upload.php\nbody 1OK\nend\n");
  const std::string file(70000, '\x7f');  // larger than one read of the server
  AccessResult result;
  std::string boundary;
  ASSERT_EQ(Run(server_.HttpsUrl("/upload.php"), &result,
                [&](CHttp& http) {
                  http.SetMethod(CHttp::kPost);
                  http.SetMultipart(1);
                  const int ok =
                      http.AddPostParam(static_cast<uint32_t>(file.size()), "config", "upfile", file.data()) &&
                      http.EndPostData();
                  // The boundary is known only to the client object, so it is copied out while
                  // prepare still has it. EndPostData() comes after the last field, since it
                  // writes the closing line checked below.
                  boundary = http.Boundary();
                  return ok;
                }),
            1);
  const auto seen = Seen("https");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
  EXPECT_NE(seen[0].body.find(file), std::string::npos);
  // The closing line is two dashes, the boundary, two dashes and CR LF, which is the boundary's
  // length plus 6. Comparing the tail shows that nothing follows it.
  EXPECT_EQ(seen[0].body.substr(seen[0].body.size() - boundary.size() - 6), "--" + boundary + "--\r\n");
}

TEST_F(HttpRemoteTest, BasicCredentialsStayWithTheirServer) {
  server_.SetRoutes(
      "route GET /same\nstatus 302 Found\nheader Location: http://127.0.0.1:${HTTP_PORT}/next\nend\n"
      "route GET /away\nstatus 302 Found\nheader Location: http://localhost:${HTTP_PORT}/next\nend\n"
      "route GET /next\nbody ok\nend\n");
  const auto withCredentials = [](CHttp& http) { return http.SetCredentials("user", "pass"); };
  const std::string expected = "Basic dXNlcjpwYXNz";  // user:pass

  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/same"), &result, withCredentials), 1);
  auto seen = Seen("http");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("Authorization"), expected);
  EXPECT_EQ(seen[1].Header("Authorization"), expected) << "same scheme, host and port";

  ASSERT_EQ(Run(server_.HttpUrl("/away"), &result, withCredentials), 1);
  seen = Seen("http");
  // The two requests of the first run are still listed, so indexes 2 and 3 are those of the
  // second.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].Header("Authorization"), expected);
  EXPECT_FALSE(seen[3].HasHeader("Authorization")) << "another host never gets them";
}

TEST_F(HttpRemoteTest, NamedProxyForwardsAndTunnels) {
  server_.SetRoutes("route GET /ok\nbody via\nend\n");
  // A bypass list from the environment does not turn the named proxy off.
  testsupport::ScopedEnv lower("no_proxy", "*");
  testsupport::ScopedEnv upper("NO_PROXY", "*");
  const auto viaProxy = [this](CHttp& http) { return http.SetProxy("127.0.0.1", server_.ProxyPort()); };

  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/ok"), &result, viaProxy), 1);
  EXPECT_EQ(body_, "via");
  ASSERT_EQ(Run(server_.HttpsUrl("/ok"), &result, viaProxy), 1);
  EXPECT_EQ(body_, "via");

  const auto proxied = Seen("proxy");
  ASSERT_EQ(proxied.size(), 2u);
  EXPECT_EQ(proxied[0].method, "GET");
  // A plain HTTP request is sent to the proxy with the full URL as its target. For https the proxy
  // sees only CONNECT with host and port; the GET itself travels inside the tunnel, hence one
  // proxy entry per run.
  EXPECT_EQ(proxied[0].target, server_.HttpUrl("/ok"));
  EXPECT_EQ(proxied[1].method, "CONNECT");
  EXPECT_EQ(proxied[1].target, "127.0.0.1:" + std::to_string(server_.HttpsPort()));
}

TEST_F(HttpRemoteTest, ProxiesFromTheEnvironmentAreIgnored) {
  server_.SetRoutes("route GET /ok\nbody direct\nend\n");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.ProxyPort());
  testsupport::ScopedEnv a("http_proxy", proxy);
  testsupport::ScopedEnv b("HTTPS_PROXY", proxy);
  testsupport::ScopedEnv c("ALL_PROXY", proxy);
  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/ok"), &result), 1);
  ASSERT_EQ(Run(server_.HttpsUrl("/ok"), &result), 1);
  // The direct requests are counted as well, so an empty proxy list cannot come from requests that
  // were never made.
  EXPECT_TRUE(Seen("proxy").empty());
  EXPECT_EQ(Seen("http").size(), 1u);
  EXPECT_EQ(Seen("https").size(), 1u);
}

class HttpAuthProxyTest : public HttpRemoteTest {
 protected:
  // SetUp() of the base class picks this up, so this server's proxy wants credentials and answers
  // 407 when it gets none.
  FakeRemote::Options Options() const override { return {true, "puser:ppass"}; }
};

TEST_F(HttpAuthProxyTest, ServerCredentialsAreNotOfferedToTheProxy) {
  server_.SetRoutes("route GET /ok\nbody never\nend\n");
  AccessResult result;
  EXPECT_EQ(Run(server_.HttpUrl("/ok"), &result,
                [this](CHttp& http) {
                  return http.SetProxy("127.0.0.1", server_.ProxyPort()) && http.SetCredentials("user", "pass");
                }),
            0);
  // The 407 ends the run like any other failing status. One proxy entry and no Proxy-Authorization
  // show that the client does not try again with the credentials meant for the server.
  EXPECT_EQ(result.status, 407u);
  EXPECT_STREQ(result.errorText, "http_status_code_407");
  const auto proxied = Seen("proxy");
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_FALSE(proxied[0].HasHeader("Proxy-Authorization"));
  EXPECT_TRUE(Seen("http").empty());
}

// ---------------------------------------------------------------------------------
// File mode
// ---------------------------------------------------------------------------------

TEST_F(HttpRemoteTest, FileModeWritesTheBodyAndDropsAPartialFile) {
  const std::string big(100000, 'e');
  server_.SetRoutes("route GET /event.bin\nbody " + big + "\nend\nroute GET /cut.bin\nbody abc\nlength 10\nend\n");
  const std::filesystem::path file = root_.path() / "event.bin";
  const auto toFile = [&](CHttp& http) { return http.SetReceiveFile(file.c_str()); };

  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/event.bin"), &result, toFile), 1);
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, big);

  // The same path is used as in the first run, so a complete file is already there. Only 3 of the
  // 10 announced bytes arrive, and afterwards neither the new piece nor the earlier content
  // remains.
  EXPECT_EQ(Run(server_.HttpUrl("/cut.bin"), &result, toFile), 0);
  EXPECT_STREQ(result.errorText, "WinHttpQueryDataAvailable()_0x00002EFE");
  EXPECT_FALSE(std::filesystem::exists(file)) << "a partial file must not stay behind";

  const auto intoMissingFolder = [&](CHttp& http) {
    return http.SetReceiveFile((root_.path() / "no" / "such" / "x.bin").c_str());
  };
  // The route itself works, as the first run showed; the failure comes from the folders "no" and
  // "such", which do not exist and are not created by the client.
  EXPECT_EQ(Run(server_.HttpUrl("/event.bin"), &result, intoMissingFolder), 0);
  EXPECT_STREQ(result.errorText, "CreateFile()_0x00000003");
}

// ---------------------------------------------------------------------------------
// The access log
// ---------------------------------------------------------------------------------

std::string ReadAccessLog(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // rfind with position 0 is a test for the prefix. Files are joined in the order of the
    // iterator, which is unspecified, so the order of text is dependable only within one file.
    if (entry.path().filename().string().rfind("access", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return all;
}

TEST_F(HttpRemoteTest, AccessLogTracesEachStepInOrder) {
  const std::filesystem::path logDir = UseLogDir(1);
  server_.SetRoutes("route POST /card\nbody hello\nend\nroute GET /gone\nstatus 404 Not Found\nend\n");

  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/card"), &result,
                [](CHttp& http) {
                  http.SetMethod(CHttp::kPost);
                  return http.SetCredentials("income", "s3cret-pw") && http.AddPostParam(0, "42", "id", nullptr);
                }),
            1);
  EXPECT_EQ(Run("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x", &result), 0);

  const std::string log = ReadAccessLog(logDir);
  // The first seven steps come from the POST to /card, the last two from the refused request to
  // /x. Text that changes from run to run, such as the port, is left out. The sizes follow from
  // the data: "id=42" and "hello" are 5 bytes each.
  const char* steps[] = {
      "//**************************************\r\n",
      "HOST: 127.0.0.1\r\nURL: /card\r\nPORT: ",
      "METHOD_TYPE: POST\r\n\r\n",
      "REQUEST_HEADER:\r\nContent-Type: application/x-www-form-urlencoded\r\nCache-Control: no-cache\r\n"
      "Content-Length: 5\r\n\r\n",
      "POST_DATA:\r\nid=42\r\n\r\n",
      "RESPONSE_HEADER:\r\nHTTP/1.1 200 OK\r\n",
      "RECV_DATA (SIZE=5):\r\nhello\r\n\r\n",
      "URL: /x\r\n",
      "ERROR: WinHttpConnect()_0x00002EFD\r\n\r\n",
  };
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\nlog:\n" << log;
    // Moving past the match makes the next search start behind it, so a step that appears only
    // earlier in the log counts as missing.
    at = found + std::strlen(step);
  }
  // The method is traced only once the connection is up.
  EXPECT_EQ(log.find("METHOD_TYPE: GET"), std::string::npos);
  EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
  // Base64 turns each 3 bytes into 4 characters, so the 6 bytes of "income" always begin the token
  // with these 8 characters, whatever password follows.
  EXPECT_EQ(log.find("aW5jb21l"), std::string::npos) << "no Basic token either";
  for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
    const auto perms = std::filesystem::status(entry.path()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none) << entry.path();
  }
}

TEST_F(HttpRemoteTest, NoAccessLogAtLevelZero) {
  const std::filesystem::path logDir = UseLogDir(0);
  server_.SetRoutes("route GET /ok\nbody hello\nend\n");
  AccessResult result;
  ASSERT_EQ(Run(server_.HttpUrl("/ok"), &result), 1);
  // The folder is created by UseLogDir() itself and the run before succeeded, so being empty means
  // that nothing was written, not that nothing happened.
  EXPECT_TRUE(std::filesystem::is_empty(logDir));
}

// ---------------------------------------------------------------------------------
// Pages whose answers the requests read themselves
// ---------------------------------------------------------------------------------

// The upload and the response-time report take any answer that is not empty and begins
// with "1", the bare "1" included; anything else did not parse.
TEST_F(HttpRemoteTest, UploadAndResponseTimeTakeAnAnswerThatBeginsWithOne) {
  testsupport::ConfigScope scope;
  GetRemoteServerConfig().adapter = "lo";
  const std::vector<uint8_t> item = UploadConfigPayload{1, {}}.Encode();
  const LastAccessError last;
  struct Row {
    const char* body;  // nullptr: an empty answer
    int taken;
  };
  // Only the first byte decides. " 1" is refused because leading blanks are not skipped, and "OK1"
  // because a "1" further on does not count.
  const Row rows[] = {{"1", 1}, {"1OK", 1}, {"10\\n", 1}, {nullptr, 0}, {"0", 0}, {" 1", 0}, {"OK1", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body != nullptr ? row.body : "(empty)");
    const std::string answer = row.body != nullptr ? std::string("body ") + row.body + "\n" : "";
    server_.SetRoutes("route POST /upload.php\n" + answer + "end\nroute POST /speed.php\n" + answer + "end\n");
    UploadResult upload;
    InitUploadResult(&upload);
    // The return value speaks for the HTTP exchange, so it is 1 even in the rows whose answer is
    // refused. Whether the answer was taken is told by accepted and done, and callers have to look
    // there.
    EXPECT_EQ(RequestUpload(&upload, server_.HttpUrl("/upload.php").c_str(), item, 7, 1), 1) << "status 200";
    EXPECT_EQ(upload.accepted, row.taken);
    AccessResult speed;
    InitAccessResult(&speed);
    EXPECT_EQ(RequestRespone(&speed, server_.HttpUrl("/speed.php").c_str(), last, 7), 1) << "status 200";
    for (const AccessResult* access : {&upload.access, &speed}) {
      EXPECT_EQ(access->done, row.taken);
      EXPECT_STREQ(access->errorText, row.taken == 1 ? "---" : "invalid_data");
    }
  }
  // Seven rows with two requests each make 14. A refused answer is therefore not followed by a
  // second attempt.
  EXPECT_EQ(Seen("http").size(), 2 * std::size(rows));
}

// Without the constant that signs it the certification is not sent: kind 0, the
// parameter error code and "hash_error".
TEST_F(HttpRemoteTest, ACertificationThatCannotBeSignedIsNotSent) {
  testsupport::ConfigScope scope;
  GetRemoteServerConfig().adapter = "lo";
  // Cleared after the adapter is set, so the missing constant is the one thing that stops the
  // request. The route exists and would answer, which makes the empty request list below
  // meaningful.
  GetRemoteServerConfig().certConstant.clear();
  server_.SetRoutes("route GET /certify.php\nbody no=1\nend\n");
  CertAnswer answer;
  InitCertResult(&answer);
  EXPECT_EQ(RequestCertify(&answer, server_.HttpUrl("/certify.php").c_str(), 7), 0);
  EXPECT_EQ(answer.access.errorKind, 0);
  EXPECT_EQ(answer.access.errorCode, 0x20000003u);
  EXPECT_STREQ(answer.access.errorText, "hash_error");
  EXPECT_EQ(answer.access.done, 0);
  EXPECT_TRUE(Seen("http").empty());
  // With it, the same request goes out and is answered.
  GetRemoteServerConfig().certConstant = "constant";
  // The result still holds the "hash_error" of the first call, so it is reset before it is used
  // again.
  InitCertResult(&answer);
  EXPECT_EQ(RequestCertify(&answer, server_.HttpUrl("/certify.php").c_str(), 7), 1);
  EXPECT_EQ(Seen("http").size(), 1u);
}

}  // namespace
