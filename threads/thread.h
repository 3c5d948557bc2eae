// thread.h -- kernel threads: the thread control block and its life cycle.
//
// A thread is created JUST_CREATED, forked onto the ready list with a stack
// of its own whose first frame leads into ThreadRoot, dispatched by
// Scheduler::Run, and leaves the processor by Yield, Sleep or Finish. The
// processor changes hands only inside Scheduler::Run, with interrupts off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/run_context.h"
#include "threads/observe.h"
#include "threads/registry.h"
#include "threads/utility.h"

namespace bobbin {

enum ThreadStatus { JUST_CREATED = 0, RUNNING = 1, READY = 2, BLOCKED = 3 };

// KernelCall is the outermost kernel operation a thread is inside, on which
// object, called from which line: for the tools that tell a run's story
// (where the timer preempted a thread, where a thread waits). call is null
// while the thread runs its own code.
struct KernelCall {
    const char *call = nullptr;   // "Lock::Acquire"
    const char *object = nullptr; // the object's debug name, or null
    const char *file = nullptr;
    int line = 0;
};

// Awaiting is what a thread inside a lock's Acquire, a condition's Wait or
// the alarm clock waits for. The kernel sets it around those operations
// whatever they are built on (a semaphore, or the ready list and Sleep), so
// that the tools and a halt's report can say where a blocked thread waits.
struct Awaiting {
    ObjectKind kind = ObjectKind::None; // Lock, Condition or Alarm; None outside them
    const void *object = nullptr;
    const char *name = nullptr; // the object's debug name
    int32_t wakeTime = 0;       // for the alarm: the tick to be woken at
};

class Semaphore;

// ThreadStackWords: a forked thread's stack, in 32-bit words (16 KiB).
constexpr size_t ThreadStackWords = 4096;
// StackGuardWord: kept in the lowest word of every private stack; the stack
// grows down, so an overflow reaches it first.
constexpr uint32_t StackGuardWord = 0xDEADBEEF;

class Thread {
  public:
    // Thread() keeps threadName (not a copy); the text must outlive the thread.
    explicit Thread(const char *threadName);
    // ~Thread() frees the stack; the running thread is never deleted.
    ~Thread();

    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Control blocks given back are kept for the next threads: a search
    // makes and deletes several in every run.
    static void *operator new(size_t bytes);
    static void operator delete(void *block, size_t bytes);

    // Fork() gives the thread a stack and puts it on the ready list; it will
    // run func(arg) when the scheduler first chooses it.
    void Fork(VoidFunctionPtr func, intptr_t arg, const char *file = __builtin_FILE(),
              int line = __builtin_LINE());
    // Yield() gives the processor to the next ready thread, if any, and
    // returns when this thread is chosen again. Only for currentThread.
    void Yield(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // Sleep() blocks currentThread until a waker hands it to ReadyToRun;
    // interrupts must already be off, and are still off on return.
    // file and line are the caller's, for the explanation of a misuse.
    void Sleep(const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
        SleepIn(nullptr, file, line);
    }
    // SleepIn() is Sleep for a semaphore's P, which names the semaphore to
    // the observer when the thread awaits nothing else.
    void SleepIn(Semaphore *semaphore, const char *file, int line);
    // Finish() ends currentThread; the next thread that resumes inside
    // Scheduler::Run deletes it.
    // file and line are the caller's, for the explanation of a misuse.
    [[noreturn]] void Finish(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // CheckOverflow() asserts that the guard word of the stack is intact.
    void CheckOverflow();

    void setStatus(ThreadStatus st) { status = st; }
    ThreadStatus getStatus() { return status; }
    const char *getName() { return name; }
    // hasFinished() tells whether the thread has called Finish: it only
    // waits to be deleted.
    bool hasFinished() { return finished; }
    // EndedByExit() counts the running thread as finished: it ended the
    // program by exit(0), which a contained run takes as a halt.
    void EndedByExit();
    // setLabel() gives the thread a label of its own for the tools that
    // show a run ("student 3"), kept by pointer like the name; the kernel's
    // traces print the name only. getLabel() is null until then.
    void setLabel(const char *text) { label = text; }
    const char *getLabel() { return label; }
    // getInside() is the kernel operation the thread is in (see KernelCall).
    const KernelCall &getInside() { return inside; }
    // getAwaiting() is what the thread waits for inside a lock, a condition
    // or the alarm clock (see Awaiting).
    const Awaiting &getAwaiting() { return awaiting; }
    // awaits() tells whether the thread is blocked inside an operation of object.
    bool awaits(const void *object) {
        return status == BLOCKED && awaiting.kind != ObjectKind::None && awaiting.object == object;
    }
    // getEntry() and getEntryArg() are what Fork was given to run, for the
    // tools that tell apart threads of one name; null and 0 before Fork.
    VoidFunctionPtr getEntry() { return entry; }
    intptr_t getEntryArg() { return entryArg; }

    // nextLive() is the next older thread not yet deleted, or null.
    Thread *nextLive() { return registry.next; }
    // getNumber() is the thread's order of creation: "main" is 0.
    int32_t getNumber() { return number; }
    // Print() writes "name, " onto standard output.
    void Print();

    // stackBase() is the lowest word of the private stack; null for "main".
    uint32_t *stackBase() { return stack; }
    // AdoptStack() makes area, which the thread is already running on, its
    // own stack: a host that runs the machine in its own process runs
    // "main" on an area of its own, which deleting the thread gives back.
    void AdoptStack(uint32_t *area) { stack = area; }

  private:
    // StackAllocate() takes the stack area and builds the first frame, which
    // leads to entry(arg).
    void StackAllocate(intptr_t arg);

    // The switch reads and writes this first member and nothing else.
    uint32_t *stackTop;
    uint32_t *stack;
    ThreadStatus status;
    const char *name;
    int32_t number;
    bool finished = false;
    int32_t locksHeld = 0; // kept by Lock, so that Finish need not look at every lock
    // Kept by the interrupt controller: the thread is inside a tick (which
    // it may have left to yield), and a tick that came due meanwhile is owed.
    bool inTick = false;
    bool tickOwed = false;
    KernelCall inside; // set by InKernelCall
    Awaiting awaiting; // set by AwaitingMark
    const char *label = nullptr;
    VoidFunctionPtr entry = nullptr; // as Fork was given them
    intptr_t entryArg = 0;
    Enlisted<Thread> registry; // in liveThreads

    friend void DeleteEveryThread();
    friend class InKernelCall;
    friend class AwaitingMark;
    friend class Lock;
    friend class Interrupt;
};

// DeleteEveryThread() deletes every thread not yet deleted, wherever it
// stands, and has the next thread numbered 0, as in a fresh process. Only
// between two runs of the machine, with no thread on the processor.
void DeleteEveryThread();

// ThreadPrint() prints the Thread that arg points to, for List::Mapcar.
void ThreadPrint(intptr_t arg);

// currentThread holds the processor; threadToBeDestroyed is the one finished
// thread still waiting to be deleted.
extern Thread *currentThread;
extern Thread *threadToBeDestroyed;
// liveThreads heads the registry of every thread not yet deleted, newest
// first, for the debugger.
extern Thread *liveThreads;

// InKernelCall marks, for as long as it lives, the running thread as inside
// a kernel operation, while the run context's trackKernelCalls is set (a
// tool that tells a run's story sets it; without it, this costs one test); the outermost one
// counts, so an Acquire stays an Acquire through the P inside it.
class InKernelCall {
  public:
    InKernelCall(const char *call, const char *object, const char *file, int line) {
        if (__builtin_expect(runContext.trackKernelCalls, 0) && currentThread != nullptr &&
            currentThread->inside.call == nullptr) {
            thread = currentThread;
            thread->inside = KernelCall{call, object, file, line};
        }
    }
    ~InKernelCall() {
        if (__builtin_expect(thread != nullptr, 0))
            thread->inside.call = nullptr;
    }
    InKernelCall(const InKernelCall &) = delete;
    InKernelCall &operator=(const InKernelCall &) = delete;

  private:
    Thread *thread = nullptr; // set when this is the outermost call
};

// AwaitingMark marks, for as long as it lives, the running thread as
// awaiting what it is given, and then puts back what it awaited before: a
// Wait that takes its lock again awaits the lock, then the condition.
class AwaitingMark {
  public:
    explicit AwaitingMark(const Awaiting &now) : thread(currentThread), before(thread->awaiting) {
        thread->awaiting = now;
    }
    ~AwaitingMark() { thread->awaiting = before; }
    AwaitingMark(const AwaitingMark &) = delete;
    AwaitingMark &operator=(const AwaitingMark &) = delete;

  private:
    Thread *thread;
    Awaiting before;
};

} // namespace bobbin
