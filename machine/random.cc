// random.cc -- the program's one random sequence: the host C library's
// own generator, seeded and drawn as srand and rand would.
#include <cstdlib>
#include <cstring>

#include "machine/sysdep.h"

namespace bobbin {

namespace {

// The C library's default generator keeps 128 bytes of state; a buffer of
// that size given to initstate draws exactly the sequence srand's does.
constexpr size_t StateBytes = 128;

// Seeding walks the generator some three hundred steps, which costs more
// than a short run of the machine: each seed's state is kept once made and
// copied back when it is seeded again. The copy holds the generator's
// position as well: initstate and setstate write it into the first word.
struct SeededState {
    bool made = false;
    uint16_t seed = 0;
    alignas(int32_t) char bytes[StateBytes];
};
constexpr size_t KeptSeeds = 64;
SeededState kept[KeptSeeds];

// The generator draws from one of two buffers: setstate records the
// position of the buffer it leaves, so a state is only ever copied into
// the one not in use.
alignas(int32_t) char buffers[2][StateBytes];
int inUse = -1;

} // namespace

void RandomInit(uint16_t seed) {
    int next = inUse == 0 ? 1 : 0;
    char *state = buffers[next];
    SeededState &slot = kept[seed % KeptSeeds];
    if (!slot.made || slot.seed != seed) {
        initstate(seed, state, StateBytes);
        std::memcpy(slot.bytes, state, StateBytes);
        slot.made = true;
        slot.seed = seed;
    } else {
        std::memcpy(state, slot.bytes, StateBytes);
        setstate(state);
    }
    inUse = next;
}

int Random() { return std::rand(); }

} // namespace bobbin
