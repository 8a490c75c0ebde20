// What the pipe benchmarks share: round-trip figures (rate and median latency), and
// taking a message off an endpoint's receive ring or queueing one, each waiting as long
// as it takes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <span>
#include <thread>
#include <vector>

#include "netclient/pipe/pipe_endpoint.h"
#include "platform/win/time.h"

namespace benchio {

struct Figures {
  double perSecond = 0;
  double medianUs = 0;
};

inline double NowUs() { return static_cast<double>(plat::QueryCounter()) / 1000.0; }

inline Figures Summarise(std::vector<double>& latencies, double elapsedUs) {
  Figures f;
  if (latencies.empty()) return f;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  f.medianUs = latencies[latencies.size() / 2];
  f.perSecond = latencies.size() / (elapsedUs / 1e6);
  return f;
}

// The oldest received message; empty once `stop` is set.
inline std::vector<uint8_t> Take(PipeEndpoint& endpoint, const std::atomic<bool>& stop) {
  while (!stop) {
    if (!endpoint.WaitRing(kPipeReceiveRing, 50)) continue;
    endpoint.LockRing(kPipeReceiveRing);
    const std::span<const uint8_t> m = endpoint.Peek(kPipeReceiveRing);
    std::vector<uint8_t> copy(m.begin(), m.end());
    endpoint.Pop(kPipeReceiveRing);
    endpoint.UnlockRing(kPipeReceiveRing);
    return copy;
  }
  return {};
}

inline void Put(PipeEndpoint& endpoint, const std::vector<uint8_t>& message) {
  for (;;) {
    endpoint.LockRing(kPipeSendRing);
    const int queued = endpoint.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size()));
    endpoint.UnlockRing(kPipeSendRing);
    if (queued) return;
    std::this_thread::yield();
  }
}

// Round trips of `request` on a connected client endpoint for `seconds`, each answered
// by a message of `replySize` bytes (anything else aborts the benchmark).
inline Figures RoundTrips(PipeEndpoint& client, const std::vector<uint8_t>& request, size_t replySize, double seconds) {
  const std::atomic<bool> stop{false};
  std::vector<double> latencies;
  const double start = NowUs();
  while (NowUs() - start < seconds * 1e6) {
    const double t0 = NowUs();
    Put(client, request);
    if (Take(client, stop).size() != replySize) std::abort();
    latencies.push_back(NowUs() - t0);
  }
  return Summarise(latencies, NowUs() - start);
}

}  // namespace benchio
