// client_bench: service-version round trips through the network-service client (the
// flat request, the client's send path, the pipe, the dispatcher thread and the
// callback of event 14), beside bare PipeEndpoint round trips of the same two frames (an
// 8-byte request, a 41-byte reply). Both talk to the same answering server endpoint on
// its own thread. Prints round trips per second and the median latency of each, and
// their ratio: what the client adds to the transport.
//
// Usage: client_bench [seconds, default 2]. Uses a private run dir under /tmp.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/bench_args.h"
#include "bench/round_trip.h"
#include "netclient/client/brimo_api.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/win/time.h"

namespace {

using namespace benchio;

const std::vector<uint8_t> kRequest = BuildPipeMessage(LCOMMAND_SERVICE_VERSION_REQUEST, {});
const std::vector<uint8_t> kReply =
    BuildPipeMessage(SCOMMAND_SERVICE_VERSION_REPLY, ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode());

// The service: answers every service-version request, ignores the rest.
class Server {
 public:
  bool Open() {
    if (!endpoint_.Open(kPipeModeServer, 1, kBrimoPipeName, nullptr, nullptr)) return false;
    thread_ = std::thread([this] {
      while (!stop_) {
        const std::vector<uint8_t> m = Take(endpoint_, stop_);
        if (m.size() >= 8 && PipeMessageHeader::Read(m.data()).command == LCOMMAND_SERVICE_VERSION_REQUEST) {
          Put(endpoint_, kReply);
        }
      }
    });
    return true;
  }
  void Close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    endpoint_.Close();
  }

 private:
  PipeEndpoint endpoint_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Figures BenchEndpoint(double seconds) {
  PipeEndpoint client;
  if (!client.Open(kPipeModeClient, 1, kBrimoPipeName, nullptr, nullptr)) std::exit(1);
  const Figures figures = RoundTrips(client, kRequest, kReply.size(), seconds);
  client.Close();
  return figures;
}

// Event 14 as the callback sees it, counted for the waiting main thread.
std::mutex g_Lock;
std::condition_variable g_Changed;
uint64_t g_Versions = 0;

int Callback(int32_t, int32_t event, int32_t) {
  if (event == kBrimoEventServiceVersion) {
    std::lock_guard lock(g_Lock);
    ++g_Versions;
    g_Changed.notify_all();
  }
  return 0;
}

Figures BenchClient(double seconds) {
  if (BrimoApiCreate(&Callback) != 1) std::exit(1);
  std::vector<double> latencies;
  const double start = NowUs();
  while (NowUs() - start < seconds * 1e6) {
    const double t0 = NowUs();
    std::unique_lock lock(g_Lock);
    const uint64_t before = g_Versions;
    lock.unlock();
    while (BrimoApiServiceVersion() != 1) std::this_thread::yield();
    lock.lock();
    g_Changed.wait(lock, [&] { return g_Versions != before; });
    latencies.push_back(NowUs() - t0);
  }
  const double elapsed = NowUs() - start;
  BrimoApiDestroy();
  return Summarise(latencies, elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  const auto done =
      bench::ReadArgs(argc, argv,
                      "usage: client_bench [SECONDS]\n"
                      "Service-version round trips through the network-service client, beside bare pipe\n"
                      "endpoint round trips of the same frames, SECONDS each (default 2); prints round trips\n"
                      "per second, median latency and their ratio. Uses a private run dir under /tmp.\n",
                      &seconds, {.least = 0.01, .whole = false});
  if (done) return *done;
  char dir[] = "/tmp/client-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  ::setenv("QUILLON_RUN_DIR", dir, 1);
  Server server;
  if (!server.Open()) return 1;

  const Figures bare = BenchEndpoint(seconds);
  const Figures client = BenchClient(seconds);
  std::printf("%-34s %12s %11s\n", "service version round trip", "per second", "median us");
  std::printf("%-34s %12.0f %11.1f\n", "client (request to event 14)", client.perSecond, client.medianUs);
  std::printf("%-34s %12.0f %11.1f\n", "bare PipeEndpoint, same frames", bare.perSecond, bare.medianUs);
  std::printf("client / bare median latency: %.2fx\n", client.medianUs / bare.medianUs);

  server.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
