// The round end: the win of the field whose opponent topped out, the per-frame
// judgement that waits for the round-end show (field 0's two-second mark) and a button
// or five seconds and then decides what follows (the next stage, the next versus round,
// the battle result, the end of the attract demo), the booking of a finished stage into
// the side's record, and the return to the song step of the select.
//
// The judgement runs in the frame update (play states 7 and 8). Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

// The opponent of a field that topped out wins the round.
void WinRound(PlayField& winner);
// The round-end judgement, every frame of play states 7 and 8, per played field.
void UpdateRoundEnd(PlayField& field);
// Writes stage k (0..9; other stages are not booked) of the field's run into its side's record.
void BookStageResult(PlayField& field, int32_t stage);
// The sum of stageScore[0 .. count − 1] of a record (count at most 10).
struct SidePlayRecord;
int64_t SumStageScores(const SidePlayRecord& record, int32_t count);
// The score of the current stage: the field's score less the stages already booked in
// its side's record (in the versus mode the whole score).
int64_t StageScore(const PlayField& field);

// Leaves the play scene for the song step of the select (title state 6, phase 5).
void ReturnToSongStep(int32_t side, uint8_t withRoulette, uint8_t keepCharacters);
