// The play field record's helpers; see play_field.h.
#include "game/rules/play_field.h"

#include <algorithm>
#include <cmath>

#include "netclient/player_data_block.h"

int32_t UsedRows(const PlayField& field) { return std::clamp(field.rows, 0, kBoardRows); }

int32_t UsedColumns(const PlayField& field) { return std::clamp(field.columns, 0, kBoardColumns); }

PointF CellCentre(const PlayField& field, int32_t row, int32_t column) {
  return {field.boardBox.left + field.cellSize * (static_cast<float>(column) + 0.5f),
          field.boardBox.bottom - field.cellSize * (static_cast<float>(row) + 0.5f)};
}

void InitPlayFieldGeometry(PlayField& field, int32_t side) {
  field.side = side;
  field.rows = kFieldRows;
  field.columns = kFieldColumns;
  field.cellSize = kFieldCellSize;
  field.opponentSide = 1 - side;
  field.boardBox = side == 0 ? FieldBox{231.0f, 204.0f, 516.0f, 686.0f} : FieldBox{761.0f, 204.0f, 1046.0f, 686.0f};
  // Each queue box is 0.9 times as wide as the one above it, centred under it, 14
  // pixels (on a whole pixel) below it, and square.
  FieldBox box{562.0f, 205.0f, 612.0f, 255.0f};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      const float width = (box.right - box.left) * 0.9f;
      const float centre = (box.left + box.right) * 0.5f;
      const float top = std::trunc(box.bottom + 14.0f);
      box = {centre - width * 0.5f, top, centre + width * 0.5f, top + width};
    }
    field.previewBoxes[i] = side == 0 ? box : FieldBox{1280.0f - box.right, box.top, 1280.0f - box.left, box.bottom};
  }
}

PlayerDataBlock* SideDataBlock(const PlayField& field) {
  if (field.side < 0 || field.side > 1) return nullptr;
  return &g_PlayerDataBlocks[field.side];
}
