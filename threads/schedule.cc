// schedule.cc -- the ready list and the dispatcher.
#include "threads/schedule.h"

#include <cstdio>
#include <vector>

#include "machine/interrpt.h"
#include "threads/observe.h"
#include "threads/recycle.h"
#include "threads/stackwatch.h"
#include "threads/switch.h"
#include "threads/system.h"

namespace bobbin {

Scheduler::Scheduler() : readyList(MakeRecycled<List>()) {}

Scheduler::~Scheduler() { Recycle(readyList); }

void Scheduler::ReadyToRun(Thread *thread) {
    // The ready list is shared with interrupt handlers: only with
    // interrupts off may it change.
    ASSERT(interruptObj->getLevel() == IntOff);
    DEBUG('t', "Putting thread %s on ready list.\n", thread->getName());
    ObserveReady(thread);
    thread->setStatus(READY);
    readyList->Append(thread);
}

Thread *Scheduler::FindNextToRun() { return static_cast<Thread *>(readyList->Remove()); }

bool Scheduler::MoveToFront(int32_t number) {
    ASSERT(interruptObj->getLevel() == IntOff); // the ready list changes
    std::vector<Thread *> others;
    Thread *chosen = nullptr;
    for (void *item; (item = readyList->Remove()) != nullptr;) {
        Thread *thread = static_cast<Thread *>(item);
        if (chosen == nullptr && thread->getNumber() == number)
            chosen = thread;
        else
            others.push_back(thread);
    }
    if (chosen != nullptr)
        readyList->Append(chosen);
    for (Thread *thread : others)
        readyList->Append(thread);
    return chosen != nullptr;
}

// DestroyFinished() deletes the thread that finished last. It is kept out of
// Run: inlined there, its work would widen Run's frame, which every
// suspended thread keeps on its stack.
[[gnu::noinline]] static void DestroyFinished() {
    delete threadToBeDestroyed;
    threadToBeDestroyed = nullptr;
}

void Scheduler::Run(Thread *nextThread) {
    // The processor changes hands only with interrupts off.
    ASSERT(interruptObj->getLevel() == IntOff);
    Thread *oldThread = currentThread;
    oldThread->CheckOverflow();
    currentThread = nextThread;
    currentThread->setStatus(RUNNING);
    ObserveThread(EventKind::ThreadDispatched, nextThread);
    DEBUG('t', "Switching from thread \"%s\" to thread \"%s\"\n", oldThread->getName(),
          nextThread->getName());

    // A finishing thread's own frames are never needed again.
    void *fakeStack = nullptr;
    SwitchStarting(oldThread, nextThread, oldThread == threadToBeDestroyed ? nullptr : &fakeStack);
    SWITCH(oldThread, nextThread);
    SwitchFinished(fakeStack);

    // Back on oldThread's stack, switched to by a later Run.
    DEBUG('t', "Now in thread \"%s\"\n", currentThread->getName());
    if (threadToBeDestroyed != nullptr)
        DestroyFinished();
}

void Scheduler::Print() {
    std::printf("Ready list contents:\n");
    readyList->Mapcar(ThreadPrint);
}

} // namespace bobbin
