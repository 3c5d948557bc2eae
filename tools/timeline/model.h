// model.h -- a run as lanes of states over simulated time, with what each
// thread printed and held, the run's steps in order and how it ended, ready
// to draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/timeline/recorder.h"

namespace timeline {

// State is what a thread is doing over a span of ticks.
enum class State : uint8_t {
    Ready,
    Running,
    BlockedLock,
    BlockedCondition,
    BlockedSemaphore,
    Asleep,
    Finished
};

// StateName() is the short name the page and the trace file use for state.
const char *StateName(State state);

// Span is one state of one thread from tick `from` up to tick `to`; a
// thread may hold a state for no simulated time at all (from == to).
struct Span {
    int32_t from, to;
    State state;
    std::string detail;  // what it waits on, or how it became ready
    int32_t holder = -1; // blocked on a lock: the thread that held it
};

// Lane is one thread: its number (order of creation), its name as the
// kernel's traces print it, and who it is for a reader: its label, or,
// where threads share a name, what it runs ("CallFuncs(3)").
struct Lane {
    int32_t number;
    std::string name;
    std::string who;   // "#3 student 2", "#3 forked thread: CallFuncs(3)", "#3 bob"
    std::string entry; // "CallFuncs(3)", or "" before a fork
    std::vector<Span> spans;
};

// Mark is a simulation's trace line, at the tick, thread and step that
// printed it.
struct Mark {
    int32_t tick;
    int32_t thread;
    int32_t step;
    std::string text; // without its final newline
};

// Printed is what the program wrote to standard output in one go, at the
// tick and step and by the thread on the processor; thread -1 is the
// machine itself, between threads or as it halts.
struct Printed {
    int32_t tick;
    int32_t thread;
    int32_t step;
    std::string text;
};

// Hold is a lock held by a thread from one tick to another; open when it
// was still held at the end.
struct Hold {
    int32_t thread;
    std::string lock;
    int32_t from, to;
    int32_t fromStep, toStep;
    bool open;
};

// Link joins two threads at a tick: one waits for the lock the other holds
// ("waits"), or one wakes the other ("signal" from a condition, "wake" from
// a semaphore or a lock given back).
struct Link {
    int32_t tick;
    int32_t step;
    int32_t from, to;
    std::string kind;
    std::string object;
};

// Step is one kernel step of the run, in order: a dispatch, a block, a
// wake, a lock taken or given back, a line traced or text printed, an
// interrupt, a preemption, the halt.
struct Step {
    int32_t tick;
    int32_t thread;   // the thread it is about, or -1 for the machine
    std::string kind; // "dispatch", "block", "wake", "signal", "lock", ...
    std::string text;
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

// Preemption is a tick at which the timer took the processor from a thread.
struct Preemption {
    int32_t tick;
    int32_t thread;
    std::string where; // "inside Lock::Acquire ("fork 2") at programs/x.cc:30", or ""
};

// RaceMark is one of the two accesses of the data race that ended the
// run (the race-checking build's), drawn on its thread's lane at its tick.
struct RaceMark {
    int32_t tick;
    int32_t thread;
    bool write;
    bool found; // the later access, which found the race
    std::string variable;
    std::string where; // "programs/x.cc:12"
    std::string locks; // "\"a\", \"b\"", or ""
};

// Ending is why the run ended, in words: how (the halt and what was
// pending, an assertion, a failure a schedule's run was judged to have),
// the threads left and where, and what the machine printed as it halted.
struct Ending {
    int32_t tick = 0;
    std::string how;
    std::vector<std::string> left; // "#3 student 2: asleep on the alarm clock until tick 900"
    std::string failure;           // "", or "assertion", "deadlock", "end check", ...
    std::string message;           // what failed, as the kernel or the checker said it
    std::string printed;           // the machine's own closing lines
};

// Timeline is the whole picture of a run that ended at tick `end`.
struct Timeline {
    std::vector<Lane> lanes; // by number
    std::vector<Mark> marks;
    std::vector<Printed> printed;
    std::vector<Hold> holds;
    std::vector<Link> links;
    std::vector<Step> steps;
    std::vector<Interrupt> interrupts;
    std::vector<Jump> idle;
    std::vector<Preemption> preemptions;
    std::vector<RaceMark> races; // none, or both accesses of the race
    Ending ending;
    int32_t end = 0;
};

// Build() turns the recorded run into the picture; err is what the run
// wrote to standard error (an assertion's message, when one stopped it).
Timeline Build(const Run &run, const std::string &err);

} // namespace timeline
