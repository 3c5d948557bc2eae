// replay.h -- a schedule of the timer's deliveries, its text and its file.
//
// The kernel's timer is the only thing that takes the processor from a
// running thread, and only at a tick. Under the explorer the timer's
// interrupt comes exactly at the ticks a schedule names, and at each of
// them the running thread yields to the oldest ready one: a preemption.
// With no thread ready the idle machine goes on to the alarm clock's next
// wake-up by itself, preempting nobody. The program's own random draws come
// from the schedule's data seed. So a schedule is a data seed and a list of
// ticks, and the schedule with no tick at all exists for every program.
//
// A schedule of the any-order model (opted into by the tools' --any-order)
// may also say which ready thread a preemption hands the processor to, not
// only the oldest, and in the race-checking build it may preempt at one of
// the program's shared accesses between two ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/run_context.h"

namespace bobbin {

// Handoff is where, within its tick, a preemption of the any-order model
// falls and whom it hands the processor to: at the tick itself (access 0)
// or just before the program's access-th shared access after it; to
// thread number `thread`, or to the oldest ready one (-1).
struct Handoff {
    int32_t access = 0;
    int32_t thread = -1;

    bool operator==(const Handoff &other) const {
        return access == other.access && thread == other.thread;
    }
};

// Schedule is one run's choices.
struct Schedule {
    int seed = 0;                     // the data seed, 0 to 65535
    std::vector<int32_t> preemptions; // ticks of a preempting delivery, ascending
    bool anyOrder = false;            // a schedule of the any-order model
    std::vector<Handoff> handoffs;    // any-order: one for each preemption

    Schedule() = default;
    Schedule(int seed, std::vector<int32_t> preemptions)
        : seed(seed), preemptions(std::move(preemptions)) {}

    bool operator==(const Schedule &other) const {
        return seed == other.seed && preemptions == other.preemptions &&
               anyOrder == other.anyOrder && handoffs == other.handoffs;
    }
    // HandoffOf() is preemption i's handoff: the oldest ready thread's, at
    // the tick, in the plain model.
    Handoff HandoffOf(size_t i) const { return i < handoffs.size() ? handoffs[i] : Handoff(); }
    // Add() appends one preemption.
    void Add(int32_t tick, Handoff handoff) {
        preemptions.push_back(tick);
        if (anyOrder)
            handoffs.push_back(handoff);
    }
    // DropLast() takes the last preemption off.
    void DropLast() {
        preemptions.pop_back();
        if (anyOrder)
            handoffs.pop_back();
    }
};

// PackedPreemption() is preemption i of an any-order schedule as one
// number, for the explorer's pipes; UnpackPreemption() reads it back.
int64_t PackedPreemption(const Schedule &schedule, size_t i);
int64_t PackedPreemption(int32_t tick, Handoff handoff);
void UnpackPreemption(int64_t packed, Schedule *schedule);

// ScheduleString() is the short form printed on the terminal and accepted
// by --schedule: "seed 3: 570 880", or "seed 3: none". An any-order one
// starts "any-order", and each preemption may name the thread it hands
// to and the shared access it falls at: "any-order seed 3: 570>4 880.2>1".
std::string ScheduleString(const Schedule &schedule);

// ParseSchedule() reads the short form; false, with *error, when it is not.
bool ParseSchedule(const std::string &text, Schedule *schedule, std::string *error);

// ScheduleFile is what a schedule file holds: the program, the options it
// ran with, the schedule.
struct ScheduleFile {
    std::string program;            // a menu choice "1" to "4", or a program's name
    std::vector<std::string> flags; // "-d FLAGS" words, for what a replay prints
    Schedule schedule;
};

// ScheduleFileText() is a schedule file's whole text.
std::string ScheduleFileText(const ScheduleFile &file);

// ParseScheduleFile() reads a schedule file's text; false, with *error
// naming the line, when it is not one.
bool ParseScheduleFile(const std::string &text, ScheduleFile *file, std::string *error);

// MaxScheduleFileBytes bounds what ReadScheduleFile reads: a schedule file
// is a few lines, and anything much longer is not one.
constexpr size_t MaxScheduleFileBytes = 1 << 20;

// ReadScheduleFile() reads and parses the schedule file at path: a regular
// file, or a pipe (as "<(cat FILE)" gives), read to its end. False, with
// *error the whole complaint: "cannot read the schedule file PATH: ...",
// "PATH: a directory, not a schedule file", "PATH: a device, ...", "PATH:
// a pipe with nothing written to it", or "PATH: line N: ..." for one that
// is not a schedule file; outside the race-checking build, also one that
// preempts at a shared access. It never reads more than MaxScheduleFileBytes,
// never waits on a FIFO with no writer, and waits on a pipe's writer a
// couple of seconds at most.
bool ReadScheduleFile(const std::string &path, ScheduleFile *file, std::string *error);

// ScheduleArgument is what a program's command line says of a schedule.
enum class ScheduleArgument { Absent, Taken, Wrong };

// TakeScheduleArgument() reads "--schedule FILE" off the command-line words
// of the program named program (args without the program's own name). With
// none, Absent. With one, Taken: *file is the file read, and *rest the
// words the kernel is started with, the file's options first. Wrong, with
// *error, for a --schedule without a file, a file that cannot be read or
// was made for another program, or a -d or -rs beside it: the file alone
// says what the run prints and when the timer comes.
ScheduleArgument TakeScheduleArgument(const std::vector<std::string> &args,
                                      const std::string &program, ScheduleFile *file,
                                      std::vector<std::string> *rest, std::string *error);

// ScheduleCursor follows one run through a schedule: asked at each tick in
// turn, it says whether the timer's interrupt comes then, true exactly at
// the schedule's ticks. A tick the run never reached (a run that went idle
// past it) is passed by. The schedule must outlive the cursor.
class ScheduleCursor {
  public:
    explicit ScheduleCursor(const Schedule &schedule)
        : schedule(&schedule), ticks(&schedule.preemptions) {}
    // Asked at every tick of a run: inline, for the drivers that ask it.
    bool ComesAt(int32_t tick) {
        while (next < ticks->size() && (*ticks)[next] < tick)
            next++; // a tick the run never reached
        if (next < ticks->size() && (*ticks)[next] == tick) {
            next++;
            return true;
        }
        return false;
    }
    // HandoffAt() is ComesAt for the any-order model, asked at each tick
    // (access 0) and at each shared access after it (1, 2, ...): the
    // thread to hand to (-1: the oldest ready), or -2 for no preemption.
    int32_t HandoffAt(int32_t tick, int32_t access);
    bool AnyOrder() const { return schedule->anyOrder; }

  private:
    const Schedule *schedule;
    const std::vector<int32_t> *ticks;
    size_t next = 0;
};

// NoHandoff is HandoffAt's answer where the schedule does not preempt.
constexpr int32_t NoHandoff = -2;

// PreemptAtAccess() gives the processor away at a shared access of the
// program's code, as a tick's preemption would, first handing it to
// `thread` (-1: the oldest ready). Only with interrupts on, outside the
// kernel.
void PreemptAtAccess(int32_t thread);

// DrivenBy() is the timer driver that asks cursor, for a run's options or
// its context: the program's own "--schedule FILE" run and the explorer's
// replays drive the timer with one.
TimerDriver DrivenBy(ScheduleCursor *cursor);

// AccessPointsOf() is the access point (RunContext::accessPoint) that
// preempts where cursor's any-order schedule falls at a shared access.
AccessPoint AccessPointsOf(ScheduleCursor *cursor);

} // namespace bobbin
