#pragma once
#include <cstdint>

// The project's one pseudo-random source. The program was tuned against a
// 15-bit generator (0..32767), so every caller that wants "rand" uses this
// rather than std::rand, whose range differs between platforms.
namespace qv {

constexpr int kRand15Max = 32767;

// Next value in 0..32767.
int Rand15();

// Reseeds the sequence; tests call this to get a repeatable run.
void SeedRand15(uint32_t seed);

// Seeds from the monotonic clock; called once at start-up.
void SeedRand15FromClock();

}  // namespace qv
