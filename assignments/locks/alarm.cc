// alarm.cc -- your alarm clock: GoToSleepUntil and WakeUpSleepers.
//
// The contract (threads/alarm.h):
//   GoToSleepUntil(time) blocks the calling thread until the first timer
//     interrupt at or after the absolute tick count time (stats->totalTicks
//     is the clock).
//   WakeUpSleepers() is called inside the timer's interrupt, with
//     interrupts off: it makes every sleeper whose time has come
//     (time <= stats->totalTicks) ready, earliest first, and leaves the
//     others asleep. It must not block.
//
// What the constructor has made for you:
//   List *sleepers   an empty list. Keep one item per sleeper in it, keyed
//                    by its wake-up time and sorted by it:
//                      sleepers->SortedInsert(item, time);
//                      item = sleepers->SortedRemove(&time);
//                    HasSleepers() and NextWakeUp(), the kernel's, read it.
//   The item may be a Semaphore of the sleeper's own (new Semaphore("alarm",
//   0): the sleeper P()s it, the waker V()s it, the sleeper deletes it), or
//   the thread itself (with interrupts off, Sleep and scheduler->ReadyToRun).
//
// Define these two functions and nothing else.
#include "threads/alarm.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Alarm::GoToSleepUntil(int32_t, const char *, int) {
    // To write.
}

void Alarm::WakeUpSleepers() {
    // To write.
}

} // namespace bobbin
