// The character and song lists, and the title's character parade.
//
// BuildTitleParade is a stand-in until the lists exist: it puts all 35 characters in
// id order, each in pose row 0, without drawing a random number (so it leaves the
// game's random sequence as it was).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// The order in which the title parade shows the characters, and the pose row (0..8) of each.
extern std::vector<int32_t> g_TitleParadeCharacters;
extern std::vector<int32_t> g_TitleParadePoses;

void BuildTitleParade();
