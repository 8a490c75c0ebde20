// webapi_bench: the web API's reply parsing and request building against the 16.7 ms
// frame they run in (main thread, inside the live task). Parses a card detail list
// reply of 98,304 bytes (the largest reply the results store keeps) and a 100-row
// ranking reply, and builds a card detail update; beside each parse, a bare pugixml
// load of the same text with a walk reading every record's fields, so the ratio is the
// framework's own cost (code page 932 round trip, well-formedness checks, models).
//
// Usage: webapi_bench [runs, default 50]. Prints the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_ranking.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr size_t kLargestReply = 98304;

double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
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
            "</rank><rank2>0</rank2><card_id>0123456789ABCDEF</card_id><player_name>プレイヤー" +
            std::to_string(i) +
            "</player_name><pcol1>1</pcol1><pcol2>0</pcol2><pcol3>0</pcol3><score_i1>0</score_i1>"
            "<score_ui1>123456</score_ui1><score_ui2>0</score_ui2><score_ui3>0</score_ui3><score_ui4>7</score_ui4>"
            "<score_ui5>8</score_ui5><score_ui6>0</score_ui6><score_bi1>987654321</score_bi1>"
            "<last_play_tenpo_id>1234</last_play_tenpo_id><tenpo_name>アーケード北</tenpo_name><pref_id>13</pref_id>"
            "<pref>東京都</pref><area_id>3</area_id><area>関東</area></record>";
  }
  return text + "</c_score_rank></root>";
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
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  size_t records = 0;
  const std::string details = DetailListReply(&records);
  const std::string ranking = RankingReply();
  std::printf("web API, median of %d runs; a frame is %.1f ms\n", runs, kFrameMs);

  size_t keep = 0;
  const double detailMs = MedianMs(runs, [&] {
    auto controller = CardDetailController::CCardDetailController::Create("0123456789ABCDEF", nullptr);
    keep += controller->ParseReplyList(details.c_str()).model->GetCount();
  });
  const double detailBareMs = MedianMs(runs, [&] { keep += BareWalk(details, "card_detail"); });
  char what[64];
  std::snprintf(what, sizeof what, "card detail list, %zu bytes, %zu records", details.size(), records);
  Row(what, detailMs, detailBareMs);

  const double rankingMs = MedianMs(runs, [&] {
    auto controller = CScoreRankController::CCScoreRankController::Create();
    keep += controller->ParseReply(ranking.c_str()).model->GetCount();
  });
  const double rankingBareMs = MedianMs(runs, [&] { keep += BareWalk(ranking, "c_score_rank"); });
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
  return keep == 0 ? 1 : 0;
}
