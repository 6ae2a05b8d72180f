// Artificial detail of the Tessel core: a table of pseudo-random unit
// vectors drawn anew for every pass, and the smooth gradient noise built on
// it.
#pragma once

#include <cstdint>

// Entries of the unit-vector table.
constexpr int32_t kUnitVectorCount = 4051;

// The per-thread linear congruential generator the table is drawn from:
// state x 214013 + 2531011 modulo 2^32, output (state >> 16) & 0x7FFF, state
// 1 in every new thread. Nothing reseeds it, so the first pass on a fresh
// thread always draws the same table.
int32_t NextTesselRandom();
// Back to the state of a new thread (for tests).
void ResetTesselRandom();

// Fills kUnitVectorCount entries of (x, y) Q14 unit vectors, 2 ints each,
// from the calling thread's generator.
void BuildUnitVectors(int32_t* table);

// The noise at a position in Q14 (16384 per cell), roughly -16384 .. 16384.
// sCurve has 2^l + 1 entries.
int32_t GradientNoise(int32_t x, int32_t y, const int32_t* unitVectors, const int32_t* sCurve, int32_t l);
