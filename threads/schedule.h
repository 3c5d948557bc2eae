// schedule.h -- the first-in first-out scheduler of ready threads.
#pragma once

#include "threads/list.h"
#include "threads/thread.h"

namespace bobbin {

// Scheduler keeps the ready list, oldest first, with no priorities. Its
// operations must be called with interrupts off; ReadyToRun and Run assert
// it.
class Scheduler {
  public:
    Scheduler();
    // ~Scheduler() deletes the ready list, not the threads on it.
    ~Scheduler();

    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // ReadyToRun() marks thread READY and puts it at the tail.
    void ReadyToRun(Thread *thread);
    // FindNextToRun() takes the front thread off; null when none is ready.
    Thread *FindNextToRun();
    // Run() switches the processor to nextThread and returns when the
    // calling thread is switched back to; then it deletes a finished thread.
    void Run(Thread *nextThread);
    // ForEachReady() calls visit on every ready thread, oldest first.
    template <class Visit> void ForEachReady(Visit visit) {
        readyList->ForEach([&](void *item) { visit(static_cast<Thread *>(item)); });
    }
    // OldestReady() is the thread at the front, or null when none is ready.
    Thread *OldestReady() {
        int32_t key;
        bool tied;
        return static_cast<Thread *>(readyList->SortedPeek(&key, &tied));
    }
    // MoveToFront() makes the ready thread numbered `number` the next to
    // run, the others keeping their order: the any-order model's handoff.
    // False when no ready thread has that number.
    bool MoveToFront(int32_t number);
    // Print() lists the ready threads, oldest first.
    void Print();

  private:
    List *readyList;
};

} // namespace bobbin
