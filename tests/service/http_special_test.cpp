// The pass-through request in the test's process against the fake remote server: the
// time-out it is given, and an answer too big for the game's reply, which must still
// come back as a result the game can read.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/net/http/http.h"
#include "service/src/http_special.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class HttpSpecialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(serverDir_.path(), FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    GetServiceConfig().LogLevel = 0;
    GetRemoteServerConfig().caFile = server_.CaFile().string();
  }

  HttpAccessBlock Block(int32_t timeoutMs, int32_t tag = 5) {
    HttpAccessBlock block;
    block.url = url_;
    block.tag = static_cast<uint32_t>(tag);
    block.timeoutMs = timeoutMs;
    return block;
  }

  testsupport::ConfigScope scope_;
  testsupport::TempDir serverDir_;
  testsupport::FakeRemote server_;
  std::string url_;
};

TEST_F(HttpSpecialTest, ANegativeTimeOutIsTheUsualOne) {
  url_ = server_.HttpUrl("/page");
  struct Row {
    int32_t given;
    uint32_t used;
  };
  for (const Row row : {Row{-1, 15000}, Row{INT32_MIN, 15000}, Row{300, 300}, Row{60000, 60000}}) {
    SCOPED_TRACE(row.given);
    HttpSpecial request;
    ASSERT_EQ(request.SetRequest(Block(row.given)), 1);
    EXPECT_EQ(request.Timeout(), row.used);
  }
}

TEST_F(HttpSpecialTest, AnAnswerTooBigForOnePipeMessageIsAnErrorResult) {
  // The reply's fixed part before and after the body leaves this much room.
  const size_t room = kMaxPipePayload - HttpAccessResult::kBodyOffset - HttpAccessResult::kTrailerSize;
  std::ofstream(serverDir_.path() / "fits", std::ios::binary) << std::string(room, 'f');
  std::ofstream(serverDir_.path() / "over", std::ios::binary) << std::string(room + 1, 'o');
  server_.SetRoutes("route GET /fits\nbody_file fits\nend\nroute GET /over\nbody_file over\nend\n");

  url_ = server_.HttpUrl("/fits");
  HttpSpecial fits;
  EXPECT_EQ(fits.Get(Block(60000)), 1);
  HttpAccessResult result;
  ASSERT_TRUE(HttpAccessResult::Decode(fits.ResultPayload(), &result));
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body.size(), room);
  EXPECT_EQ(fits.ResultPayload().size(), kMaxPipePayload);

  url_ = server_.HttpUrl("/over");
  HttpSpecial over;
  EXPECT_EQ(over.Get(Block(60000, 9)), 0);
  ASSERT_TRUE(HttpAccessResult::Decode(over.ResultPayload(), &result));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, static_cast<int32_t>(plat::http::kErrorNotEnoughMemory));
  EXPECT_EQ(result.tag, 9);
  EXPECT_TRUE(result.body.empty());
}

}  // namespace
