// The program's own pseudo-random generator: seven 32-bit linear congruential
// streams combined by rotation and XOR. A given seed gives the same sequence
// in every build; noise that must be reproducible relies on that.
#pragma once

#include <cstdint>

class Random {
public:
    explicit Random(int32_t seed) { Seed(seed); }
    // Seeded from the process-wide clock chain.
    Random() { SeedFromTime(); }

    void Seed(int32_t seed);
    // The first call in the process starts the chain from the clock; every
    // call steps it, so generators made in the same millisecond still differ.
    // Safe to call from several threads.
    void SeedFromTime();

    uint32_t Next();
    // Next() modulo n; 0 without advancing when n is 0.
    uint32_t NextBelow(uint32_t n);
    // a .. b - 1 when b > a, b + 1 .. a when b < a, a (without advancing) when equal.
    int32_t NextInRange(int32_t a, int32_t b);
    // From a up to b.
    double NextDouble(double a, double b);

private:
    uint32_t m_s[7];
};
