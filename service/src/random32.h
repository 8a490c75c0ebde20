// The service's own random numbers: Marsaglia's xorshift128, its x word seeded from
// the tick count on the first call. Used where the service needs a number that only
// has to differ between calls (multipart boundaries, transaction ids), never for
// anything secret.
//
// Thread use: any thread (the command, timer and download threads all draw from it).
// One lock guards the state, so each call advances the one sequence by exactly one
// step: the values drawn by all threads together are the sequence's values, each once.
#pragma once

#include <cstdint>

uint32_t Random32();

// Restarts the sequence from a given x word (the other three take their published
// seeds again), so tests can check it against the published values.
void SeedRandom32(uint32_t x);
