// stackarea.cc -- stack areas with guard pages, a cache of ready ones, and
// the handler that turns a fault in a guard page into a clear message.
#include "threads/stackarea.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "machine/sysdep.h"
#include "threads/stackwatch.h"
#include "threads/thread.h"

namespace bobbin {

static constexpr size_t AreaBytes = ThreadStackWords * sizeof(uint32_t);

static size_t pageBytes = 0; // 0 until the first area is made

// ------------------------------------------------------------ the cache

// Guarding a new area and unmapping an old one are system calls that cost
// several times the rest of a thread's life: areas given back are kept,
// still guarded, for the next threads. CachedAreas bounds what is kept.
static constexpr int CachedAreas = 16;
static uint32_t *cache[CachedAreas];
static int cached = 0;

// Colours: successive areas start ColourBytes apart within their first
// page, over Colours steps. Mapped on their own, areas would all end on a
// page boundary, and the busy top lines of every stack would share the same
// few sets of each cache: with thousands of threads, each switch would miss
// to memory. The unused bytes between the guard page and an area belong to
// no one, and the guard page still stops an overflow before it reaches
// anything else.
static constexpr size_t ColourBytes = 64;
static constexpr size_t Colours = 64;
static size_t nextColour = 0;

// MappedBytes() is the size of one mapping: the guard page, the area and
// room for its colour, in whole pages.
static size_t MappedBytes() {
    return pageBytes + (AreaBytes + (Colours - 1) * ColourBytes + pageBytes - 1) / pageBytes * pageBytes;
}

// GuardOf() is the lowest address of area's guard page: the page below the
// one the area starts in.
static uintptr_t GuardOf(const uint32_t *area) {
    return (reinterpret_cast<uintptr_t>(area) & ~(uintptr_t{pageBytes} - 1)) - pageBytes;
}

// NewArea() maps the guard page and the area above it in one piece.
static uint32_t *NewArea() {
    void *base = mmap(nullptr, MappedBytes(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT(base != MAP_FAILED);
    int result = mprotect(base, pageBytes, PROT_NONE);
    ASSERT(result == 0);
    size_t colour = nextColour;
    nextColour = (nextColour + 1) % Colours;
    return reinterpret_cast<uint32_t *>(static_cast<char *>(base) + pageBytes +
                                        colour * ColourBytes);
}

static void DeleteArea(uint32_t *area) {
    int result = munmap(reinterpret_cast<void *>(GuardOf(area)), MappedBytes());
    ASSERT(result == 0);
}

// ------------------------------------------------------------ the live areas

// LiveArea: an area in use, whose guard page is owner's.
struct LiveArea {
    uint32_t *area;
    const char *owner;
    unsigned watchId;
};

// LiveTable: the live areas, in an open-addressing table with linear
// probing, so that an area is found from its address in a step or two. The
// signal handler reads it through one pointer: a grown table is filled
// before that pointer is changed, so the handler sees one whole table or the
// other, each with its own size.
struct LiveTable {
    explicit LiveTable(int sizeBits)
        : bits(sizeBits), slots(size_t{1} << sizeBits), entries(new LiveArea[slots]()) {}
    ~LiveTable() { delete[] entries; }

    // Home() is where the probe for area starts.
    size_t Home(const uint32_t *area) const {
        uint64_t page = reinterpret_cast<uintptr_t>(area) >> 12;
        return static_cast<size_t>((page * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    void Insert(const LiveArea &entry) {
        size_t slot = Home(entry.area);
        while (entries[slot].area != nullptr)
            slot = (slot + 1) & (slots - 1);
        entries[slot] = entry;
    }

    const int bits;
    const size_t slots; // 1 << bits
    LiveArea *const entries;
};

static LiveTable *live = nullptr;
static size_t liveCount = 0;

static void Grow() {
    LiveTable *old = live;
    LiveTable *table = new LiveTable(old == nullptr ? 6 : old->bits + 1);
    for (size_t i = 0; old != nullptr && i < old->slots; i++)
        if (old->entries[i].area != nullptr)
            table->Insert(old->entries[i]);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    live = table;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete old;
}

static void Remember(uint32_t *area, const char *owner, unsigned watchId) {
    if (live == nullptr || 2 * (liveCount + 1) > live->slots)
        Grow();
    live->Insert(LiveArea{area, owner, watchId});
    liveCount++;
}

// Forget() takes area out of the table and returns its entry; the entries
// after it close the gap, so that every probe still ends at an empty slot.
static LiveArea Forget(uint32_t *area) {
    LiveArea *entries = live->entries;
    size_t mask = live->slots - 1;
    size_t hole = live->Home(area);
    while (entries[hole].area != area) {
        // Only an area this module handed out comes back.
        ASSERT(entries[hole].area != nullptr);
        hole = (hole + 1) & mask;
    }
    LiveArea entry = entries[hole];
    for (size_t next = (hole + 1) & mask; entries[next].area != nullptr; next = (next + 1) & mask) {
        size_t home = live->Home(entries[next].area);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            entries[hole] = entries[next];
            hole = next;
        }
    }
    entries[hole].area = nullptr;
    liveCount--;
    return entry;
}

// ------------------------------------------------------------ overflows

static struct sigaction previousAction;

// Write() puts text on stderr with the one call that is safe in a handler.
static void Write(const char *text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// OnFault() runs on its own signal stack, since the stack that overflowed
// has no room left. A fault in a guard page ends the program with the
// name of the thread whose page it is; any other fault gets what it would
// have got without this handler.
static void OnFault(int, siginfo_t *info, void *) {
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const LiveTable *table = live;
    for (size_t i = 0; info->si_code > 0 && table != nullptr && i < table->slots; i++) {
        const LiveArea &entry = table->entries[i];
        if (entry.area == nullptr)
            continue;
        uintptr_t guard = GuardOf(entry.area);
        if (address >= guard && address < guard + pageBytes) {
            Write("Stack overflow in thread \"");
            Write(entry.owner);
            Write("\"\n");
            Abort();
        }
    }
    // Returning retries the faulting access under the previous action; a
    // signal sent rather than caused is raised again.
    sigaction(SIGSEGV, &previousAction, nullptr);
    if (info->si_code <= 0)
        raise(SIGSEGV);
}

// SetUp() learns the page size and installs the handler on a signal stack
// of its own.
static void SetUp() {
    pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    static char signalStack[64 * 1024];
    stack_t altStack{};
    altStack.ss_sp = signalStack;
    altStack.ss_size = sizeof signalStack;
    sigaltstack(&altStack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousAction);
}

// ------------------------------------------------------------ the interface

uint32_t *AllocateStackArea(const char *owner) {
    if (pageBytes == 0)
        SetUp();
    uint32_t *area = cached > 0 ? cache[--cached] : NewArea();
    Remember(area, owner, WatchStack(area, AreaBytes));
    return area;
}

void FreeStackArea(uint32_t *area) {
    LiveArea entry = Forget(area);
    bool kept = cached < CachedAreas;
    UnwatchStack(entry.watchId, area, AreaBytes, kept);
    if (kept)
        cache[cached++] = area;
    else
        DeleteArea(area);
}

} // namespace bobbin
