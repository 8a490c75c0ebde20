// Prints the cost of the puzzle rules' evaluation: one PrepareEvaluation + MarkErasures
// over seeded boards, and the look-ahead two CPU sides would make each frame: 20 chain
// simulations each (a piece placed, then evaluate, erase and fall until nothing erases),
// as a share of a 1/60 s frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_args.h"
#include "game/rules/matching.h"
#include "game/rules/play_field.h"

namespace {

struct Board {
  FieldCell cells[kBoardRows][kBoardColumns];
};
constexpr double kFrameMs = 1000.0 / 60.0;

double MicrosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Takes the erased jewels and broken obstacles out of the field's cells, the rest falling
// onto the survivors, as the live board ends up after a Korvasel.
void ApplyErase(PlayField& field) {
  for (int c = 0; c < field.columns; ++c) {
    int to = 0;
    for (int r = 0; r < field.rows; ++r) {
      const FieldCell& w = field.work.workCells[r][c];
      if (w.occupied == 0 || w.erased != 0 || w.obstacleHit != 0) continue;
      field.cells[to][c] = FieldCell{};
      field.cells[to][c].occupied = 1;
      field.cells[to][c].cellState = kCellSettled;
      field.cells[to][c].colour = w.colour;
      field.cells[to][c].isObstacle = w.isObstacle;
      ++to;
    }
    for (int r = to; r < kBoardRows; ++r) field.cells[r][c] = FieldCell{};
  }
  UpdateColumnHeights(field);
}

// Evaluates and erases until nothing erases; the number of chain steps.
int RunChain(PlayField& field) {
  int steps = 0;
  for (;;) {
    PrepareEvaluation(field, EvalClear::All);
    if (!MarkErasures(field)) return steps;
    ApplyErase(field);
    ++steps;
  }
}

// A random board: columns of random height in 3 colours with a few obstacles, settled
// (its own erases carried out) so that it rests as a board in play would.
void RandomBoard(PlayField& field, std::mt19937& rng) {
  std::memset(field.cells, 0, sizeof field.cells);
  for (int c = 0; c < field.columns; ++c) {
    const int height = static_cast<int>(rng() % 10);
    for (int r = 0; r < height; ++r) {
      FieldCell& cell = field.cells[r][c];
      cell.occupied = 1;
      cell.cellState = kCellSettled;
      cell.isObstacle = rng() % 10 == 0 ? 1 : 0;
      cell.colour = static_cast<int32_t>(rng() % 3);
    }
  }
  UpdateColumnHeights(field);
  RunChain(field);
}

// One look-ahead: the piece at (column, orientation) dropped straight down, then its chain.
int SimulatePlacement(PlayField& field, const Board& board, int column, int orientation, const int32_t (&colours)[3]) {
  std::memcpy(field.cells, board.cells, sizeof field.cells);
  UpdateColumnHeights(field);
  static constexpr int kOffsets[4][2][2] = {{{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}, {{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}};
  int rows[3] = {9, 9 + kOffsets[orientation][0][0], 9 + kOffsets[orientation][1][0]};
  int columns[3] = {column, column + kOffsets[orientation][0][1], column + kOffsets[orientation][1][1]};
  for (int k = 0; k < 3; ++k) {
    if (columns[k] < 0 || columns[k] >= field.columns) return -1;
  }
  for (int k = 0; k < 3; ++k) {
    int below = 0;
    for (int j = 0; j < 3; ++j) below += j != k && columns[j] == columns[k] && rows[j] < rows[k] ? 1 : 0;
    const int row = field.columnHeights[columns[k]] + below;
    if (row >= field.rows) continue;
    FieldCell& cell = field.cells[row][columns[k]];
    cell.occupied = 1;
    cell.cellState = kCellSettled;
    cell.colour = colours[k];
  }
  return RunChain(field);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: rules_bench\n"
                          "The puzzle rules' board evaluation over seeded boards, and two CPU sides' chain\n"
                          "look-ahead as a share of a 1/60 s frame.\n")) {
    return *done;
  }
  auto field = std::make_unique<PlayField>();
  InitPlayFieldGeometry(*field, 0);
  std::mt19937 rng(20240601);

  // ----- one evaluation -----
  constexpr int kBoards = 2000;
  std::vector<Board> boards(kBoards);
  for (Board& b : boards) {
    RandomBoard(*field, rng);
    std::memcpy(b.cells, field->cells, sizeof b.cells);
  }
  std::vector<double> evalMicros;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const Board& b : boards) {
      std::memcpy(field->cells, b.cells, sizeof field->cells);
      PrepareEvaluation(*field, EvalClear::All);
      MarkErasures(*field);
    }
    evalMicros.push_back(MicrosSince(start) / kBoards);
  }
  std::sort(evalMicros.begin(), evalMicros.end());
  std::printf("PrepareEvaluation + MarkErasures: %.2f us per board (median of 20 rounds over %d boards, best %.2f)\n",
              evalMicros[evalMicros.size() / 2], kBoards, evalMicros.front());

  // ----- two CPU sides' look-ahead -----
  std::vector<double> frameMicros;
  int chained = 0, simulated = 0;
  for (int frame = 0; frame < 500; ++frame) {
    const Board& mine = boards[static_cast<size_t>(frame * 2) % kBoards];
    const Board& theirs = boards[static_cast<size_t>(frame * 2 + 1) % kBoards];
    const int32_t colours[3] = {static_cast<int32_t>(rng() % 3), static_cast<int32_t>(rng() % 3),
                                static_cast<int32_t>(rng() % 3)};
    const auto start = std::chrono::steady_clock::now();
    for (const Board* board : {&mine, &theirs}) {
      int done = 0;
      for (int column = 0; column < 6 && done < 20; ++column) {
        for (int orientation = 0; orientation < 4 && done < 20; ++orientation) {
          const int steps = SimulatePlacement(*field, *board, column, orientation, colours);
          if (steps < 0) continue;
          ++done;
          ++simulated;
          chained += steps > 0 ? 1 : 0;
        }
      }
    }
    frameMicros.push_back(MicrosSince(start));
  }
  std::sort(frameMicros.begin(), frameMicros.end());
  const double median = frameMicros[frameMicros.size() / 2];
  const double worst = frameMicros.back();
  std::printf("2 x 20 chain simulations: median %.1f us (%.2f%% of a %.2f ms frame), worst %.1f us (%.2f%%)\n", median,
              median / 10.0 / kFrameMs, kFrameMs, worst, worst / 10.0 / kFrameMs);
  std::printf("  %d placements simulated, %d of them erased at least once\n", simulated, chained);
  return 0;
}
