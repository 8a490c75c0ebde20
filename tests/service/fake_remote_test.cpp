// The fake remote server's own answering rules that the end-to-end runs lean on: a
// route chosen by a field of the request, and a held answer taken at its release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "service/src/http.h"
#include "service/src/http_request.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FakeRemote;

class FakeRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(serverDir_.path(), FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    GetServiceConfig().LogLevel = 0;
    GetRemoteServerConfig().caFile = server_.CaFile().string();
  }

  // The body the server answered, or "failed".
  std::string Fetch(const std::string& path, std::function<int(CHttp&)> prepare = {}) {
    std::string body = "failed";
    HttpRequestPlan plan;
    const std::string url = server_.HttpUrl(path);
    plan.url = url.c_str();
    plan.prepare = std::move(prepare);
    plan.parse = [&](const CHttp& http) {
      body.assign(http.Answer(), http.AnswerSize());
      return 1;
    };
    AccessResult result;
    InitAccessResult(&result);
    (void)PerformHttpRequest(plan, &result);  // the tests read the body: empty when nothing came
    return body;
  }

  testsupport::ConfigScope config_;
  testsupport::TempRoot root_;
  testsupport::TempDir serverDir_;
  FakeRemote server_;
};

TEST_F(FakeRemoteTest, ARouteCanBeChosenByAFieldOfTheRequest) {
  server_.SetRoutes(
      "route * /card\nwhen type=259\nwhen cmd=1\nbody card get\nend\n"
      "route * /card\nwhen type=401\nbody session\nend\n"
      "route * /card\nbody anything else\nend\n");
  const auto form = [](const char* type, const char* cmd, int multipart) {
    return [=](CHttp& http) {
      http.SetMethod(CHttp::kPost);
      http.SetMultipart(multipart);
      return http.AddPostParam(0, type, "type", nullptr) && http.AddPostParam(0, cmd, "cmd", nullptr) &&
             (multipart == 0 || http.EndPostData());
    };
  };
  struct Case {
    const char* name;
    std::string path;
    std::function<int(CHttp&)> prepare;
    const char* body;
  };
  const Case cases[] = {
      {"every field of the route in the query", "/card?type=259&cmd=1", {}, "card get"},
      {"one field of two is not enough", "/card?type=259", {}, "anything else"},
      {"a field of an urlencoded form", "/card", form("401", "7", 0), "session"},
      {"the fields of a multipart form", "/card", form("259", "1", 1), "card get"},
      {"a value that differs", "/card", form("2590", "1", 0), "anything else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(c.path, c.prepare), c.body);
  }
}

// A route marked once answers the first request only; the next fall through to the
// routes after it.
TEST_F(FakeRemoteTest, AOnceRouteAnswersOneRequestOnly) {
  server_.SetRoutes(
      "route GET /upload\nonce upload-answered\nbody first\nend\n"
      "route GET /upload\nbody later\nend\n");
  EXPECT_EQ(Fetch("/upload"), "first");
  EXPECT_EQ(Fetch("/upload"), "later");
  EXPECT_EQ(Fetch("/upload"), "later");
}

TEST_F(FakeRemoteTest, AHeldAnswerIsTheOneTheRoutesGiveAtItsRelease) {
  server_.SetRoutes("route GET /held\nwait_file go\nbody before\nend\n");
  std::string answered;
  std::thread request([&] { answered = Fetch("/held"); });
  // The request is held once the server has logged it.
  for (int i = 0; i < 3000 && server_.Requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_.SetRoutes("route GET /held\nwait_file go\nbody after\nend\n");
  std::ofstream(serverDir_.path() / "go").put('\n');
  request.join();
  EXPECT_EQ(answered, "after");
}

}  // namespace
