// contexts.cc -- switches between bare stacks, with no kernel around them:
// the kernel's SWITCH, the minimal switch, and glibc's swapcontext.
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "threads/stackarea.h"
#include "threads/switch.h"
#include "threads/thread.h"

#if defined(__x86_64__)
extern "C" {
void MinimalSwitch(void **saveTo, void *const *loadFrom);
void MinimalRoot();
// switch_variants_x86_64.S
void SwitchNoControl(bobbin::Thread *oldThread, bobbin::Thread *newThread);
void SwitchReadsOnly(bobbin::Thread *oldThread, bobbin::Thread *newThread);
void SwitchOwnWidths(bobbin::Thread *oldThread, bobbin::Thread *newThread);
}
#endif

namespace bench {

using bobbin::ThreadStackWords;

// BareStack is a private stack of the kernel's size, taken from the heap as
// the kernel takes its own.
struct BareStack {
    std::unique_ptr<uint32_t[]> words{new uint32_t[ThreadStackWords]};
};

// Context is all a switch knows of a thread: the word its stack pointer is
// kept in. For SWITCH it stands in for a Thread, whose first member is that
// word and the only one the switch touches.
struct Context {
    void *stackTop = nullptr;
};

static void Unreachable() { std::abort(); }
static void Nothing() {}

// KernelSwitch and MinimalSwitcher give Dispatch its switch and a new
// context its first frame.
struct KernelSwitch {
    static void Jump(Context *from, Context *to) {
        SWITCH(reinterpret_cast<bobbin::Thread *>(from), reinterpret_cast<bobbin::Thread *>(to));
    }
    static void *FirstFrame(uint32_t *stack, void (*body)(intptr_t), intptr_t arg) {
        bobbin::RootStack root;
        root.InitArg = arg;
        root.Initial = body;
        root.WhenDone = Unreachable;
        root.StartUp = Nothing;
        return bobbin::BuildFirstFrame(stack, ThreadStackWords, root);
    }
};

#if defined(__x86_64__)
const bool HaveMinimalSwitch = true;

struct MinimalSwitcher {
    static void Jump(Context *from, Context *to) { MinimalSwitch(&from->stackTop, &to->stackTop); }
    // FirstFrame() lays out r15 r14 r13 = body, r12 = arg, rbx, rbp = 0 and
    // the return into MinimalRoot, placed so that MinimalRoot's call is made
    // with the stack 16-byte aligned.
    static void *FirstFrame(uint32_t *stack, void (*body)(intptr_t), intptr_t arg) {
        uintptr_t end = reinterpret_cast<uintptr_t>(stack + ThreadStackWords) & ~uintptr_t{15};
        uintptr_t *frame = reinterpret_cast<uintptr_t *>(end) - 9;
        frame[0] = frame[1] = frame[4] = frame[5] = 0;
        frame[2] = reinterpret_cast<uintptr_t>(body);
        frame[3] = static_cast<uintptr_t>(arg);
        frame[6] = reinterpret_cast<uintptr_t>(MinimalRoot);
        return frame;
    }
};
#else
const bool HaveMinimalSwitch = false;
#endif

// Dispatch() calls the switch from a frame of its own, as Scheduler::Run
// calls SWITCH; the empty asm after the call keeps it from becoming a jump.
template <class Switch> __attribute__((noinline)) static void Dispatch(Context *from, Context *to) {
    Switch::Jump(from, to);
    asm volatile("" ::: "memory");
}

// RingMember is a context of a ring on a bare stack: it passes the processor
// to the next context each time it gets it.
struct RingMember {
    Context *self;
    Context *next;
};

template <class Switch> static void RunMember(intptr_t arg) {
    RingMember *member = reinterpret_cast<RingMember *>(arg);
    for (;;)
        Dispatch<Switch>(member->self, member->next);
}

// RunRing() times trips around a ring of n contexts, one iteration per
// switch: the benchmark's own stack, then n - 1 bare stacks, from the heap
// or, when guarded, the kernel's own stack areas (each with a guard page
// below it, and coloured). A ring of two is a ping-pong. The members are left
// suspended at the end, their stacks freed and the areas given back to the
// host, so that the rows after it fork a process without them.
template <class Switch>
static void RunRing(benchmark::State &state, size_t n, bool guarded = false) {
    std::vector<Context> contexts(n);
    std::vector<BareStack> stacks(guarded ? 0 : n);
    std::vector<uint32_t *> areas(n);
    std::vector<RingMember> members(n);
    for (size_t i = 1; i < n; i++) {
        areas[i] = guarded ? bobbin::AllocateStackArea("ring") : stacks[i].words.get();
        members[i] = {&contexts[i], &contexts[(i + 1) % n]};
        contexts[i].stackTop = Switch::FirstFrame(areas[i], RunMember<Switch>,
                                                  reinterpret_cast<intptr_t>(&members[i]));
    }
    Dispatch<Switch>(&contexts[0], &contexts[1]); // each member's first entry, untimed
    while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(n)))
        Dispatch<Switch>(&contexts[0], &contexts[1]);
    for (size_t i = 1; guarded && i < n; i++)
        bobbin::FreeStackArea(areas[i]);
    if (guarded)
        bobbin::ReleaseStackAreas();
}

// ThreadShaped is a context the size of a Thread, allocated just before its
// stack as `new Thread` and Fork allocate theirs, with the fields a switch
// through the kernel touches: its stack pointer, its stack's lowest word,
// its status.
struct ThreadShaped {
    Context context; // first, as stackTop is in a Thread
    uint32_t *stack;
    int status;
    char rest[sizeof(bobbin::Thread) - sizeof(Context) - sizeof(uint32_t *) - sizeof(int)];
};

// ShapedMember reads its stack's lowest word, marks itself ready and the
// next running, and switches: the memory Scheduler::Run, ReadyToRun and
// CheckOverflow touch, with nothing else of the kernel.
template <class Switch> static void ShapedMember(intptr_t arg) {
    ThreadShaped **self = reinterpret_cast<ThreadShaped **>(arg);
    for (;;) {
        if (self[0]->stack[0] != bobbin::StackGuardWord)
            std::abort();
        self[0]->status = bobbin::READY;
        self[1]->status = bobbin::RUNNING;
        Dispatch<Switch>(&self[0]->context, &self[1]->context);
    }
}

// RunShapedRing() is RunRing with the memory of kernel threads: the members'
// contexts and stacks interleaved on the heap, touched as a switch does.
template <class Switch> static void RunShapedRing(benchmark::State &state, size_t n) {
    std::vector<std::unique_ptr<ThreadShaped>> threads;
    std::vector<std::unique_ptr<uint32_t[]>> stacks;
    for (size_t i = 0; i < n; i++) {
        threads.emplace_back(new ThreadShaped());
        // "main" runs on the benchmark's own stack, as in the kernel.
        stacks.emplace_back(i == 0 ? nullptr : new uint32_t[ThreadStackWords]);
        threads[i]->stack = stacks[i].get();
    }
    std::vector<ThreadShaped *> links(2 * n);
    for (size_t i = 0; i < n; i++) {
        links[2 * i] = threads[i].get();
        links[2 * i + 1] = threads[(i + 1) % n].get();
        if (i > 0) {
            stacks[i][0] = bobbin::StackGuardWord;
            threads[i]->context.stackTop = Switch::FirstFrame(
                stacks[i].get(), ShapedMember<Switch>, reinterpret_cast<intptr_t>(&links[2 * i]));
        }
    }
    Dispatch<Switch>(&threads[0]->context, &threads[1]->context); // first entries, untimed
    while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(n)))
        Dispatch<Switch>(&threads[0]->context, &threads[1]->context);
}

void SwitchPingPong(benchmark::State &state) { RunRing<KernelSwitch>(state, 2); }

void SwitchRing(benchmark::State &state) {
    RunRing<KernelSwitch>(state, static_cast<size_t>(state.range(0)));
}

void SwitchGuardedRing(benchmark::State &state) {
    RunRing<KernelSwitch>(state, static_cast<size_t>(state.range(0)), true);
}

void SwitchShapedRing(benchmark::State &state) {
    RunShapedRing<KernelSwitch>(state, static_cast<size_t>(state.range(0)));
}

#if defined(__x86_64__)
void MinimalPingPong(benchmark::State &state) { RunRing<MinimalSwitcher>(state, 2); }

// LifeArg: the two ends of a short-lived context's only trip.
struct LifeArg {
    Context parent;
    Context child;
};

static void EmptyBody() { asm volatile("" ::: "memory"); }

// LiveOnce() runs the context's function and switches back for good.
static void LiveOnce(intptr_t arg) {
    LifeArg *life = reinterpret_cast<LifeArg *>(arg);
    EmptyBody();
    MinimalSwitcher::Jump(&life->child, &life->parent);
    std::abort(); // nothing switches back to an ended context
}

void MinimalLife(benchmark::State &state) {
    LifeArg life;
    for (auto _ : state) {
        BareStack stack;
        life.child.stackTop = MinimalSwitcher::FirstFrame(stack.words.get(), LiveOnce,
                                                          reinterpret_cast<intptr_t>(&life));
        Dispatch<MinimalSwitcher>(&life.parent, &life.child);
    }
}
#else
void MinimalPingPong(benchmark::State &state) { state.SkipWithError("no minimal switch here"); }
void MinimalLife(benchmark::State &state) { state.SkipWithError("no minimal switch here"); }
#endif

// The two contexts of the swapcontext ping-pong; makecontext passes ints
// only, so the partner finds them here.
static ucontext_t mainContext, partnerContext;

static void SwapPartner() {
    for (;;)
        swapcontext(&partnerContext, &mainContext);
}

void SwapcontextPingPong(benchmark::State &state) {
    BareStack stack;
    getcontext(&partnerContext);
    partnerContext.uc_stack.ss_sp = stack.words.get();
    partnerContext.uc_stack.ss_size = ThreadStackWords * sizeof(uint32_t);
    partnerContext.uc_link = nullptr;
    makecontext(&partnerContext, SwapPartner, 0);
    swapcontext(&mainContext, &partnerContext); // the partner's first entry, untimed
    while (state.KeepRunningBatch(2))
        swapcontext(&mainContext, &partnerContext);
}

// ------------------------------------------------------------ variants

#if defined(__x86_64__)
// VariantSwitch is SWITCH's frame and first frame with another switch.
template <void (*Switch)(bobbin::Thread *, bobbin::Thread *)> struct VariantSwitch : KernelSwitch {
    static void Jump(Context *from, Context *to) {
        Switch(reinterpret_cast<bobbin::Thread *>(from), reinterpret_cast<bobbin::Thread *>(to));
    }
};

// SameCode is a ping-pong in which both sides run the same loop, so that
// every return the switch makes is predicted: the switch is almost all that
// runs. "main" hands a batch of switches to the pair and gets it back (two
// switches more, 0.2% of a batch, not counted).
struct SameCode {
    Context main, side[2];
    Context *suspended; // the side "main" resumes
    long left;          // switches left in the batch
};

template <class Switch> static void SameCodeSide(intptr_t arg) {
    SameCode *pair = reinterpret_cast<SameCode *>(arg & ~intptr_t{1});
    Context *self = &pair->side[arg & 1], *other = &pair->side[!(arg & 1)];
    for (;;) {
        while (pair->left-- > 0)
            Switch::Jump(self, other);
        pair->suspended = self;
        Switch::Jump(self, &pair->main);
    }
}

template <class Switch> static void RunSameCode(benchmark::State &state) {
    constexpr long Batch = 1000;
    SameCode pair;
    BareStack stacks[2];
    for (intptr_t i = 0; i < 2; i++)
        pair.side[i].stackTop = Switch::FirstFrame(stacks[i].words.get(), SameCodeSide<Switch>,
                                                   reinterpret_cast<intptr_t>(&pair) | i);
    pair.suspended = &pair.side[0];
    pair.left = 1; // each side's first entry, untimed
    Switch::Jump(&pair.main, pair.suspended);
    while (state.KeepRunningBatch(Batch)) {
        pair.left = Batch;
        Switch::Jump(&pair.main, pair.suspended);
    }
}

template <class Switch> static void PingPong(benchmark::State &state) { RunRing<Switch>(state, 2); }
template <class Switch> static void Ring(benchmark::State &state) {
    RunRing<Switch>(state, static_cast<size_t>(state.range(0)));
}

using NoControl = VariantSwitch<SwitchNoControl>;
using ReadsOnly = VariantSwitch<SwitchReadsOnly>;
using OwnWidths = VariantSwitch<SwitchOwnWidths>;

const std::vector<VariantRow> VariantRows = {
    {"var_minimal_pingpong", PingPong<MinimalSwitcher>, false},
    {"var_no_control_pingpong", PingPong<NoControl>, false},
    {"var_reads_only_pingpong", PingPong<ReadsOnly>, false},
    {"var_own_widths_pingpong", PingPong<OwnWidths>, false},
    {"var_SWITCH_pingpong", PingPong<KernelSwitch>, false},
    {"var_minimal_same_code", RunSameCode<MinimalSwitcher>, false},
    {"var_no_control_same_code", RunSameCode<NoControl>, false},
    {"var_reads_only_same_code", RunSameCode<ReadsOnly>, false},
    {"var_own_widths_same_code", RunSameCode<OwnWidths>, false},
    {"var_SWITCH_same_code", RunSameCode<KernelSwitch>, false},
    {"var_minimal_ring", Ring<MinimalSwitcher>, true},
    {"var_no_control_ring", Ring<NoControl>, true},
    {"var_reads_only_ring", Ring<ReadsOnly>, true},
    {"var_SWITCH_ring", Ring<KernelSwitch>, true},
};
#else
const std::vector<VariantRow> VariantRows;
#endif

} // namespace bench
