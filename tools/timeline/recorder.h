// recorder.h -- the observer of bobbin-timeline: keeps every event of a run,
// and what the kernel's own data says about it at that moment: who is who,
// who holds which lock, how much the run has printed, who is left at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "threads/observe.h"

namespace timeline {

// What a record is: a kernel event, or a change of a lock's holder, which
// the recorder sees in the kernel's data at the event that follows it.
enum class RecordKind : uint8_t { Event, LockTaken, LockReleased };

// Record is one step of the run with its texts copied, so that it outlives
// the call (and the thread or object it names).
struct Record {
    RecordKind what = RecordKind::Event;
    bobbin::EventKind kind = bobbin::EventKind::Tick;
    int32_t tick = 0;
    int32_t thread = -1;  // as the event says; the holder for a lock's change
    int32_t running = -1; // the thread on the processor at the step
    bobbin::ObjectKind objectKind = bobbin::ObjectKind::None;
    int32_t object = -1; // the object's number in Run::objects, or -1
    int32_t value = 0;
    int32_t due = 0;
    int32_t holder = -1; // blocked on a lock: who held it then
    std::string text;    // a trace line, where a preempted thread was, or a waker's call
    int64_t printed = 0; // bytes of standard output written before the step
};

// ThreadInfo is who a thread is, by its number.
struct ThreadInfo {
    std::string name;
    std::string label; // the display label its program gave it, or ""
    std::string entry; // the function it was forked to run, or "" (see NameEntries)
    const void *entryCode = nullptr;
    intptr_t argument = 0;
    bool forked = false;
};

// ObjectInfo is a semaphore, lock or condition a thread blocked on or a
// lock held: its kind and the name a reader should see.
struct ObjectInfo {
    bobbin::ObjectKind kind;
    std::string name;  // its debug name
    std::string label; // its display label, or ""
};

// Left is a thread that had not finished when the machine halted.
struct Left {
    int32_t thread;
    std::string where;   // as the kernel says it: "asleep on the alarm clock until tick 900"
    int32_t holder = -1; // waiting for a lock: who holds it
};

// Run is what the recorder saw.
struct Run {
    std::vector<Record> records;
    std::vector<ThreadInfo> threads;
    std::vector<ObjectInfo> objects;
    std::string out;     // the run's standard output, as it ended
    bool halted = false; // the machine halted (not an assertion, not a budget)
    std::vector<Left> left;
    int32_t asleep = 0;        // of them, asleep on the alarm clock
    bool timerPending = false; // a timer device was running at the halt
    // The recording reached its cap (LimitRecords) and kept nothing after:
    // the tick of the first step left out.
    bool cut = false;
    int32_t cutAt = 0;
};

// Observe() is the observer to install for a run; the recorder keeps what it
// sees in Recorded(), until Forget(). It reads the kernel's data (never
// changing it) and where the run's standard output stands.
void Observe(const bobbin::Event &event);
Run &Recorded();
void Forget();

// LimitRecords() caps how many records a run keeps, from the next run on:
// past it the recorder keeps nothing more and marks the run cut. A run
// whose steps never end would otherwise take all the memory there is.
void LimitRecords(size_t most);

// NameEntries() names each thread's entry function from its address, once
// the run is over: reading the program's symbol table takes more stack than
// a kernel thread has, and the observer runs on the thread's own.
void NameEntries(Run &run);

} // namespace timeline
