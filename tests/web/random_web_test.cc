// random_web_test.cc -- the web build's own generator draws, seed for seed,
// what the host's C library draws for the native build: a seed of the
// menu program's "-rs" must preempt at the same ticks in a page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "machine/sysdep.h"

namespace {

TEST(WebRandom, EverySeedDrawsTheHostSequence) {
    alignas(int32_t) static char state[128];
    int differing = 0;
    for (uint32_t seed = 0; seed <= 0xFFFF; seed++) {
        initstate(seed, state, sizeof state);
        bobbin::RandomInit(static_cast<uint16_t>(seed));
        // Past the first 31 draws the generator feeds on its own output.
        for (int draw = 0; draw < 40; draw++)
            if (std::rand() != bobbin::Random()) {
                differing++;
                break;
            }
    }
    EXPECT_EQ(differing, 0);
}

TEST(WebRandom, SeedingAgainStartsTheSequenceAgain) {
    bobbin::RandomInit(7);
    int first = bobbin::Random(), second = bobbin::Random();
    bobbin::RandomInit(8);
    bobbin::Random();
    bobbin::RandomInit(7);
    EXPECT_EQ(bobbin::Random(), first);
    EXPECT_EQ(bobbin::Random(), second);
}

} // namespace
