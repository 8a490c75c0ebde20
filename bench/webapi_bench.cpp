// webapi_bench: the web API's reply parsing and request building against the 16.7 ms
// frame they run in (main thread, inside the live task). Parses a card detail list
// reply of 98,304 bytes (the largest reply the results store keeps) and a 100-row
// ranking reply, and builds a card detail update; beside each parse, a bare pugixml
// load of the same text with a walk reading every record's fields, so the ratio is the
// framework's own cost (code page 932 round trip, well-formedness checks, models). The
// two run by turns, so a busy machine weighs on both alike.
//
// Then a card login's replies as the live task takes them on the main thread, one a
// frame (session, card, card detail list, card data, play record list), each as large
// as the results store keeps, and the longest against 8 ms (half a frame).
//
// Usage: webapi_bench [runs, default 50]. Prints the median of the runs, in processor
// time of the thread.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_args.h"
#include "netclient/webapi_card.h"
#include "netclient/webapi_card_data.h"
#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_play_record.h"
#include "netclient/webapi_ranking.h"
#include "netclient/webapi_session.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr size_t kLargestReply = 98304;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor time the work took on this thread: on a machine shared with other work,
// the time it waited for the processor is not its own.
double Ms(const std::function<void()>& work) {
  const double start = ThreadCpuMs();
  work();
  return ThreadCpuMs() - start;
}

double Median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(Ms(work));
  return Median(times);
}

// The medians of two pieces of work run by turns.
std::pair<double, double> PairedMedianMs(int runs, const std::function<void()>& ours,
                                         const std::function<void()>& bare) {
  std::vector<double> oursMs, bareMs;
  for (int i = 0; i < runs; ++i) {
    oursMs.push_back(Ms(ours));
    bareMs.push_back(Ms(bare));
  }
  return {Median(oursMs), Median(bareMs)};
}

// Card detail records as short as the server sends them, as many as fit the largest reply.
std::string DetailListReply(size_t* records) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card_detail>";
  const std::string tail = "</card_detail></root>";
  std::string body;
  *records = 0;
  for (;;) {
    const std::string record = "<record><pcol1>" + std::to_string(*records % 20) + "</pcol1><pcol2>1</pcol2>" +
                               "<pcol3>2</pcol3><score_ui1>" + std::to_string(*records * 37) + "</score_ui1></record>";
    if (head.size() + body.size() + record.size() + tail.size() > kLargestReply) break;
    body += record;
    ++*records;
  }
  return head + body + tail;
}

std::string RankingReply() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><c_score_rank>";
  for (int i = 1; i <= 100; ++i) {
    text += "<record id=\"" + std::to_string(i) + "\"><rank>" + std::to_string(i) +
            "</rank><rank2>0</rank2><card_id>0123456789ABCDEF</card_id><player_name>プレイヤー" + std::to_string(i) +
            "</player_name><pcol1>1</pcol1><pcol2>0</pcol2><pcol3>0</pcol3><score_i1>0</score_i1>"
            "<score_ui1>123456</score_ui1><score_ui2>0</score_ui2><score_ui3>0</score_ui3><score_ui4>7</score_ui4>"
            "<score_ui5>8</score_ui5><score_ui6>0</score_ui6><score_bi1>987654321</score_bi1>"
            "<last_play_tenpo_id>1234</last_play_tenpo_id><tenpo_name>アーケード北</tenpo_name><pref_id>13</pref_id>"
            "<pref>東京都</pref><area_id>3</area_id><area>関東</area></record>";
  }
  return text + "</c_score_rank></root>";
}

// The card data block at its largest: 16,384 bytes in Base64.
std::string CardDataReply() {
  std::string block;
  for (size_t i = 0; i < 16384 / 3 * 4; ++i)
    block += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64];
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card_bdata><card_id>0123456789ABCDEF</card_id><bdata>" +
         block + "</bdata><bdata_size>" + std::to_string(block.size() + 1) + "</bdata_size></card_bdata></root>";
}

// Play records, as many as fit the largest reply.
std::string PlayRecordListReply() {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><play_record>";
  const std::string tail = "</play_record></root>";
  std::string body;
  for (int i = 0;; ++i) {
    const std::string record =
        "<record><play_time>2024-01-02 03:04:05</play_time><card_id_1p>0123456789ABCDEF</card_id_1p>"
        "<pcol1_1p>1</pcol1_1p><pcol2_1p>0</pcol2_1p><pcol3_1p>0</pcol3_1p><card_id_2p>FEDCBA9876543210</card_id_2p>"
        "<pcol1_2p>1</pcol1_2p><pcol2_2p>0</pcol2_2p><pcol3_2p>0</pcol3_2p><attribute1>3</attribute1>"
        "<attribute2>4</attribute2><score_i1_1p>12345</score_i1_1p><score_i1_2p>6789</score_i1_2p>"
        "<result>1</result><play_detail>0123456789abcdef</play_detail><record_no>" +
        std::to_string(i) + "</record_no></record>";
    if (head.size() + body.size() + record.size() + tail.size() > kLargestReply) break;
    body += record;
  }
  return head + body + tail;
}

// What a parser must do at the least: load, find the records, read every field.
size_t BareWalk(const std::string& text, const char* kind) {
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size());
  size_t sum = 0;
  for (pugi::xml_node record : document.child("root").child(kind).children("record")) {
    for (pugi::xml_node field : record.children()) sum += std::strtoul(field.child_value(), nullptr, 10) + 1;
    sum += std::strtoul(record.attribute("id").value(), nullptr, 10);
  }
  return sum;
}

void Row(const char* what, double ms, double bareMs) {
  if (bareMs > 0) {
    std::printf("%-44s %8.3f ms  bare pugixml %7.3f ms  ratio %5.2f  %5.1f%% of a frame\n", what, ms, bareMs,
                ms / bareMs, 100.0 * ms / kFrameMs);
  } else {
    std::printf("%-44s %8.3f ms  %49s%5.1f%% of a frame\n", what, ms, "", 100.0 * ms / kFrameMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double runsArg = 50;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: webapi_bench [RUNS]\n"
                          "The web API's reply parsing and request building beside a bare pugixml load and\n"
                          "walk, and a card login's replies one a frame against 8 ms; the median of RUNS runs\n"
                          "(default 50), in the thread's processor time.\n",
                          &runsArg)) {
    return *done;
  }
  const int runs = static_cast<int>(runsArg);
  // By the time a card is read the game has decoded pictures and sounds, and malloc,
  // having freed blocks that large, keeps freed memory for reuse; a fresh process would
  // give each parse's memory back and fault it in anew, which the game never sees.
  void* picture = std::malloc(8u << 20);
  if (picture != nullptr) static_cast<volatile char*>(picture)[0] = 1;
  std::free(picture);
  size_t records = 0;
  const std::string details = DetailListReply(&records);
  const std::string ranking = RankingReply();
  std::printf("web API, median of %d runs; a frame is %.1f ms\n", runs, kFrameMs);

  size_t keep = 0;
  const auto [detailMs, detailBareMs] = PairedMedianMs(
      runs,
      [&] {
        auto controller = CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr);
        keep += controller->ParseReplyList(details.c_str()).model->GetCount();
      },
      [&] { keep += BareWalk(details, "card_detail"); });
  char what[64];
  std::snprintf(what, sizeof what, "card detail list, %zu bytes, %zu records", details.size(), records);
  Row(what, detailMs, detailBareMs);

  const auto [rankingMs, rankingBareMs] = PairedMedianMs(
      runs,
      [&] {
        auto controller = CScoreRankController::CCScoreRankController::Create();
        keep += controller->ParseReply(ranking.c_str()).model->GetCount();
      },
      [&] { keep += BareWalk(ranking, "c_score_rank"); });
  std::snprintf(what, sizeof what, "ranking, %zu bytes, 100 rows", ranking.size());
  Row(what, rankingMs, rankingBareMs);

  std::unique_ptr<ZOP::Info::CInfo> info = ZOP::Info::CInfo::Create();
  info->SetCardId("0123456789ABCDEF");
  info->SetTenpoName("Arcade Kita");
  info->SetGameId(302300);
  CardDetail::CCardDetail row;
  row.SetScoreUi6(4294967295u);
  row.SetScoreBi1(0xFFFFFFFFu, 0x7FFFFFFFu);
  const double buildMs = MedianMs(runs, [&] {
    auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
    keep += controller->UpdateRequest(&row)->size();
  });
  Row("card detail update request", buildMs, 0);

  // A card login, reply by reply: the longest is the login's worst frame of ours.
  std::printf("card login, each reply as the live task takes it (goal: each under 8 ms)\n");
  const std::string session =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><session><card_id>0123456789ABCDEF</card_id>"
      "<mac_addr>00:11:22:33:44:55</mac_addr><session_id>0123456789abcdef0123456789abcdef</session_id>"
      "<expires>3600</expires><player_id>1</player_id></session></root>";
  const std::string card =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card><card_id>0123456789ABCDEF</card_id>"
      "<player_name>プレイヤー</player_name><score_i1>0</score_i1><achieve_status>0</achieve_status>"
      "<fcol1>1</fcol1><fcol2>0</fcol2><fcol3>0</fcol3></card></root>";
  const std::string cardData = CardDataReply();
  const std::string playRecords = PlayRecordListReply();
  const struct {
    const char* what;
    std::function<void()> parse;
  } login[] = {
      {"session",
       [&] {
         keep += SessionController::CSessionController::Create("0123456789ABCDEF", nullptr)
                     ->ParseSession(session.c_str())
                     .usable;
       }},
      {"card",
       [&] {
         keep += CardController::CCardController::Create("0123456789ABCDEF", nullptr)->ParseReply(card.c_str()).usable;
       }},
      {"card detail list",
       [&] {
         keep += CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr)
                     ->ParseReplyList(details.c_str())
                     .usable;
       }},
      {"card data",
       [&] {
         keep += CardBDataController::CCardBDataController::Create("0123456789ABCDEF", nullptr)
                     ->ParseReply(cardData.c_str())
                     .usable;
       }},
      {"play record list",
       [&] {
         keep += PlayRecordController::CPlayRecordController::Create("0123456789ABCDEF", nullptr)
                     ->ParseReplyList(playRecords.c_str())
                     .usable;
       }},
  };
  double longest = 0;
  for (const auto& step : login) {
    const double ms = MedianMs(runs, step.parse);
    longest = std::max(longest, ms);
    Row(step.what, ms, 0);
  }
  std::printf("%-44s %8.3f ms  (goal 8 ms)\n", "longest", longest);
  return keep == 0 ? 1 : 0;
}
