// The stage background's services that other screens call: the clear of the balance
// gauge block (in the play-state block) and the beat pulse that makes front-end items
// throb on the beat. Main thread only.
#pragma once

// Sets the whole balance gauge block to zero.
void ClearBalanceGauge();

// value × (1 − √(d / 480)), d the beat tick's distance from the nearest beat: the full
// value on the beat, 0 half a beat away.
float BeatPulse(float value);
