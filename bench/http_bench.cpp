// http_bench: requests per second and median latency of the service's HTTP client
// (the whole request procedure, a fresh client and connection per request, as the
// service runs it) against the fake remote server on loopback, beside a bare libcurl
// loop fetching the same page in the same process, over http and https. The two take
// turns request by request, so that whatever else loads the machine lands on both.
//
// Usage: http_bench [requests per run]   (default 400)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_args.h"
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

struct Side {
  std::vector<double> latenciesUs;
  double totalSeconds = 0;
  int failures = 0;

  template <typename Fetch>
  void Run(Fetch fetch) {
    const auto before = Clock::now();
    if (!fetch()) ++failures;
    const std::chrono::duration<double> took = Clock::now() - before;
    latenciesUs.push_back(took.count() * 1e6);
    totalSeconds += took.count();
  }

  Figures Result() {
    Figures figures;
    const size_t count = latenciesUs.size();
    std::nth_element(latenciesUs.begin(), latenciesUs.begin() + count / 2, latenciesUs.end());
    figures.perSecond = count / totalSeconds;
    figures.medianUs = latenciesUs[count / 2];
    figures.failures = failures;
    return figures;
  }
};

// `count` requests of each kind, alternating: one of the client's, one of libcurl's.
template <typename ClientFetchFn, typename CurlFetchFn>
void Measure(int count, ClientFetchFn client, CurlFetchFn curl, Figures* clientFigures, Figures* curlFigures) {
  Side clientSide;
  Side curlSide;
  for (int i = 0; i < count; ++i) {
    clientSide.Run(client);
    curlSide.Run(curl);
  }
  *clientFigures = clientSide.Result();
  *curlFigures = curlSide.Result();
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
  double countArg = 400;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: http_bench [REQUESTS]\n"
                          "The service's HTTP client against the fake remote server on loopback, beside bare\n"
                          "libcurl, over http and https, taking turns; REQUESTS a run (default 400); prints\n"
                          "requests per second, median latency and their ratio.\n",
                          &countArg)) {
    return *done;
  }
  const int count = static_cast<int>(countArg);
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

  std::printf("%d requests of a %zu-byte page each way, taking turns, loopback, a new connection each\n", count,
              page.size());
  for (const std::string& url : {server.HttpUrl("/page"), server.HttpsUrl("/page")}) {
    const std::string ca = server.CaFile().string();
    // One warm-up of each, so neither pays for the first TLS and resolver set-up.
    ClientFetch(url, page.size());
    CurlFetch(url, ca, page.size());
    Figures client;
    Figures curl;
    Measure(
        count, [&] { return ClientFetch(url, page.size()); }, [&] { return CurlFetch(url, ca, page.size()); }, &client,
        &curl);
    Report(url.rfind("https", 0) == 0 ? "https" : "http", client, curl);
  }
  curl_global_cleanup();
  return 0;
}
