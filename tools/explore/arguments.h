// arguments.h -- what the explorer and the sweep read from their command
// lines the same way: numbers within limits, seconds, the number of
// workers, and the refusal of a command line they cannot take.
#pragma once

#include <string>

namespace explore {

// CommandLine is a tool's name and usage, for its refusals.
struct CommandLine {
    const char *tool;  // "bobbin-explore"
    const char *usage; // printed after the complaint

    // Refuse() prints "tool: complaint" and the usage on standard error
    // and ends the tool with status 2.
    [[noreturn]] void Refuse(const std::string &complaint) const;

    // Number() is word as a whole decimal number in [low, high], or else a
    // refusal: not a WHAT: "word".
    long Number(const char *word, long low, long high, const char *what) const;

    // Seconds() is word as a positive number of seconds, up to 1e9, or else
    // a refusal.
    double Seconds(const char *word) const;
};

// ProcessorCount() is how many workers a tool runs when not told: one per
// processor online, at least one.
int ProcessorCount();

} // namespace explore
