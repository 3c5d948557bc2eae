// random_web.cc -- the program's one random sequence on WebAssembly, drawn
// as the native build draws it: the module's C library has a generator of
// its own, and a seed must give the same run in a page as on the host. The
// native build's generator, with the 128 bytes of state it is given, is an
// additive one of 31 words with taps 31 and 3 (x^31 + x^3 + 1), its words
// first filled by a multiplicative step (16807 modulo 2^31 - 1) and then
// stepped 310 times before the first draw.
#include <cstdint>

#include "machine/sysdep.h"

namespace bobbin {

namespace {

constexpr int Degree = 31, Separation = 3, Warmup = 10 * Degree;

uint32_t words[Degree];
int front = Separation, rear = 0; // the taps, as indices into words

int32_t Step() {
    words[front] += words[rear];
    int32_t value = static_cast<int32_t>(words[front] >> 1);
    front = front + 1 == Degree ? 0 : front + 1;
    rear = rear + 1 == Degree ? 0 : rear + 1;
    return value;
}

} // namespace

void RandomInit(uint16_t seed) {
    int32_t word = seed == 0 ? 1 : seed;
    words[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < Degree; i++) {
        // 16807 * word modulo 2^31 - 1 without overflow (Schrage's way).
        int32_t high = word / 127773, low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0)
            word += 2147483647;
        words[i] = static_cast<uint32_t>(word);
    }
    front = Separation;
    rear = 0;
    for (int i = 0; i < Warmup; i++)
        Step();
}

int Random() { return Step(); }

} // namespace bobbin
