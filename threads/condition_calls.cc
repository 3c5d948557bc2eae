// condition_calls.cc -- the kernel's side of every Wait, Signal and
// Broadcast, around the operations as condition.cc writes them.
#include "threads/misuse.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

// MisusedWithoutLock() explains and refuses a wait, signal or broadcast by
// a thread that does not hold the condition's lock, whatever condition.cc
// does: a Wait that went on would give up a lock it does not hold.
static void MisusedWithoutLock(const char *file, int line, const char *what, Condition *condition,
                               Lock *conditionLock) {
    if (conditionLock->isOwner(currentThread))
        return;
    if (explainMisuse)
        Misuse(file, line, "%s %s condition \"%s\" without holding its lock \"%s\" (held by %s)",
               Who(currentThread).c_str(), what, condition->getName(), conditionLock->getName(),
               Who(conditionLock->getHolder()).c_str());
    // Only the holder of the lock may wait, signal or broadcast.
    ASSERT(conditionLock->isOwner(currentThread));
}

void Condition::Wait(Lock *conditionLock, const char *file, int line) {
    InKernelCall call("Condition::Wait", name, file, line);
    MisusedWithoutLock(file, line, "waits on", this, conditionLock);
    AwaitingMark mark({ObjectKind::Condition, this, name});
    WrittenWait(conditionLock, file, line);
}

void Condition::Signal(Lock *conditionLock, const char *file, int line) {
    InKernelCall call("Condition::Signal", name, file, line);
    MisusedWithoutLock(file, line, "signals", this, conditionLock);
    WrittenSignal(conditionLock, file, line);
}

void Condition::Broadcast(Lock *conditionLock, const char *file, int line) {
    InKernelCall call("Condition::Broadcast", name, file, line);
    MisusedWithoutLock(file, line, "broadcasts on", this, conditionLock);
    WrittenBroadcast(conditionLock, file, line);
}

} // namespace bobbin
