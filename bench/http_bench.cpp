// http_bench: requests per second and median latency of the service's HTTP client
// (the whole request procedure, a fresh client and connection per request, as the
// service runs it) against the fake remote server on loopback, beside a bare libcurl
// loop fetching the same page in the same process, over http and https.
//
// Usage: http_bench [requests per run]   (default 400)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/src/http.h"
#include "service/src/http_request.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/service/fake_remote.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double perSecond = 0;
  double medianUs = 0;
  int failures = 0;
};

template <typename Fetch>
Figures Measure(int count, Fetch fetch) {
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(count));
  Figures figures;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto before = Clock::now();
    if (!fetch()) ++figures.failures;
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::nth_element(latencies.begin(), latencies.begin() + count / 2, latencies.end());
  figures.perSecond = count / seconds;
  figures.medianUs = latencies[static_cast<size_t>(count / 2)];
  return figures;
}

bool ClientFetch(const std::string& url, size_t expected) {
  AccessResult result;
  InitAccessResult(&result);
  HttpRequestPlan plan;
  plan.url = url.c_str();
  plan.parse = [expected](const CHttp& http) { return http.AnswerSize() == expected ? 1 : 0; };
  return PerformHttpRequest(plan, &result) == 1;
}

size_t Collect(char*, size_t size, size_t count, void* total) {
  *static_cast<size_t*>(total) += size * count;
  return size * count;
}

// The plain libcurl way: one easy handle per fetch, like the client's fresh
// connection per request.
bool CurlFetch(const std::string& url, const std::string& caFile, size_t expected) {
  CURL* curl = curl_easy_init();
  size_t received = 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  const bool ok = curl_easy_perform(curl) == CURLE_OK && received == expected;
  curl_easy_cleanup(curl);
  return ok;
}

void Report(const char* scheme, const Figures& client, const Figures& curl) {
  std::printf("%-5s  client  %8.0f req/s  median %7.0f us  failures %d\n", scheme, client.perSecond, client.medianUs,
              client.failures);
  std::printf("%-5s  libcurl %8.0f req/s  median %7.0f us  failures %d\n", scheme, curl.perSecond, curl.medianUs,
              curl.failures);
  std::printf("%-5s  client/libcurl: throughput %.2f, median latency %.2f\n", scheme, client.perSecond / curl.perSecond,
              client.medianUs / curl.medianUs);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  testsupport::TempDir dir;
  testsupport::FakeRemote server;
  if (!server.Start(dir.path(), FAKE_REMOTE_BIN, MAKE_TEST_CA, {})) {
    std::fprintf(stderr, "http_bench: the fake remote server did not start\n");
    return 1;
  }
  const std::string page(1024, 'p');
  server.SetRoutes("route GET /page\nbody " + page + "\nend\n");
  GetServiceConfig().LogLevel = 0;
  GetRemoteServerConfig().caFile = server.CaFile().string();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::printf("%d requests of a %zu-byte page per run, loopback, a new connection each\n", count, page.size());
  for (const std::string& url : {server.HttpUrl("/page"), server.HttpsUrl("/page")}) {
    const std::string ca = server.CaFile().string();
    // One warm-up of each, so neither pays for the first TLS and resolver set-up.
    ClientFetch(url, page.size());
    CurlFetch(url, ca, page.size());
    const Figures client = Measure(count, [&] { return ClientFetch(url, page.size()); });
    const Figures curl = Measure(count, [&] { return CurlFetch(url, ca, page.size()); });
    Report(url.rfind("https", 0) == 0 ? "https" : "http", client, curl);
  }
  curl_global_cleanup();
  return 0;
}
