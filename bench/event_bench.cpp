// event_bench: throughput of the event-data download's file work, beside the least
// the same work can cost. One whole-file download (GET into a ".tmp" file, its MD5,
// the move into place) of a 64 MiB file from the fake remote server on loopback, against
// a bare GET into a file plus one MD5 pass over it; and the join of three pieces
// (copy in 1 MiB blocks, MD5, move, pieces deleted) against a bare concatenation plus
// one MD5 pass. Each figure is the median of its runs, the two sides taking turns.
//
// Usage: event_bench [runs]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "platform/win/paths.h"
#include "service/src/brimo_event.h"
#include "service/src/http.h"
#include "service/src/http_request.h"
#include "service/src/md5.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/service/fake_remote.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = size_t{64} << 20;
constexpr double kMiB = 1024.0 * 1024.0;

std::string Content(size_t bytes, uint32_t seed) {
  std::string text(bytes, '\0');
  uint32_t state = seed;
  for (char& c : text) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

std::string Md5Of(const std::string& text) {
  char md[kMd5TextSize];
  MakeMd5Text(text.data(), text.size(), md);
  return md;
}

void Write(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

// MiB per second of one run of `work`, or 0 when it failed.
double Rate(size_t bytes, const std::function<bool()>& work) {
  const auto before = Clock::now();
  if (!work()) return 0;
  const std::chrono::duration<double> took = Clock::now() - before;
  return bytes / kMiB / took.count();
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

bool Md5Pass(const fs::path& file) {
  uint8_t md[kMd5Size];
  return Md5File(file, md) == 1;
}

// The service's download of a whole file.
bool ServiceDownload(const std::string& url, const std::string& md5, const fs::path& local) {
  EventEntry entry;
  entry.kind = kEventWhole;
  entry.url = url;
  entry.md5 = md5;
  entry.path = "D:\\event\\whole.bin";
  AccessResult access;
  InitAccessResult(&access);
  fs::remove(local);
  if (CBrimoEvent::DownloadFile(&entry, &access) == 1 && entry.result == kEventComplete) return true;
  std::fprintf(stderr, "event_bench: the download failed: %s\n", access.errorText);
  return false;
}

// The HTTP client's file mode alone, then one MD5 pass.
bool BareDownload(const std::string& url, const fs::path& local) {
  const std::string configured = "D:\\event\\bare.bin";
  AccessResult access;
  InitAccessResult(&access);
  HttpRequestPlan plan;
  plan.url = url.c_str();
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.SetReceiveFile(configured.c_str());
  };
  fs::remove(local);
  return PerformHttpRequest(plan, &access) == 1 && Md5Pass(local);
}

// The service's join of three pieces; the pieces are laid out again before each run.
bool ServiceJoin(const std::vector<std::string>& pieces, const std::string& md5, const fs::path& folder) {
  FileListEntry list;
  list.assembled.kind = kEventAssembled;
  list.assembled.md5 = md5;
  list.assembled.path = "D:\\event\\joined.bin";
  for (size_t i = 0; i < pieces.size(); ++i) {
    EventEntry piece;
    piece.kind = kEventPiece;
    piece.path = "D:\\event\\piece" + std::to_string(i) + ".bin";
    list.pieces.push_back(piece);
  }
  fs::remove(folder / "joined.bin");
  JoinFileListPieces(&list);
  if (list.assembled.result == kEventComplete) return true;
  std::fprintf(stderr, "event_bench: the join failed with result %d\n", list.assembled.result);
  return false;
}

// A bare concatenation of the same pieces, then one MD5 pass.
bool BareJoin(size_t count, const fs::path& folder) {
  const fs::path joined = folder / "bare_joined.bin";
  {
    std::ofstream out(joined, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < count; ++i) {
      std::ifstream in(folder / ("piece" + std::to_string(i) + ".bin"), std::ios::binary);
      out << in.rdbuf();
    }
    if (!out.flush()) return false;
  }
  return Md5Pass(joined);
}

void Report(const char* what, double service, const char* bareWhat, double bare) {
  std::printf("%-34s %8.1f MiB/s\n", what, service);
  std::printf("%-34s %8.1f MiB/s\n", bareWhat, bare);
  std::printf("%-34s %8.2f\n", "ratio", bare > 0 ? service / bare : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  double runsArg = 5;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: event_bench [RUNS]\n"
                          "The event-data download of a 64 MiB file and a three-piece join, beside a bare GET\n"
                          "and a bare concatenation with one MD5 pass each; the median of RUNS runs (default 5).\n",
                          &runsArg)) {
    return *done;
  }
  const int runs = static_cast<int>(runsArg);
  // In memory where the machine has it: the figures are the code's, not the disk's.
  testsupport::TempRoot root{testsupport::TempRoot::InMemory{}};
  const fs::path remoteDir = root.path() / "remote";
  fs::create_directories(remoteDir);
  testsupport::FakeRemote server;
  if (!server.Start(remoteDir, FAKE_REMOTE_BIN, MAKE_TEST_CA, {})) {
    std::fprintf(stderr, "event_bench: the fake remote server did not start\n");
    return 1;
  }
  GetServiceConfig().LogLevel = 0;
  GetRemoteServerConfig().caFile = server.CaFile().string();
  const fs::path folder = plat::MapWindowsPath("D:\\event");
  fs::create_directories(folder);

  const std::string content = Content(kFileBytes, 1);
  Write(remoteDir / "whole.bin", content);
  server.SetRoutes("route GET /files/whole.bin\nbody_file whole.bin\nend\n");
  const std::string url = server.HttpUrl("/files/whole.bin");
  const std::string md5 = Md5Of(content);

  std::vector<std::string> pieces;
  for (uint32_t i = 0; i < 3; ++i)
    pieces.push_back(content.substr(i * kFileBytes / 3, kFileBytes / 3 + (i == 2 ? 1 : 0)));
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  const std::string joinedMd5 = Md5Of(joined);
  const auto layPieces = [&] {
    for (size_t i = 0; i < pieces.size(); ++i) Write(folder / ("piece" + std::to_string(i) + ".bin"), pieces[i]);
  };

  // One warm-up of each side.
  ServiceDownload(url, md5, folder / "whole.bin");
  BareDownload(url, folder / "bare.bin");
  std::vector<double> download, bareDownload, join, bareJoin;
  for (int run = 0; run < runs; ++run) {
    download.push_back(Rate(kFileBytes, [&] { return ServiceDownload(url, md5, folder / "whole.bin"); }));
    bareDownload.push_back(Rate(kFileBytes, [&] { return BareDownload(url, folder / "bare.bin"); }));
    layPieces();
    join.push_back(Rate(joined.size(), [&] { return ServiceJoin(pieces, joinedMd5, folder); }));
    layPieces();
    bareJoin.push_back(Rate(joined.size(), [&] { return BareJoin(pieces.size(), folder); }));
  }
  if (std::min({*std::min_element(download.begin(), download.end()), *std::min_element(join.begin(), join.end())}) == 0) {
    std::fprintf(stderr, "event_bench: a download or join failed\n");
    return 1;
  }
  std::printf("%d runs of a %zu MiB file over http on loopback, the median of each\n", runs, kFileBytes >> 20);
  Report("DownloadFile (GET, MD5, move)", Median(download), "bare file-mode GET + MD5 pass", Median(bareDownload));
  Report("three-piece join (copy, MD5, move)", Median(join), "bare concatenation + MD5 pass", Median(bareJoin));
  return 0;
}
