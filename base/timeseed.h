// Clock value for seeding random generators.
#pragma once

#include <cstdint>

// The monotonic millisecond clock, truncated to 32 bits, XOR 0x1924C873.
int32_t GetTimeSeed();
