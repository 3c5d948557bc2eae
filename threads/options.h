// options.h -- the command line: "-d FLAGS" and "-rs SEED".
#pragma once

#include <cstdint>

namespace bobbin {

// Options is what the command line asks for.
struct Options {
    const char *debugArgs; // the trace flags: "" if none, "+" for a last "-d"
    bool randomYield;      // "-rs" was given: random preemption on
    uint16_t seed;         // the seed of the last "-rs"
    bool seedMissing;      // "-rs" was the last word, with no seed after it
};

// ReadOptions() reads the words after the program's name, left to right:
// "-d" takes the next word as its flags, whatever it is, "-rs" the next
// word as a seed read the way atoi reads it; other words are skipped one
// at a time, and case matters. It stops at a "-rs" with no word after it.
// debugArgs points into argv or at a constant string.
Options ReadOptions(int argc, char **argv);

} // namespace bobbin
