// Prints what one CPU decision costs, beside the goal of 1 ms for the worst case (the
// whole analysis runs inside the frame that takes a new piece):
//   - over seeded CPU-against-CPU matches played through the rules frame by frame: each
//     analysis (AnalyseCpuBoard) and each choice (SelectCpuTarget + PlanCpuMoves) the
//     sides made, timed again on a copy of the field as it stood (count, median, max);
//   - on a near-full board where every placement erases and sets off a chain.
// The timing runs on copies with the generator saved and put back, so the matches play
// as they would untimed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_args.h"
#include "engine/random.h"
#include "game/rules/cpu_opponent.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "tests/support/rules_fixture.h"

namespace {

constexpr double kGoalMicros = 1000.0;

double MicrosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, std::vector<double> micros) {
  if (micros.empty()) {
    std::printf("%-40s no decisions\n", what);
    return;
  }
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2], worst = micros.back();
  // The 99th percentile beside the maximum: on a shared machine the maximum is often a
  // preemption, not the work.
  const double p99 = micros[micros.size() * 99 / 100];
  std::printf("%-40s %6zu decisions, median %7.1f us, 99%% %7.1f us, max %7.1f us (%.0f%% of the %.0f us goal)\n", what,
              micros.size(), median, p99, worst, 100.0 * worst / kGoalMicros, kGoalMicros);
}

// Times an operation on a copy of the field, leaving the game and its generator as they were.
template <class Op>
double TimeOnCopy(const PlayField& field, PlayField& scratch, Op op) {
  std::memcpy(static_cast<void*>(&scratch), &field, sizeof scratch);
  const MtState saved = g_GameRng;
  const auto start = std::chrono::steady_clock::now();
  op(scratch);
  const double micros = MicrosSince(start);
  g_GameRng = saved;
  return micros;
}

struct MatchFigures {
  std::vector<double> analyses, choices;
  int frames = 0;
};

void PlayMatch(uint32_t seed, int32_t left, int32_t right, PlayField& scratch, MatchFigures& figures) {
  rules::ResetRules(seed);
  const int32_t levels[2] = {left, right};
  for (int f = 0; f < 2; ++f) {
    g_PlayFields[f].isCpu = 1;
    ClearCpuState(g_PlayFields[f]);
    SetCpuLevel(g_PlayFields[f], levels[f]);
  }
  rules::RulesDriver drive(rules::BeatSource{120.0});
  for (int frame = 0; frame < 30000 && g_PlayState == kPlayStatePlay; ++frame) {
    int32_t before[2];
    for (int f = 0; f < 2; ++f) before[f] = g_PlayFields[f].triplet.tripletState;
    drive.Step();
    ++figures.frames;
    for (int f = 0; f < 2; ++f) {
      const PlayField& field = g_PlayFields[f];
      const int32_t now = field.triplet.tripletState;
      if (before[f] == kTripletWaitDrop && now == kTripletSpawnWait) {
        figures.analyses.push_back(
            TimeOnCopy(field, scratch, [](PlayField& copy) { AnalyseCpuBoard(copy, copy.cpu.colours); }));
      } else if (before[f] == kTripletSpawnWait && now == kTripletControl) {
        figures.choices.push_back(TimeOnCopy(field, scratch, [](PlayField& copy) {
          copy.cpu.controlState = kCpuBeforePlan;
          SelectCpuTarget(copy);
          PlanCpuMoves(copy);
        }));
      }
    }
  }
}

// Eight rows in four colours, no two neighbours alike, so nothing rests matched; a
// piece of one colour erases itself wherever it lands, and the fall it leaves chains on.
void NearFullBoard(PlayField& field) {
  std::memset(field.cells, 0, sizeof field.cells);
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < field.columns; ++c) {
      FieldCell& cell = field.cells[r][c];
      cell.occupied = 1;
      cell.cellState = kCellSettled;
      cell.colour = (r + 2 * c) % 4;
      if (c > 0 && field.cells[r][c - 1].colour == cell.colour) cell.colour = (cell.colour + 1) % 4;
      if (r > 0 && field.cells[r - 1][c].colour == cell.colour) cell.colour = (cell.colour + 2) % 4;
    }
  }
  UpdateColumnHeights(field);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto done = bench::ReadArgs(argc, argv,
                                        "usage: cpu_bench\n"
                                        "One CPU decision (the board analysis; the target and its plan) over seeded\n"
                                        "CPU-against-CPU matches and on a near-full board, against the 1 ms goal.\n")) {
    return *done;
  }
  auto scratch = std::make_unique<PlayField>();
  MatchFigures figures;
  const int32_t pairs[][2] = {{8, 13}, {12, 15}, {0, 5}, {10, 14}};
  uint32_t seed = 101;
  for (const auto& pair : pairs) PlayMatch(seed++, pair[0], pair[1], *scratch, figures);
  std::printf("CPU against CPU: %zu matches, %d frames of play\n", std::size(pairs), figures.frames);
  Report("  AnalyseCpuBoard", figures.analyses);
  Report("  SelectCpuTarget + PlanCpuMoves", figures.choices);

  rules::ResetRules(7);
  PlayField& field = g_PlayFields[0];
  field.isCpu = 1;
  SetCpuLevel(field, 13);
  NearFullBoard(field);
  const int32_t colours[3] = {1, 1, 1};
  std::vector<double> nearFull;
  for (int i = 0; i < 2000; ++i) {
    nearFull.push_back(TimeOnCopy(field, *scratch, [&](PlayField& copy) { AnalyseCpuBoard(copy, colours); }));
  }
  AnalyseCpuBoard(field, colours);
  int chaining = 0, valid = 0;
  int64_t deepest = 0;
  for (const auto& column : field.cpu.placements) {
    for (const CpuPlacement& p : column) {
      valid += p.valid;
      chaining += p.valid != 0 && p.chainValue > 0 ? 1 : 0;
      deepest = std::max(deepest, p.chainValue);
    }
  }
  std::printf("near-full board (48 jewels): %d of %d placements erase, the best chain worth %lld\n", chaining, valid,
              static_cast<long long>(deepest));
  Report("  AnalyseCpuBoard", nearFull);
  return 0;
}
