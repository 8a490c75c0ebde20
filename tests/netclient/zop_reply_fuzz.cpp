// Fuzz target: any bytes as the reply body that each web-API request manager handler
// reads from the results store. A handler that reports the reply unusable must leave
// every model of the manager as it was; one that took it must leave texts terminated
// and lists inside their capacity; none may read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "netclient/client/results_store.h"
#include "netclient/zop_manager.h"

namespace {

// Aborts instead of using assert, so a broken rule still ends the run in builds that define
// NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Everything a handler may change, as one text.
std::string Models(const GAMEBRIMO_CZOPManager& m) {
  // Texts are appended up to their terminator, so a change behind it does not count as a change of
  // the model.
  std::string out(m.session.card_id);
  out += '|';
  out += m.session.session_id;
  out += '|';
  // The size is passed because the raw bytes of a number may hold zeros, which would end a plain
  // text append early.
  out.append(reinterpret_cast<const char*>(&m.session.expires), sizeof m.session.expires);
  out += m.card.card_id;
  out += '|';
  out += m.card.player_name;
  out += '|';
  out += m.card.achieve_status;
  out += '|';
  out.append(reinterpret_cast<const char*>(&m.card.score_i1), sizeof m.card.score_i1);
  if (m.details) {
    for (uint32_t i = 0; i < m.details->GetCount(); ++i) {
      const CardDetail::CCardDetail* d = m.details->GetAt(i);
      out.append(reinterpret_cast<const char*>(&d->pcol1), sizeof(uint32_t) * 3);
      out.append(reinterpret_cast<const char*>(&d->score_ui1), sizeof(uint32_t) * 6);
    }
  }
  // Only the number of pending details is compared, not what they hold.
  out += "|p" + std::to_string(m.pendingDetails.size());
  out.append(reinterpret_cast<const char*>(m.cardData.GetBData()), m.cardData.GetBDataSize());
  out += '|';
  out += m.playRecord.play_time;
  out.append(reinterpret_cast<const char*>(m.playRecord.play_log), m.playRecord.play_log_size);
  // 9999 stands for an absent list, so that creating an empty list, whose count is 0, shows as a
  // change.
  out += "|r" + std::to_string(m.playRecords ? m.playRecords->GetCount() : 9999);
  for (int k = 0; k < kRankingLists; ++k) {
    // A ranking is compared by its count and the name in its first row; changes in later rows do
    // not show here.
    out += "|" + std::to_string(m.HasRanking(k) ? m.GetRankingCount(k) : 9999);
    if (const ScoreRank::CScoreRank* row = m.GetRankingRow(k, 0)) out += row->GetPlayerName();
  }
  return out;
}

// Taking the array by reference gives N its real size. The last byte itself must be zero: a text
// that ends earlier but leaves another value there fails too.
template <size_t N>
void CheckText(const char (&field)[N]) {
  Check(field[N - 1] == '\0');
}

void CheckModels(const GAMEBRIMO_CZOPManager& m) {
  CheckText(m.session.card_id);
  CheckText(m.session.session_id);
  CheckText(m.card.player_name);
  CheckText(m.card.achieve_status);
  Check(!m.details || m.details->GetCount() <= CardDetails::CCardDetails::kCapacity);
  Check(m.cardData.GetBDataSize() <= CardBData::CCardBData::kMaxBData);
  Check(m.playRecord.play_log_size <= PlayRecord::CPlayRecord::kMaxPlayLog);
  Check(!m.playRecords || m.playRecords->GetCount() <= PlayRecords::CPlayRecords::kCapacity);
  for (int k = 0; k < kRankingLists; ++k) Check(m.GetRankingCount(k) <= ZOP::kRankListCapacity);
}

GAMEBRIMO_CZOPManager& Manager() {
  // Built once and kept for the whole run, so each input meets the models that earlier inputs left
  // behind.
  static GAMEBRIMO_CZOPManager* manager = [] {
    auto* m = new GAMEBRIMO_CZOPManager;
    m->SetCardId("0123456789ABCDEF");
    m->pendingDetails.resize(3);
    return m;
  }();
  return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QBBRIMO_CBase& base = GetBrimoBase();
  const size_t kept = size < QBBRIMO_CBase::kDataSize ? size : QBBRIMO_CBase::kDataSize;
  // Clears what the last input left: after 100 bytes, an input of 10 is followed by zeros and not
  // by 90 old bytes.
  std::memset(base.cardData, 0, sizeof base.cardData);
  std::memset(base.rankingData, 0, sizeof base.rankingData);
  // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
  if (kept > 0) {
    std::memcpy(base.cardData, data, kept);
    std::memcpy(base.rankingData, data, kept);
  }

  GAMEBRIMO_CZOPManager& m = Manager();
  // All handlers read the same bytes and run in this order on one manager, so a later one starts
  // from what an earlier one took.
  const std::function<bool()> handlers[] = {
      [&] { return m.OnSession(); },         [&] { return m.OnCard(); },
      [&] { return m.OnCardDetail(); },      [&] { return m.OnCardDetailList(); },
      [&] { return m.OnCardData(); },        [&] { return m.OnPlayRecord(); },
      [&] { return m.OnPlayRecordList(); },  [&] { return m.OnCardDetailUpdate(); },
      [&] { return m.OnWinsRanking(0); },    [&] { return m.OnWinsRanking2(1); },
      [&] { return m.OnScoreRanking(0); },   [&] { return m.OnScoreRanking2(1); },
      [&] { return m.OnScoreUMRanking(0); }, [&] { return m.OnScoreUMRanking2(1); },
  };
  for (const auto& handle : handlers) {
    // Taken anew for each handler, so a change made by an earlier one is not blamed on this one.
    const std::string before = Models(m);
    if (!handle()) Check(Models(m) == before);
    CheckModels(m);
  }
  // A handler may use up the pending details; without the refill, later inputs would no longer
  // reach the code that needs them.
  if (m.pendingDetails.empty()) m.pendingDetails.resize(3);
  return 0;
}
