// thread.cc -- kernel threads: forking, yielding, sleeping, finishing.
#include "threads/thread.h"

#include <cinttypes>
#include <cstdio>

#include "machine/interrpt.h"
#include "threads/contain.h"
#include "threads/misuse.h"
#include "threads/observe.h"
#include "threads/race.h"
#include "threads/recycle.h"
#include "threads/schedule.h"
#include "threads/stackarea.h"
#include "threads/stackwatch.h"
#include "threads/switch.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

Thread *currentThread = nullptr;
Thread *threadToBeDestroyed = nullptr;
[[gnu::used]] Thread *liveThreads = nullptr; // read by the debugger's extension

// How many threads have been built: the next one's number.
static int32_t threadsCreated = 0;

// ThreadFinish() is where a forked thread goes when its function returns.
static void ThreadFinish() { currentThread->Finish(); }

// ThreadBody() is a forked thread's function, called as a root that a
// contained run can stop an escaping exception at.
static void ThreadBody(intptr_t arg) { CallContained(currentThread->getEntry(), arg); }

// InterruptEnable() is a new thread's first step: it starts with interrupts
// off, as every thread leaves Scheduler::Run.
static void InterruptEnable() {
    // A new thread's very first code: the switch into it is complete.
    SwitchFinished(nullptr);
    InKernelCall call("ThreadRoot", nullptr, nullptr, 0);
    interruptObj->Enable();
}

void DeleteEveryThread() {
    currentThread = nullptr;
    threadToBeDestroyed = nullptr;
    DeleteEnlistedSince(liveThreads, 0, &Thread::registry);
    threadsCreated = 0;
}

void ThreadPrint(intptr_t arg) { reinterpret_cast<Thread *>(arg)->Print(); }

Thread::Thread(const char *threadName)
    : stackTop(nullptr), stack(nullptr), status(JUST_CREATED), name(threadName),
      number(threadsCreated++) {
    // SWITCH knows nothing of this class but that its first word is stackTop.
    static_assert(offsetof(Thread, stackTop) == 0);
    Enlist(liveThreads, this, &Thread::registry);
    ObserveThread(EventKind::ThreadCreated, this);
}

Thread::~Thread() {
    DEBUG('t', "Deleting thread \"%s\"\n", name);
    // A thread cannot free the stack it is running on.
    ASSERT(this != currentThread);
    Unlist(liveThreads, this, &Thread::registry);
    if (stack != nullptr)
        FreeStackArea(stack);
}

void *Thread::operator new(size_t bytes) { return TakeBlockOf<Thread>(bytes); }

void Thread::operator delete(void *block, size_t bytes) { GiveBlockOf<Thread>(block, bytes); }

void Thread::Fork(VoidFunctionPtr func, intptr_t arg, const char *file, int line) {
    InKernelCall call("Thread::Fork", name, file, line);
    DEBUG('t', "Forking thread \"%s\" with func = 0x%" PRIxPTR ", arg = %" PRIdPTR "\n", name,
          reinterpret_cast<uintptr_t>(func), arg);
    entry = func;
    entryArg = arg;
    StackAllocate(arg);
    RaceForked(this);
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    scheduler->ReadyToRun(this);
    interruptObj->SetLevel(oldLevel);
}

void Thread::CheckOverflow() {
    // The lowest word of the stack still holds the guard: no overflow yet.
    if (stack != nullptr)
        ASSERT(stack[0] == StackGuardWord);
}

void Thread::Finish(const char *file, int line) {
    interruptObj->SetLevel(IntOff);
    // Only the running thread can finish itself.
    ASSERT(this == currentThread);
    if (explainMisuse && locksHeld > 0) {
        if (Lock *held = LockHeldBy(this)) {
            Misuse(file, line, "%s finishes holding lock \"%s\", which nobody can take again",
                   Who(this).c_str(), held->getName());
            // A program's thread gives back its locks before it ends.
            ASSERT(held == nullptr);
        }
    }
    DEBUG('t', "Finishing thread \"%s\"\n", name);
    ObserveThread(EventKind::ThreadFinished, this);
    finished = true;
    threadToBeDestroyed = currentThread;
    Sleep();
    // Nothing switches back to a finished thread.
    ASSERT(FALSE);
    __builtin_unreachable();
}

void Thread::Yield(const char *file, int line) {
    InKernelCall call("Thread::Yield", nullptr, file, line);
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    // Only the running thread can give the processor away.
    ASSERT(this == currentThread);
    DEBUG('t', "Yielding thread \"%s\"\n", name);
    // Taking the next thread before queueing this one means a thread never
    // yields to itself, and two ready threads alternate.
    Thread *nextThread = scheduler->FindNextToRun();
    if (nextThread != nullptr) {
        scheduler->ReadyToRun(this);
        scheduler->Run(nextThread);
    }
    interruptObj->SetLevel(oldLevel);
}

void Thread::SleepIn(Semaphore *semaphore, const char *file, int line) {
    // Only the running thread can put itself to sleep...
    ASSERT(this == currentThread);
    if (explainMisuse && interruptObj->getLevel() != IntOff)
        Misuse(file, line,
               "%s sleeps with interrupts on: a wake-up may come between its test and its "
               "sleep and be lost (turn them off before the test)",
               Who(this).c_str());
    // ...and only with interrupts off, so that no wake-up is lost.
    ASSERT(interruptObj->getLevel() == IntOff);
    // A finishing thread sleeps for good, on nothing.
    if (BOBBIN_OBSERVED && !finished)
        NoteBlocked(this, semaphore);
    DEBUG('t', "Sleeping thread \"%s\"\n", name);
    status = BLOCKED;
    Thread *nextThread;
    while ((nextThread = scheduler->FindNextToRun()) == nullptr)
        interruptObj->Idle();
    scheduler->Run(nextThread);
}

void Thread::StackAllocate(intptr_t arg) {
    stack = AllocateStackArea(name);
    RootStack root;
    root.InitArg = arg;
    root.Initial = ThreadBody; // which calls entry
    root.WhenDone = ThreadFinish;
    root.StartUp = InterruptEnable;
    stackTop = BuildFirstFrame(stack, ThreadStackWords, root);
    stack[0] = StackGuardWord;
}

void Thread::EndedByExit() {
    // Only the running thread ends the program.
    ASSERT(this == currentThread);
    ObserveThread(EventKind::ThreadFinished, this);
    finished = true;
}

void Thread::Print() { std::printf("%s, ", name); }

} // namespace bobbin
