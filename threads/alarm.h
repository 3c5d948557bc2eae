// alarm.h -- the alarm clock: sleep until a given simulated time.
#pragma once

#include <cstdint>

#include "threads/list.h"

namespace bobbin {

class Semaphore;

// Alarm keeps its sleepers sorted by wake-up time. Only the timer's
// interrupt wakes them, so without a timer a sleeper never wakes.
//
// GoToSleepUntil and WakeUpSleepers are written in threads/alarm.cc, or in
// a file of the same shape that a build puts in its place
// (bobbin_locks_build in CMakeLists.txt); the rest is the kernel's
// (threads/alarm_calls.cc).
class Alarm {
  public:
    Alarm();
    // ~Alarm() frees the list, not the sleepers' semaphores.
    ~Alarm();

    Alarm(const Alarm &) = delete;
    Alarm &operator=(const Alarm &) = delete;

    // GoToSleepUntil() blocks the calling thread until the first timer
    // interrupt at or after the absolute tick count time.
    void GoToSleepUntil(int32_t time, const char *file = __builtin_FILE(),
                        int line = __builtin_LINE());
    // WakeUpSleepers() makes every sleeper whose time has come ready, in
    // order of wake-up time. Called only inside the timer's interrupt.
    void WakeUpSleepers();
    // HasSleepers() tells whether any thread sleeps on the alarm clock.
    bool HasSleepers() { return !sleepers->IsEmpty(); }
    // NextWakeUp() is the earliest wake-up time of a sleeper; only while
    // there are sleepers.
    int32_t NextWakeUp();

  private:
    // GoToSleepUntil as alarm.cc writes it (the build renames it to this),
    // called by the kernel's own GoToSleepUntil.
    void WrittenGoToSleepUntil(int32_t time, const char *file, int line);

    // Made empty by the constructor: one item per sleeper (a semaphore of
    // its own, say, or the thread), keyed by its wake-up time and kept
    // sorted by it, earliest first.
    List *sleepers;
};

// alarm is the one alarm clock, built before the program's entry runs.
extern Alarm *alarm;

} // namespace bobbin
