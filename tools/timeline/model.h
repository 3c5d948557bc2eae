// model.h -- a run as lanes of states over simulated time, ready to draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/timeline/recorder.h"

namespace timeline {

// State is what a thread is doing over a span of ticks.
enum class State : uint8_t { Ready, Running, BlockedLock, BlockedCondition, BlockedSemaphore,
                             Asleep, Finished };

// StateName() is the short name the page and the trace file use for state.
const char *StateName(State state);

// Span is one state of one thread from tick `from` up to tick `to`; a
// thread may hold a state for no simulated time at all (from == to).
struct Span {
    int32_t from, to;
    State state;
    std::string detail; // what it waits on, or how it became ready
};

// Lane is one thread: its number (order of creation) and name, and its
// spans from its fork to the end of the run.
struct Lane {
    int32_t number;
    std::string name;
    std::vector<Span> spans;
};

// Mark is a simulation's trace line, at the tick and in the thread that
// printed it.
struct Mark {
    int32_t tick;
    int32_t thread;
    std::string text; // without its final newline
};

// Interrupt is a delivered interrupt: when it ran, what it was, when due.
struct Interrupt {
    int32_t tick;
    std::string type;
    int32_t due;
};

// Jump is an idle jump of the clock from `from` to `to`.
struct Jump {
    int32_t from, to;
};

// Timeline is the whole picture of a run that ended at tick `end`.
struct Timeline {
    std::vector<Lane> lanes; // by number
    std::vector<Mark> marks;
    std::vector<Interrupt> interrupts;
    std::vector<Jump> idle;
    int32_t end = 0;
};

// Build() turns the recorded events into lanes of spans.
Timeline Build(const Run &run);

} // namespace timeline
