// stackarea.cc -- stack areas in the fixed slots of one reserved region, and
// the handler that turns a fault in a slot's guard page into a clear message.
#include "threads/stackarea.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/sysdep.h"
#include "threads/stackwatch.h"
#include "threads/thread.h"

namespace bobbin {

static constexpr size_t AreaBytes = ThreadStackWords * sizeof(uint32_t);

// Colours: slot i's area starts (i mod Colours) * ColourBytes bytes into the
// page above its guard page. Were every area to start on a page boundary,
// the busy top lines of every stack would share the same few sets of each
// cache: with thousands of threads, each switch would miss to memory. The
// unused bytes below and above an area belong to no one, and the guard page
// still stops an overflow before it reaches anything else.
static constexpr size_t ColourBytes = 64;
static constexpr size_t Colours = 64;

// The region: MaxStackAreas slots, reserved as address space alone. Slot i
// is the slotBytes from region + i * slotBytes: a guard page, then room in
// whole pages for an area and its colour. The guard pages stay inaccessible
// for good; the room of a slot becomes accessible when the slot is first
// used, and stays so: only then does the slot cost memory.
static size_t pageBytes = 0; // 0 until the region is reserved
static size_t slotBytes = 0;
static uintptr_t region = 0;

// Slot: who has the area of a slot in use (null while it is free) and
// valgrind's id for it.
struct Slot {
    const char *owner;
    unsigned watchId;
};
static Slot slots[MaxStackAreas];

// Slots below `prepared` have been used; those of them given back wait on
// the stack freeSlots, and are used again, last given first taken, before
// another slot is prepared.
static size_t prepared = 0;
static uint32_t freeSlots[MaxStackAreas];
static size_t freeCount = 0;

static uint32_t *AreaOf(size_t slot) {
    return reinterpret_cast<uint32_t *>(region + slot * slotBytes + pageBytes +
                                        slot % Colours * ColourBytes);
}

// NoStackFor() ends the run when owner's thread can have no stack, saying
// why: the run has as many threads as it can have, or the host refused the
// memory. It is no fault of the kernel's, so no assertion (whose report of
// every thread left would run to thousands of lines) is what it ends with.
[[noreturn]] static void NoStackFor(const char *owner, const char *why) {
    std::fprintf(stderr, "Thread \"%s\" is one too many: %s\n", owner, why);
    std::fflush(stderr);
    Abort();
}

// PrepareSlot() makes the next slot's area accessible: the only system call
// in the life of a slot.
static size_t PrepareSlot(const char *owner) {
    static_assert(MaxStackAreas == 16384, "the message below says how many");
    if (prepared == MaxStackAreas)
        NoStackFor(owner, "more than 16,384 threads at once");
    size_t slot = prepared;
    void *room = reinterpret_cast<void *>(region + slot * slotBytes + pageBytes);
    if (mprotect(room, slotBytes - pageBytes, PROT_READ | PROT_WRITE) != 0)
        NoStackFor(owner,
                   (std::string("the host gives no memory for its stack: ") + std::strerror(errno))
                       .c_str());
    prepared++;
    return slot;
}

// ------------------------------------------------------------ overflows

static struct sigaction previousAction;

// Write() puts text on stderr with the one call that is safe in a handler.
static void Write(const char *text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// OnFault() runs on its own signal stack, since the stack that overflowed
// has no room left. A fault in the guard page of a slot in use ends the
// program with the name of the slot's owner; any other fault gets what it
// would have got without this handler.
static void OnFault(int, siginfo_t *info, void *) {
    const char *owner = info->si_code > 0 ? GuardPageOwner(info->si_addr) : nullptr;
    if (owner != nullptr) {
        Write("Stack overflow in thread \"");
        Write(owner);
        Write("\"\n");
        Abort();
    }
    // Returning retries the faulting access under the previous action; a
    // signal sent rather than caused is raised again.
    sigaction(SIGSEGV, &previousAction, nullptr);
    if (info->si_code <= 0)
        raise(SIGSEGV);
}

// SetUp() reserves the region and installs the handler on a signal stack of
// its own.
static void SetUp() {
    pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t roomBytes = AreaBytes + (Colours - 1) * ColourBytes;
    slotBytes = pageBytes + (roomBytes + pageBytes - 1) / pageBytes * pageBytes;
    void *reserved = mmap(nullptr, MaxStackAreas * slotBytes, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT(reserved != MAP_FAILED);
    region = reinterpret_cast<uintptr_t>(reserved);

    UseSignalStack();
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousAction);
}

// ------------------------------------------------------------ the interface

void UseSignalStack() {
    static bool inUse = false;
    if (inUse)
        return;
    static char signalStack[64 * 1024];
    stack_t altStack{};
    altStack.ss_sp = signalStack;
    altStack.ss_size = sizeof signalStack;
    sigaltstack(&altStack, nullptr);
    inUse = true;
}

const char *GuardPageOwner(const void *address) {
    size_t offset = reinterpret_cast<uintptr_t>(address) - region;
    if (region == 0 || offset >= MaxStackAreas * slotBytes || offset % slotBytes >= pageBytes)
        return nullptr;
    return slots[offset / slotBytes].owner;
}

uint32_t *AllocateStackArea(const char *owner) {
    if (region == 0)
        SetUp();
    size_t slot = freeCount > 0 ? freeSlots[--freeCount] : PrepareSlot(owner);
    uint32_t *area = AreaOf(slot);
    slots[slot] = Slot{owner, WatchStack(area, AreaBytes)};
    return area;
}

void FreeStackArea(uint32_t *area) {
    size_t slot = (reinterpret_cast<uintptr_t>(area) - region) / slotBytes;
    // Only an area this module handed out, and not yet given back, returns.
    ASSERT(slot < prepared && area == AreaOf(slot) && slots[slot].owner != nullptr);
    UnwatchStack(slots[slot].watchId, area, AreaBytes);
    slots[slot].owner = nullptr;
    freeSlots[freeCount++] = static_cast<uint32_t>(slot);
}

size_t StackAreasInUse() { return prepared - freeCount; }

size_t StackAreasPrepared() { return prepared; }

void ReleaseStackAreas() {
    ASSERT(StackAreasInUse() == 0);
    if (prepared == 0)
        return;
    // Mapped afresh as at the start, the slots are one reservation again.
    void *again = mmap(reinterpret_cast<void *>(region), prepared * slotBytes, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    ASSERT(again != MAP_FAILED);
    prepared = freeCount = 0;
}

} // namespace bobbin
