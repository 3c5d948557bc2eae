// firststate.cc -- a program's static data, put back before every run.
//
// Static data may point into the heap: `static std::vector<int> v = {1, 2,
// 3};` keeps its elements in a block static initialisation allocated. A
// run that changes such a block, or frees it (a push that moves the
// elements), leaves nothing the static data could be put back to: copying
// the vector's pointers back would leave them on freed memory. So the
// blocks allocated before the first run are recorded as the global
// operator new hands them out; at the first run, those a program's data
// reaches, through pointers and the blocks they point to, are watched (a
// synchronization object only for being freed: the kernel puts those back
// itself, and they are the only ones it puts back). After each run a
// watched block that changed or was freed marks its program's first state
// lost: from then on its data is left as the runs leave it, which is
// sound, and every run of it says so.
#include "threads/firststate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "threads/contain.h"
#include "threads/race.h"
#include "threads/synch.h"
#include "threads/utility.h"

namespace bobbin {

namespace {

// ---------------------------------------------------------------- copying

// Under AddressSanitizer a program's data holds the poisoned red zones
// between its variables, which memcpy and plain reads would refuse to touch.
#if BOBBIN_ASAN
[[gnu::no_sanitize_address, gnu::noinline, gnu::optimize("no-tree-loop-distribute-patterns")]] void
CopyBytes(unsigned char *to, const unsigned char *from, size_t bytes) {
    for (size_t i = 0; i < bytes; i++)
        to[i] = from[i];
}
[[gnu::no_sanitize_address]] uintptr_t WordAt(const unsigned char *at) {
    return *reinterpret_cast<const uintptr_t *>(at);
}
#else
void CopyBytes(unsigned char *to, const unsigned char *from, size_t bytes) {
    std::memcpy(to, from, bytes);
}
uintptr_t WordAt(const unsigned char *at) {
    uintptr_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
#endif

// ---------------------------------------------------------------- the heap before the first run

// Block is one allocation of the global operator new.
struct Block {
    uintptr_t begin;
    size_t bytes;
};

// The blocks allocated and not yet freed before the first run, in an
// open-addressed table on the C library's allocator (the table cannot use
// the operator it records). Zero-initialised, so ready before any static
// object is built; a spin lock, since the host may have threads of its own.
std::atomic<bool> recording{true};
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
Block *table = nullptr; // begin 0: empty; begin 1: deleted
size_t tableSize = 0, tableUsed = 0;

size_t Slot(uintptr_t at) { return (at >> 4) * 0x9E3779B97F4A7C15ull >> 7; }

void Insert(Block *into, size_t size, Block block) {
    for (size_t i = Slot(block.begin) % size;; i = (i + 1) % size)
        if (into[i].begin <= 1) {
            into[i] = block;
            return;
        }
}

void Record(void *at, size_t bytes) {
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
    if (recording.load(std::memory_order_relaxed)) {
        if (2 * (tableUsed + 1) > tableSize) {
            size_t grown = tableSize == 0 ? 4096 : 2 * tableSize;
            Block *bigger = static_cast<Block *>(std::calloc(grown, sizeof(Block)));
            if (bigger != nullptr) {
                tableUsed = 0;
                for (size_t i = 0; i < tableSize; i++)
                    if (table[i].begin > 1) {
                        Insert(bigger, grown, table[i]);
                        tableUsed++;
                    }
                std::free(table);
                table = bigger;
                tableSize = grown;
            }
        }
        if (2 * (tableUsed + 1) <= tableSize) {
            Insert(table, tableSize, Block{reinterpret_cast<uintptr_t>(at), bytes});
            tableUsed++;
        }
    }
    tableLock.clear(std::memory_order_release);
}

void Forget(void *at) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(at);
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
    if (recording.load(std::memory_order_relaxed) && tableSize > 0)
        for (size_t i = Slot(begin) % tableSize; table[i].begin != 0; i = (i + 1) % tableSize)
            if (table[i].begin == begin) {
                table[i].begin = 1; // deleted; the probe goes on past it
                break;
            }
    tableLock.clear(std::memory_order_release);
}

// ---------------------------------------------------------------- what is remembered

// Range is one remembered piece of a program's data and its copy, taken
// before the first run. Plain data, ready before any entry remembers.
struct Range {
    const char *program;
    unsigned char *begin;
    size_t bytes;
    unsigned char *first; // null until the first run
};

constexpr int MaxRanges = 256;
Range ranges[MaxRanges];
int rangeCount = 0;
bool copied = false;
// The lowest and highest byte of every range: most objects lie outside.
const unsigned char *lowest = nullptr, *highest = nullptr;

// Watched is a heap block a program's data reaches, with its first bytes.
struct Watched {
    uintptr_t begin;
    size_t bytes;
    const char *program;
    unsigned char *first; // null for a synchronization object: only its freeing counts
    bool freed;
};
// Sorted by address; only the freed marks change after the first run.
// Never destroyed: operator delete reads it until the process is gone.
std::vector<Watched> &watched = *new std::vector<Watched>;
std::atomic<bool> watching{false};

// The programs whose first state is lost, a handful at most.
std::vector<const char *> lost;

bool IsLost(const char *program) {
    for (const char *name : lost)
        if (std::strcmp(name, program) == 0)
            return true;
    return false;
}

void MarkFreed(void *at) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(at);
    // Most blocks freed lie outside every watched one.
    if (watched.empty() || begin < watched.front().begin || begin > watched.back().begin)
        return;
    auto found =
        std::lower_bound(watched.begin(), watched.end(), begin,
                         [](const Watched &block, uintptr_t to) { return block.begin < to; });
    if (found != watched.end() && found->begin == begin)
        found->freed = true;
}

// ---------------------------------------------------------------- the first run

// Reach() watches, for program, every recorded block that the words of
// [from, from + bytes) point into, and the blocks those point into in turn.
// blocks is sorted; a block holding a registry link is a synchronization
// object, which the kernel puts back itself.
void Reach(const char *program, const unsigned char *from, size_t bytes,
           const std::vector<Block> &blocks, std::vector<bool> &seen,
           const std::vector<uintptr_t> &links) {
    std::vector<size_t> pending;
    auto scan = [&](const unsigned char *at, size_t length) {
        for (size_t offset = 0; offset + sizeof(uintptr_t) <= length; offset += sizeof(uintptr_t)) {
            uintptr_t word = WordAt(at + offset);
            auto after =
                std::upper_bound(blocks.begin(), blocks.end(), word,
                                 [](uintptr_t to, const Block &block) { return to < block.begin; });
            if (after == blocks.begin())
                continue;
            size_t index = static_cast<size_t>(after - blocks.begin()) - 1;
            const Block &block = blocks[index];
            if (word >= block.begin + block.bytes || seen[index])
                continue;
            seen[index] = true;
            auto link = std::lower_bound(links.begin(), links.end(), block.begin);
            if (link != links.end() && *link < block.begin + block.bytes) {
                // The kernel puts it back; the program must not free it.
                watched.push_back(Watched{block.begin, block.bytes, program, nullptr, false});
                continue;
            }
            pending.push_back(index);
        }
    };
    scan(from, bytes);
    while (!pending.empty()) {
        const Block &block = blocks[pending.back()];
        pending.pop_back();
        unsigned char *copy = static_cast<unsigned char *>(std::malloc(block.bytes));
        ASSERT(copy != nullptr);
        std::memcpy(copy, reinterpret_cast<void *>(block.begin), block.bytes);
        watched.push_back(Watched{block.begin, block.bytes, program, copy, false});
        scan(copy, block.bytes);
    }
}

// KeptLink is a registry link inside a remembered range, kept across each
// copy: the registry may have changed its neighbours since. The objects of
// a program's data that are built before the first run live until the
// process ends, so the links are found once, at the first run; those built
// by a run are gone, and their bytes back, before the next.
struct KeptLink {
    unsigned char *at;
    size_t bytes;
    unsigned char saved[32];
};
std::vector<KeptLink> keptLinks;

// RangeOf() is the remembered range at lies in, or null.
const Range *RangeOf(const void *at) {
    const unsigned char *byte = static_cast<const unsigned char *>(at);
    if (byte < lowest || byte >= highest)
        return nullptr;
    for (int i = 0; i < rangeCount; i++)
        if (byte >= ranges[i].begin && byte < ranges[i].begin + ranges[i].bytes)
            return &ranges[i];
    return nullptr;
}

bool Remembered(const void *at) { return RangeOf(at) != nullptr; }

void KeepLink(void *link, size_t bytes) {
    if (!Remembered(link))
        return;
    KeptLink kept{static_cast<unsigned char *>(link), bytes, {}};
    // An Enlisted is two pointers and a serial.
    ASSERT(bytes <= sizeof kept.saved);
    std::memcpy(kept.saved, link, bytes);
    keptLinks.push_back(kept);
}

std::vector<uintptr_t> *linksBeingCollected = nullptr;

void CollectLinkAddress(void *link, size_t bytes) {
    linksBeingCollected->push_back(reinterpret_cast<uintptr_t>(link));
    KeepLink(link, bytes);
}

// IsProgramObject() tells whether a synchronization object is a program's
// own: in its data, or a heap block its data reaches; and whose.
bool IsProgramObject(const void *object, const char **program) {
    if (const Range *range = RangeOf(object)) {
        *program = range->program;
        return true;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(object);
    auto after =
        std::upper_bound(watched.begin(), watched.end(), at,
                         [](uintptr_t to, const Watched &block) { return to < block.begin; });
    if (after == watched.begin() || std::prev(after)->first != nullptr ||
        at >= std::prev(after)->begin + std::prev(after)->bytes)
        return false;
    *program = std::prev(after)->program;
    return true;
}

// WithoutLinks() is the copy of range with its registry links blanked: they
// point to the neighbours of its objects in their registries, the kernel's
// objects and other programs', which are none of the program's data, and
// whose blocks the kernel may rebuild between runs.
std::vector<unsigned char> WithoutLinks(const Range &range) {
    std::vector<unsigned char> scanned(range.first, range.first + range.bytes);
    for (const KeptLink &kept : keptLinks)
        if (kept.at >= range.begin && kept.at + kept.bytes <= range.begin + range.bytes)
            std::memset(scanned.data() + (kept.at - range.begin), 0, kept.bytes);
    return scanned;
}

// TakeFirstState() copies every range and watches the heap blocks they
// reach; recording stops.
void TakeFirstState() {
    while (tableLock.test_and_set(std::memory_order_acquire)) {
    }
    recording.store(false, std::memory_order_relaxed);
    tableLock.clear(std::memory_order_release);
    std::vector<Block> blocks;
    for (size_t i = 0; i < tableSize; i++)
        if (table[i].begin > 1)
            blocks.push_back(table[i]);
    std::free(table);
    table = nullptr;
    tableSize = tableUsed = 0;
    std::sort(blocks.begin(), blocks.end(),
              [](const Block &a, const Block &b) { return a.begin < b.begin; });
    std::vector<uintptr_t> links;
    linksBeingCollected = &links;
    VisitRegistryLinks(CollectLinkAddress);
    linksBeingCollected = nullptr;
    std::sort(links.begin(), links.end());

    std::vector<bool> seen(blocks.size(), false);
    for (int i = 0; i < rangeCount; i++) {
        ranges[i].first = static_cast<unsigned char *>(std::malloc(ranges[i].bytes));
        ASSERT(ranges[i].first != nullptr);
        CopyBytes(ranges[i].first, ranges[i].begin, ranges[i].bytes);
        Reach(ranges[i].program, WithoutLinks(ranges[i]).data(), ranges[i].bytes, blocks, seen,
              links);
    }
    std::sort(watched.begin(), watched.end(),
              [](const Watched &a, const Watched &b) { return a.begin < b.begin; });
    KeepProgramObjects(IsProgramObject);
    watching.store(!watched.empty());
    copied = true;
}

} // namespace

void RememberFirstState(const char *program, void *begin, void *end) {
    if (begin == nullptr || end <= begin)
        return;
    // Once a run has started, a range remembered now would start from that
    // run's state, not the first.
    ASSERT(!copied);
    // A tool links a handful of programs of four ranges each.
    ASSERT(rangeCount < MaxRanges);
    unsigned char *first = static_cast<unsigned char *>(begin);
    unsigned char *last = static_cast<unsigned char *>(end);
    ranges[rangeCount++] = Range{program, first, static_cast<size_t>(last - first), nullptr};
    if (lowest == nullptr || first < lowest)
        lowest = first;
    if (last > highest)
        highest = last;
}

namespace {

// The program of the run being made, when its host names it (null: any):
// only its own data can change in the run, so only its ranges and blocks
// are looked at. Those of the last program named are kept, since a host
// makes run after run of one.
const char *running = nullptr;
const char *keptFor = nullptr;
bool keptValid = false;
std::vector<int> keptRanges;
std::vector<size_t> keptBlocks;
// The kept links inside those ranges, of the first linksSeen links: only
// they are overwritten by a copy of the ranges, and kept across it.
std::vector<size_t> keptLinkIndices;
size_t linksSeen = 0;

bool Of(const char *program, const char *name) {
    return name == nullptr || std::strcmp(program, name) == 0;
}

void Keep(const char *name) {
    keptValid = true;
    keptFor = name;
    keptRanges.clear();
    keptBlocks.clear();
    for (int i = 0; i < rangeCount; i++)
        if (Of(ranges[i].program, name))
            keptRanges.push_back(i);
    for (size_t i = 0; i < watched.size(); i++)
        if (Of(watched[i].program, name))
            keptBlocks.push_back(i);
    keptLinkIndices.clear();
    linksSeen = keptLinks.size();
    for (size_t i = 0; i < keptLinks.size(); i++)
        for (int range : keptRanges)
            if (keptLinks[i].at >= ranges[range].begin &&
                keptLinks[i].at < ranges[range].begin + ranges[range].bytes) {
                keptLinkIndices.push_back(i);
                break;
            }
}

// RunningRanges() and RunningBlocks() are the indices of the running
// program's ranges and watched blocks, every one when none is named.
const std::vector<int> &RunningRanges() {
    if (!keptValid || running != keptFor)
        Keep(running);
    return keptRanges;
}

const std::vector<size_t> &RunningBlocks() {
    if (!keptValid || running != keptFor)
        Keep(running);
    return keptBlocks;
}

const std::vector<size_t> &RunningLinks() {
    if (!keptValid || running != keptFor || linksSeen != keptLinks.size())
        Keep(running);
    return keptLinkIndices;
}

} // namespace

void RunningProgram(const char *program) { running = program; }

const char *RunningProgramName() { return running; }

void RestoreFirstState() {
    if (!copied) {
        TakeFirstState();
        Keep(running);
        return;
    }
    const std::vector<size_t> &links = RunningLinks();
    for (size_t i : links)
        std::memcpy(keptLinks[i].saved, keptLinks[i].at, keptLinks[i].bytes);
    for (int i : RunningRanges())
        if (!IsLost(ranges[i].program))
            CopyBytes(ranges[i].begin, ranges[i].first, ranges[i].bytes);
    for (size_t i : links)
        std::memcpy(keptLinks[i].at, keptLinks[i].saved, keptLinks[i].bytes);
}

void CheckFirstState() {
    for (size_t i : RunningBlocks())
        if (const Watched &block = watched[i];
            !IsLost(block.program) &&
            (block.freed ||
             (block.first != nullptr &&
              std::memcmp(reinterpret_cast<void *>(block.begin), block.first, block.bytes) != 0)))
            lost.push_back(block.program);
}

bool FirstStateLost(const char *program) { return program != nullptr && IsLost(program); }

bool InFirstState(const void *at) { return Remembered(at); }

void PutBackFirstState(void *at, size_t bytes) {
    unsigned char *from = static_cast<unsigned char *>(at);
    for (int i = 0; i < rangeCount; i++) {
        Range &range = ranges[i];
        if (from >= range.begin && from + bytes <= range.begin + range.bytes) {
            // Only a run has objects to put back, and a run follows the copy.
            ASSERT(range.first != nullptr);
            CopyBytes(from, range.first + (from - range.begin), bytes);
            return;
        }
    }
}

} // namespace bobbin

// The global operator new and delete, which every other form of them (the
// arrays', the sized and the nothrow ones) calls in the C++ library.
// Never inlined: a tool that puts operators of its own in their place (valgrind's
// memcheck) must see every call, or it finds its blocks freed by another.
[[gnu::noinline]] void *operator new(size_t bytes) {
    bobbin::heapCallDepth = bobbin::heapCallDepth + 1;
    void *at = std::malloc(bytes == 0 ? 1 : bytes);
    if (at == nullptr) {
        bobbin::heapCallDepth = bobbin::heapCallDepth - 1;
        if (bobbin::InContainedRun())
            bobbin::HeapExhausted(bytes);
        throw std::bad_alloc();
    }
    if (bobbin::recording.load(std::memory_order_relaxed))
        bobbin::Record(at, bytes);
    if (bobbin::heapWatched)
        bobbin::HeapTaken(at);
    bobbin::RaceAllocated(at, bytes, __builtin_return_address(0));
    bobbin::heapCallDepth = bobbin::heapCallDepth - 1;
    return at;
}

[[gnu::noinline]] void operator delete(void *at) noexcept {
    if (at == nullptr)
        return;
    bobbin::heapCallDepth = bobbin::heapCallDepth + 1;
    if (bobbin::heapWatched)
        bobbin::HeapGiven(at);
    if (bobbin::recording.load(std::memory_order_relaxed))
        bobbin::Forget(at);
    else if (bobbin::watching.load(std::memory_order_relaxed))
        bobbin::MarkFreed(at);
    std::free(at);
    bobbin::heapCallDepth = bobbin::heapCallDepth - 1;
}

[[gnu::noinline]] void operator delete(void *at, size_t) noexcept { operator delete(at); }
