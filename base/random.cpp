#include "base/random.h"

#include <atomic>
#include <bit>

#include "base/timeseed.h"

namespace {

// Fixed for all time: changing any of these changes every seeded sequence.
// Masks and addends are the leading words of pi's hexadecimal fraction (the
// addends made odd). Streams 1, 2, 4 and 6 step as s * m + a with m = 1 mod 4;
// streams 0, 3 and 5 step as a - s * m with m = 3 mod 4; with odd addends
// every stream has the full period of 2^32. The effective multipliers (m, or
// -m for the subtractive streams) are seven different well-tested LCG
// multipliers.
constexpr uint32_t kMask[7] = {0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u,
                               0xA4093822u, 0x299F31D0u, 0x082EFA98u};
constexpr uint32_t kMultiplier[7] = {0x53A9B4FBu, 0x0019660Du, 0x015A4E35u, 0xFE3717EBu,
                                     0x2C9277B5u, 0xA2A7749Bu, 0x6C078965u};
constexpr uint32_t kAddend[7] = {0xEC4E6C89u, 0x452821E7u, 0x38D01377u, 0xBE5466CFu,
                                 0x34E90C6Du, 0xC0AC29B7u, 0xC97C50DDu};

constexpr bool IsSubtractive(int i) { return i == 0 || i == 3 || i == 5; }
constexpr uint32_t Effective(int i) { return IsSubtractive(i) ? 0u - kMultiplier[i] : kMultiplier[i]; }

constexpr bool ConstantsValid() {
    for (int i = 0; i < 7; ++i) {
        if ((kAddend[i] & 1u) == 0 || (kMultiplier[i] & 3u) != (IsSubtractive(i) ? 3u : 1u)) return false;
        for (int j = 0; j < i; ++j)
            if (kMask[i] == kMask[j] || Effective(i) == Effective(j) || kAddend[i] == kAddend[j])
                return false;
    }
    return true;
}
static_assert(ConstantsValid(), "every stream needs its own full-period constants");

// Bit 32 marks that the chain has started; the low 32 bits are its value.
std::atomic<uint64_t> g_timeChain{0};
constexpr uint64_t kChainStarted = uint64_t{1} << 32;

uint32_t StepChain(uint32_t v) { return std::rotr(v, static_cast<int>((v & 7u) + 6u)) * 0x27A89351u + 0x3914AB3Fu; }

}  // namespace

void Random::Seed(int32_t seed) {
    for (int i = 0; i < 7; ++i) m_s[i] = static_cast<uint32_t>(seed) ^ kMask[i];
}

void Random::SeedFromTime() {
    uint64_t old = g_timeChain.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        const uint32_t v = (old & kChainStarted) ? static_cast<uint32_t>(old)
                                                 : static_cast<uint32_t>(GetTimeSeed());
        next = StepChain(v);
    } while (!g_timeChain.compare_exchange_weak(old, kChainStarted | next, std::memory_order_relaxed));
    Seed(static_cast<int32_t>(next));
}

uint32_t Random::Next() {
    uint32_t* s = m_s;
    s[0] = kAddend[0] - s[0] * kMultiplier[0];
    s[1] = s[1] * kMultiplier[1] + kAddend[1];
    s[2] = s[2] * kMultiplier[2] + kAddend[2];
    s[3] = kAddend[3] - s[3] * kMultiplier[3];
    s[4] = s[4] * kMultiplier[4] + kAddend[4];
    s[5] = kAddend[5] - s[5] * kMultiplier[5];
    s[6] = s[6] * kMultiplier[6] + kAddend[6];
    return std::rotr(s[6], 2) ^ std::rotr(s[5], 23) ^ std::rotr(s[4], 12) ^ std::rotr(s[3], 1) ^
           std::rotr(s[2], 22) ^ std::rotr(s[1], 11) ^ s[0];
}

uint32_t Random::NextBelow(uint32_t n) { return n ? Next() % n : 0; }

int32_t Random::NextInRange(int32_t a, int32_t b) {
    // Spans and offsets are unsigned so that the full 32-bit range works.
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    if (b > a) return static_cast<int32_t>(ua + Next() % (ub - ua));
    if (b < a) return static_cast<int32_t>(ua - Next() % (ua - ub));
    return a;
}

double Random::NextDouble(double a, double b) {
    return static_cast<double>(Next() & 0x7FFFFFFFu) * 0x1p-31 * (b - a) + a;
}
