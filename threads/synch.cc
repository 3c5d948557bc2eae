// synch.cc -- semaphores, and the making, keeping and putting back of every
// synchronization object (the operations of locks and conditions are in
// lock.cc, condition.cc and the kernel's calls around them).
#include "threads/synch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/interrpt.h"
#include "threads/firststate.h"
#include "threads/observe.h"
#include "threads/race.h"
#include "threads/recycle.h"
#include "threads/schedule.h"
#include "threads/system.h"

namespace bobbin {

namespace {

// The programs' own objects, built before the first run: the only ones that
// outlive every run without a module to build them anew. Few, and gathered
// once, so a run's end walks these instead of every registry. Never
// destroyed: the destructors of the programs' static objects, run as the
// process ends, look here.
// Each with the program whose data holds it (null: unknown).
template <class T> struct Owned {
    T *object;
    const char *program;
};
std::vector<Owned<Semaphore>> &programSemaphores = *new std::vector<Owned<Semaphore>>;
std::vector<Owned<Lock>> &programLocks = *new std::vector<Owned<Lock>>;
std::vector<Owned<Condition>> &programConditions = *new std::vector<Owned<Condition>>;

// The kept objects a run of the running program may have changed, picked
// again when another program runs or the kept objects change.
struct Picked {
    bool valid = false;
    const char *program = nullptr;
    std::vector<Semaphore *> semaphores;
    std::vector<Lock *> locks;
    std::vector<Condition *> conditions;
};
Picked &picked = *new Picked;

template <class T>
typename std::vector<Owned<T>>::iterator Find(std::vector<Owned<T>> &kept, T *object) {
    return std::find_if(kept.begin(), kept.end(),
                        [object](const Owned<T> &owned) { return owned.object == object; });
}

template <class T> void Keep(std::vector<Owned<T>> &kept, T *object, const char *program) {
    if (Find(kept, object) == kept.end()) {
        kept.push_back({object, program});
        picked.valid = false;
    }
}

template <class T>
void Pick(const std::vector<Owned<T>> &kept, const char *program, std::vector<T *> &into) {
    into.clear();
    for (const Owned<T> &owned : kept)
        if (program == nullptr || owned.program == nullptr ||
            std::strcmp(owned.program, program) == 0)
            into.push_back(owned.object);
}

// The serial of the last object enlisted when the programs' objects were
// gathered: one enlisted after it was never kept.
uint64_t keptThrough = 0;

// Drop() is a destructor's: a program may delete an object of its own.
// Most objects die in the run that made them, and skip the search.
template <class T> void Drop(std::vector<Owned<T>> &kept, T *object, uint64_t serial) {
    if (kept.empty() || serial > keptThrough)
        return;
    auto found = Find(kept, object);
    if (found != kept.end()) {
        kept.erase(found);
        picked.valid = false;
    }
}

} // namespace

// Kept by the linker even in a program that never makes a condition, say:
// the debugger's extension reads all three.
[[gnu::used]] Semaphore *liveSemaphores = nullptr;
[[gnu::used]] Lock *liveLocks = nullptr;
[[gnu::used]] Condition *liveConditions = nullptr;

Semaphore::Semaphore(const char *debugName, int16_t initialValue)
    : name(debugName), value(initialValue), firstValue(initialValue), queue(MakeRecycled<List>()) {
    Enlist(liveSemaphores, this, &Semaphore::registry);
}

Semaphore::~Semaphore() {
    Drop(programSemaphores, this, registry.serial);
    Unlist(liveSemaphores, this, &Semaphore::registry);
    Recycle(queue);
}

void *Semaphore::operator new(size_t bytes) { return TakeBlockOf<Semaphore>(bytes); }

void Semaphore::operator delete(void *block, size_t bytes) { GiveBlockOf<Semaphore>(block, bytes); }

void Semaphore::P(const char *file, int line) {
    InKernelCall call("Semaphore::P", name, file, line);
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    while (value == 0) {
        queue->Append(currentThread);
        currentThread->SleepIn(this, file, line);
    }
    value--;
    RaceAcquired(this);
    interruptObj->SetLevel(oldLevel);
}

void Semaphore::V(const char *file, int line) {
    InKernelCall call("Semaphore::V", name, file, line);
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    RaceReleased(this);
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    value++;
    interruptObj->SetLevel(oldLevel);
}

Lock::Lock(const char *lockName)
    : name(lockName), holder(nullptr), mutex(MakeRecycled<Semaphore>(lockName, 1)),
      waiters(MakeRecycled<List>()) {
    // A thread blocked in the mutex's P is blocked in this lock's Acquire.
    mutex->Tag({ObjectKind::Lock, this});
    Enlist(liveLocks, this, &Lock::registry);
}

Lock::~Lock() {
    Drop(programLocks, this, registry.serial);
    Unlist(liveLocks, this, &Lock::registry);
    Recycle(mutex);
    Recycle(waiters);
}

void *Lock::operator new(size_t bytes) { return TakeBlockOf<Lock>(bytes); }

void Lock::operator delete(void *block, size_t bytes) { GiveBlockOf<Lock>(block, bytes); }

Condition::Condition(const char *conditionName) : name(conditionName), queue(MakeRecycled<List>()) {
    Enlist(liveConditions, this, &Condition::registry);
}

Condition::~Condition() {
    Drop(programConditions, this, registry.serial);
    Unlist(liveConditions, this, &Condition::registry);
    Recycle(queue);
}

void *Condition::operator new(size_t bytes) { return TakeBlockOf<Condition>(bytes); }

void Condition::operator delete(void *block, size_t bytes) { GiveBlockOf<Condition>(block, bytes); }

Lock *LockHeldBy(Thread *thread) {
    for (Lock *lock = liveLocks; lock != nullptr; lock = lock->registry.next)
        if (lock->holder == thread)
            return lock;
    return nullptr;
}

Lock *LockAwaitedBy(Thread *thread) {
    const Awaiting &awaiting = thread->getAwaiting();
    if (thread->getStatus() != BLOCKED || awaiting.kind != ObjectKind::Lock)
        return nullptr;
    return static_cast<Lock *>(const_cast<void *>(awaiting.object));
}

// DeleteSince() deletes every object of head's registry made after mark.
// One built during the run in a program's own data (a static of a
// function) is not the heap's to free: it is destroyed and its bytes put
// back as static initialisation left them, unbuilt, so that the next run
// builds it again and the destructor the process runs at exit finds
// nothing to free.
template <class T> void DeleteSince(T *&head, uint64_t mark, Enlisted<T> T::*link) {
    while (head != nullptr && (head->*link).serial > mark) {
        T *object = head;
        if (InFirstState(object)) {
            object->~T(); // unlists it
            PutBackFirstState(object, sizeof(T));
        } else {
            delete object; // its destructor unlists it
        }
    }
}

void DeleteSynchronizationSince(uint64_t mark) {
    // Locks first: each deletes its own semaphore.
    DeleteSince(liveLocks, mark, &Lock::registry);
    DeleteSince(liveConditions, mark, &Condition::registry);
    DeleteSince(liveSemaphores, mark, &Semaphore::registry);
}

void KeepProgramObjects(bool (*isProgramObject)(const void *object, const char **program)) {
    keptThrough = enlistedSoFar;
    const char *program = nullptr;
    for (Lock *lock = liveLocks; lock != nullptr; lock = lock->registry.next)
        if (isProgramObject(lock, &program)) {
            Keep(programLocks, lock, program);
            Keep(programSemaphores, lock->mutex, program);
        }
    for (Semaphore *semaphore = liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->registry.next)
        if (isProgramObject(semaphore, &program))
            Keep(programSemaphores, semaphore, program);
    for (Condition *condition = liveConditions; condition != nullptr;
         condition = condition->registry.next)
        if (isProgramObject(condition, &program))
            Keep(programConditions, condition, program);
}

void ResetSynchronization() {
    const char *program = RunningProgramName();
    if (!picked.valid || picked.program != program) {
        Pick(programSemaphores, program, picked.semaphores);
        Pick(programLocks, program, picked.locks);
        Pick(programConditions, program, picked.conditions);
        picked.valid = true;
        picked.program = program;
    }
    for (Semaphore *semaphore : picked.semaphores) {
        while (semaphore->queue->Remove() != nullptr) {
        }
        semaphore->value = semaphore->firstValue;
    }
    for (Lock *lock : picked.locks) {
        lock->holder = nullptr;
        while (lock->waiters->Remove() != nullptr) {
        }
    }
    for (Condition *condition : picked.conditions)
        while (condition->queue->Remove() != nullptr) {
        }
}

void VisitRegistryLinks(void (*visit)(void *link, size_t bytes)) {
    for (Semaphore *semaphore = liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->registry.next)
        visit(&semaphore->registry, sizeof semaphore->registry);
    for (Lock *lock = liveLocks; lock != nullptr; lock = lock->registry.next)
        visit(&lock->registry, sizeof lock->registry);
    for (Condition *condition = liveConditions; condition != nullptr;
         condition = condition->registry.next)
        visit(&condition->registry, sizeof condition->registry);
}

} // namespace bobbin
