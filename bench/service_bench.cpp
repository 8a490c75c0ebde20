// service_bench: service-version round trips against the real BrimoService (its feed
// thread, command ring, frame and payload checks, handler and writer), beside round
// trips of the same request against `pipe_peer echo`, which sends each message straight
// back from the endpoint. Both are processes of their own, each on a run dir of its
// own, reached by the same client endpoint code. Prints round trips per second and the
// median latency of each, and their ratio: what the service core adds to the pipe.
//
// Usage: service_bench [seconds, default 2]. Uses private data roots under /tmp.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/round_trip.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/reply_payloads.h"
#include "tests/service/data_root.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace benchio;

const std::vector<uint8_t> kRequest = BuildPipeMessage(LCOMMAND_SERVICE_VERSION_REQUEST, {});

// Round trips for `seconds` to the pipe of the run dir `root`/run; each reply must be
// `replySize` bytes.
Figures Bench(const std::filesystem::path& root, size_t replySize, double seconds) {
  testsupport::ScopedEnv env("QUILLON_ROOT", root.string());
  PipeEndpoint client;
  if (!client.Open(kPipeModeClient, 1, kBrimoPipeName, nullptr, nullptr)) {
    std::fprintf(stderr, "service_bench: cannot connect: %u\n", client.GetLastPipeError());
    std::exit(1);
  }
  const Figures figures = RoundTrips(client, kRequest, replySize, seconds);
  client.Close();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  const auto done =
      bench::ReadArgs(argc, argv,
                      "usage: service_bench [SECONDS]\n"
                      "Service-version round trips against BrimoService beside pipe_peer echo, SECONDS each\n"
                      "(default 2); prints round trips per second, median latency and their ratio. Uses\n"
                      "private data roots under /tmp.\n",
                      &seconds, {.least = 0.01, .whole = false});
  if (done) return *done;
  testsupport::TempDir base;
  const std::filesystem::path serviceRoot = base.path() / "service";
  const std::filesystem::path echoRoot = base.path() / "echo";
  std::filesystem::create_directories(serviceRoot);
  std::filesystem::create_directories(echoRoot);
  // No log files, and the loopback as adapter 0 of a service whose servers are never asked.
  testsupport::WriteServiceDataRoot(serviceRoot, 0, 0, "Adapter=lo\n");

  testsupport::ChildProcess service;
  if (!service.Start({BRIMO_SERVICE_BIN, "-app"}, {{"QUILLON_ROOT", serviceRoot.string()},
                                                   {"QUILLON_EVENT_LOG", (serviceRoot / "events").string()}}) ||
      !service.WaitForLine("\xC3\x97", 10000)) {  // the line that says how to end it: "×..."
    std::fprintf(stderr, "service_bench: BrimoService did not start:\n%s\n", service.Output().c_str());
    return 1;
  }
  testsupport::ChildProcess echo;
  if (!echo.Start({PIPE_PEER_BIN, "echo", kBrimoPipeName}, {{"QUILLON_ROOT", echoRoot.string()}}) ||
      !echo.WaitForLine("ready", 10000)) {
    std::fprintf(stderr, "service_bench: pipe_peer echo did not start\n");
    return 1;
  }

  const size_t versionReply = PipeMessageHeader::kSize + ServiceVersionReplyPayload::kSize;
  Bench(serviceRoot, versionReply, 0.2);  // warm-up
  Bench(echoRoot, kRequest.size(), 0.2);
  const Figures viaService = Bench(serviceRoot, versionReply, seconds);
  const Figures viaEcho = Bench(echoRoot, kRequest.size(), seconds);
  std::printf("service version via BrimoService: %9.0f round trips/s, median %7.1f us\n", viaService.perSecond,
              viaService.medianUs);
  std::printf("same request via pipe_peer echo:  %9.0f round trips/s, median %7.1f us\n", viaEcho.perSecond,
              viaEcho.medianUs);
  std::printf("service / echo: rate %.2fx, median latency %.2fx\n", viaService.perSecond / viaEcho.perSecond,
              viaService.medianUs / viaEcho.medianUs);
  service.Signal(SIGTERM);
  service.Wait(10000);
  echo.CloseInput();
  echo.Wait(10000);
  return 0;
}
