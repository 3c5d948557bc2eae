// lock_calls.cc -- the kernel's side of every Acquire and Release: what the
// tools see and the explanation of a misuse, around the operations as
// lock.cc writes them, whichever lock.cc a build holds.
#include "threads/misuse.h"
#include "threads/observe.h"
#include "threads/race.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *file, int line) {
    InKernelCall call("Lock::Acquire", name, file, line);
    if (explainMisuse && holder == currentThread && holder != nullptr) {
        Misuse(file, line, "%s acquires lock \"%s\", which it holds already", Who(holder).c_str(),
               name);
        // A lock is not re-entrant: its holder would wait for itself for good.
        ASSERT(holder != currentThread);
    }
    {
        AwaitingMark mark({ObjectKind::Lock, this, name});
        WrittenAcquire(file, line);
    }
    currentThread->locksHeld++;
    RaceLockTaken(this);
    ObserveLock(EventKind::LockAcquired, name, this);
}

void Lock::Release(const char *file, int line) {
    InKernelCall call("Lock::Release", name, file, line);
    bool holds = holder == currentThread;
    if (explainMisuse && !holds)
        Misuse(file, line, "%s releases lock \"%s\", which it does not hold (held by %s)",
               Who(currentThread).c_str(), name, Who(holder).c_str());
    // Told before the release itself, whose end may switch to a waiter it
    // woke; a release refused (as written, it must be) ends the run there.
    if (holds) {
        currentThread->locksHeld--;
        RaceLockGiven(this);
        ObserveLock(EventKind::LockReleased, name, this);
    }
    WrittenRelease(file, line);
}

} // namespace bobbin
