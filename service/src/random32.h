// The service's own random numbers: Marsaglia's xorshift128, its x word seeded from
// the tick count on the first call. Used where the service needs a number that only
// has to differ between calls (multipart boundaries, transaction ids), never for
// anything secret.
//
// Thread use: the state is shared by the whole process and deliberately not locked;
// a race only mixes the sequence further.
#pragma once

#include <cstdint>

uint32_t Random32();

// Restarts the sequence from a given x word (the other three take their published
// seeds again), so tests can check it against the published values.
void SeedRandom32(uint32_t x);
