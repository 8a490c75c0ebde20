// What the play scene keeps of each field beside the field's record: the character
// above it with the three Korvasel sparkles, the effects pool of its thrown attacks and
// its round-end show. One per PlayField slot, among the screen blocks of the play-state
// block (play_state.h), so every clear of the block clears them with the fields; a
// field cleared on its own (the join-in's) clears its scene record too.
//
// The rules never see these records: what they have for them comes through
// rule_events.h. Main thread only.
#pragma once

#include "game/character_anim.h"
#include "game/effects_pool.h"
#include "game/rules/play_field.h"
#include "game/round_end_show.h"

struct FieldScene {
  CharacterBlock character;
  KorvaselSparkle sparkles[3];
  EffectsPool effects;
  RoundEndBlock roundEnd;
};

extern FieldScene (&g_FieldScenes)[kPlayFieldSlots];

// The scene record of a field of g_PlayFields (by its slot, not its side number).
FieldScene& SceneOf(PlayField& field);
const FieldScene& SceneOf(const PlayField& field);

// Sets the hooks through which the rules report to the play scene and the lesson
// (play_scene_rules.cpp); the play scene's set-up of each stage or round does it.
void HookPlaySceneToRules();
