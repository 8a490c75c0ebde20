// The stage background's services that other screens call. For now: the clear of the
// balance gauge block (in the play-state block). Main thread only.
#pragma once

// Sets the whole balance gauge block to zero.
void ClearBalanceGauge();
