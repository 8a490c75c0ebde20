// pipe_bench: request-and-reply round trips through two PipeEndpoints (client and
// echoing server, each with its reader and writer threads, over the pipe layer's Unix
// socket), beside a bare Unix socket ping-pong of the same message sizes. Prints round
// trips per second and the median latency of each, and their ratio: the transport's
// overhead (framing, rings, thread hand-offs and copies).
//
// Usage: pipe_bench [seconds per size, default 1]. Uses a private run dir under /tmp.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "bench/bench_args.h"
#include "bench/round_trip.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "platform/win/time.h"

namespace {

using namespace benchio;

constexpr const char* kPipeName = "\\\\.\\pipe\\pipe_bench";

Figures BenchEndpoint(size_t payload, double seconds) {
  PipeEndpoint server;
  PipeEndpoint client;
  if (!server.Open(kPipeModeServer, 1, kPipeName, nullptr, nullptr) ||
      !client.Open(kPipeModeClient, 1, kPipeName, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the pipe: %u %u\n", server.GetLastPipeError(), client.GetLastPipeError());
    std::exit(1);
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      std::vector<uint8_t> m = Take(server, stop);
      if (!m.empty()) Put(server, m);
    }
  });
  const std::vector<uint8_t> request = BuildPipeMessage(9, std::vector<uint8_t>(payload, 0x5A));
  std::vector<double> latencies;
  const double start = NowUs();
  while (NowUs() - start < seconds * 1e6) {
    const double t0 = NowUs();
    Put(client, request);
    if (Take(client, stop).size() != request.size()) std::abort();
    latencies.push_back(NowUs() - t0);
  }
  const double elapsed = NowUs() - start;
  stop = true;
  echo.join();
  client.Close();
  server.Close();
  return Summarise(latencies, elapsed);
}

bool ReadFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The same exchange on a bare socket pair: the peer reads a whole message (it knows
// the size) and writes it back.
Figures BenchBareSocket(size_t payload, double seconds) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::exit(1);
  const size_t size = 8 + payload;
  std::thread echo([&] {
    std::vector<uint8_t> m(size);
    while (ReadFull(fds[1], m.data(), size) && WriteFull(fds[1], m.data(), size)) {
    }
  });
  std::vector<uint8_t> request(size, 0x5A), reply(size);
  std::vector<double> latencies;
  const double start = NowUs();
  while (NowUs() - start < seconds * 1e6) {
    const double t0 = NowUs();
    if (!WriteFull(fds[0], request.data(), size) || !ReadFull(fds[0], reply.data(), size)) std::abort();
    latencies.push_back(NowUs() - t0);
  }
  const double elapsed = NowUs() - start;
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return Summarise(latencies, elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  const auto done =
      bench::ReadArgs(argc, argv,
                      "usage: pipe_bench [SECONDS]\n"
                      "Round trips through two pipe endpoints beside a bare Unix socket ping-pong, for\n"
                      "payloads of 0 bytes to 1 MiB, SECONDS each size and side (default 1); prints round\n"
                      "trips per second, median latency and the overhead. Uses a private run dir under /tmp.\n",
                      &seconds, {.least = 0.01, .whole = false});
  if (done) return *done;
  char dir[] = "/tmp/pipe-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  ::setenv("QUILLON_RUN_DIR", dir, 1);

  std::printf("%10s | %12s %11s | %12s %11s | %9s\n", "payload", "endpoint/s", "median us", "bare/s", "median us",
              "overhead");
  for (size_t payload : {size_t{0}, size_t{100}, size_t{4088}, size_t{65536}, size_t{1} << 20}) {
    const Figures endpoint = BenchEndpoint(payload, seconds);
    const Figures bare = BenchBareSocket(payload, seconds);
    std::printf("%10zu | %12.0f %11.1f | %12.0f %11.1f | %8.2fx\n", payload, endpoint.perSecond, endpoint.medianUs,
                bare.perSecond, bare.medianUs, endpoint.medianUs / bare.medianUs);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
