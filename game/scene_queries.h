// Questions about the scene on show that the phase dispatch, the credit captions and
// the cabinet's attract sound ask.
//
// IsJoinInAllowed is a stand-in until the select screens and the play state machine
// exist: it answers false, so no second player joins. Tests that drive a join-in
// answer it themselves through SetJoinInAllowedStandIn.
// Main thread only.
#pragma once

// True while the game shows its attract: phase 7 with the attract demo (game mode 7),
// phase 6 (the ranking screen), or phase 5 with the title (g_TitleState 3).
bool IsAttractShowing();
// True when a second player may join.
bool IsJoinInAllowed();

// Replaces the stand-in's answer (null: false again).
void SetJoinInAllowedStandIn(bool (*answer)());
