// What a client sends reaches the service's system log only as printable text: a
// local program on the pipe must not write lines of its own into the operator's log.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "tests/service/service_run.h"

namespace {

using namespace testsupport;

TEST_F(ServiceRunTest, AClientsLibraryVersionReachesTheLogEscaped) {
  Cabinet cabinet;
  ASSERT_NO_FATAL_FAILURE(Start(cabinet));
  Game& game = cabinet.game;
  // A line end and a forged entry, a terminal escape, DEL and a high byte; 32 bytes,
  // the field's most.
  const std::string version = "2.56\r\nerror: forged\x1b[2J\x7f\xff\t\v\b\x01...";
  ASSERT_EQ(version.size(), 32u);
  game.Send(LCOMMAND_CLIENT_START, ClientStartPayload{static_cast<uint32_t>(game.Pid()), "", version}.Encode());
  game.Expect(SCOMMAND_CLIENT_START_REPLY);

  const std::string log = LogText(cabinet.root, "system");
  const size_t at = log.find("library: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string_view shown = std::string_view(log).substr(at, log.find("    md5:", at) - at);
  EXPECT_EQ(shown, "library: 2.56\\x0D\\x0Aerror: forged\\x1B[2J\\x7F\\xFF\\x09\\x0B\\x08\\x01...");
  // Every byte of the log is printable ASCII or an entry's line end, and no entry but
  // the service's own begins with "error: forged".
  for (size_t i = 0; i < log.size(); ++i) {
    const auto byte = static_cast<unsigned char>(log[i]);
    const bool lineEnd = (byte == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                         (byte == '\n' && i > 0 && log[i - 1] == '\r');
    EXPECT_TRUE(lineEnd || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte} << " at " << i << " of\n" << log;
  }
  EXPECT_EQ(log.find("\nerror: forged"), std::string::npos) << log;
}

}  // namespace
