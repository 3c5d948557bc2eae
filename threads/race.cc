// race.cc -- the order the kernel's synchronization makes between threads,
// and the program's accesses checked against it.
//
// Each thread has a vector clock, indexed by thread number; a V, a fork and
// a signal publish the running thread's clock and start a new epoch of it,
// a P takes in what its semaphore's Vs published. Memory is watched in
// granules of 8 bytes, each holding the accesses not yet superseded: the
// last writes, and the reads since, each with the bytes it touched. Two
// accesses race when they touch a byte in common, one writes, they come
// from different threads and the earlier one's epoch is not in the later
// one's clock.
//
// The checker's own memory comes from the C library directly: the global
// operator new counts a run's heap and tells this checker of new blocks.
#include "threads/race.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/interrpt.h"
#include "machine/run_context.h"
#include "machine/stats.h"
#include "threads/contain.h"
#include "threads/elf_symbols.h"
#include "threads/race_check.h"
#include "threads/synch.h"
#include "threads/system.h"
#include "threads/thread.h"

namespace bobbin {

namespace {

template <class T> struct HostAllocator {
    using value_type = T;
    HostAllocator() = default;
    template <class U> HostAllocator(const HostAllocator<U> &) {}
    T *allocate(size_t n) {
        void *at = std::malloc(n * sizeof(T));
        if (at == nullptr)
            std::abort();
        return static_cast<T *>(at);
    }
    void deallocate(T *at, size_t) { std::free(at); }
    template <class U> bool operator==(const HostAllocator<U> &) const { return true; }
    template <class U> bool operator!=(const HostAllocator<U> &) const { return false; }
};

template <class T> using HostVector = std::vector<T, HostAllocator<T>>;
using HostString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;
template <class K, class V>
using HostMap =
    std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, HostAllocator<std::pair<const K, V>>>;

template <class K, class V>
using HostOrderedMap = std::map<K, V, std::less<K>, HostAllocator<std::pair<const K, V>>>;

using Clock = HostVector<uint32_t>;

uint32_t At(const Clock &clock, int32_t thread) {
    return static_cast<size_t>(thread) < clock.size() ? clock[thread] : 0;
}

void Join(Clock &into, const Clock &from) {
    if (into.size() < from.size())
        into.resize(from.size(), 0);
    for (size_t i = 0; i < from.size(); i++)
        into[i] = std::max(into[i], from[i]);
}

struct Access {
    int32_t thread;
    uint32_t epoch;
    const void *pc;
    int32_t tick;
    uint32_t locks; // index in State::lockSets
    uint8_t mask;   // the granule's bytes touched
    bool write;
};

struct ThreadState {
    Clock clock;
    HostVector<Lock *> held;
    uint32_t locks = 0;
    char name[48] = "";
    uintptr_t stackLow = 0, stackHigh = 0; // a forked thread's own stack
};

// Block is a block of the run's heap: who asked for it, and when.
struct Block {
    size_t bytes;
    const void *caller;
    int32_t thread;
    int32_t tick;
};

struct State {
    HostVector<ThreadState> threads; // by thread number
    HostMap<const void *, Clock> semaphores;
    HostMap<uintptr_t, HostVector<Access>> granules; // by address / 8
    HostVector<HostString> lockSets;                 // [0]: no lock
    HostOrderedMap<uintptr_t, Block> blocks;         // by first byte
    bool checking = false;
    bool raced = false;
    RaceFound race;
};

State *state = nullptr;
// Set while the checker itself runs: its own allocations are no news.
bool busy = false;

void CopyName(ThreadState &thread, const char *name) {
    std::snprintf(thread.name, sizeof thread.name, "%s", name != nullptr ? name : "");
}

ThreadState &StateOf(Thread *thread) {
    size_t number = static_cast<size_t>(thread->getNumber());
    if (state->threads.size() <= number)
        state->threads.resize(number + 1);
    ThreadState &own = state->threads[number];
    if (At(own.clock, thread->getNumber()) == 0) {
        own.clock.resize(std::max(own.clock.size(), number + 1), 0);
        own.clock[number] = 1;
        CopyName(own, thread->getName());
    }
    return own;
}

// Active() tells whether the running code is the program's, inside a run
// being checked.
bool Active() { return state != nullptr && state->checking && !busy && currentThread != nullptr; }

// Publish() gives clock what the running thread did so far, and starts
// that thread's next epoch.
void Publish(ThreadState &me, Clock &clock) {
    Join(clock, me.clock);
    me.clock[currentThread->getNumber()]++;
}

uint32_t LockSetOf(const HostVector<Lock *> &held) {
    HostString names;
    for (Lock *lock : held) {
        if (!names.empty())
            names += ", ";
        names += "\"";
        names += lock->getName();
        names += "\"";
    }
    auto found = std::find(state->lockSets.begin(), state->lockSets.end(), names);
    if (found != state->lockSets.end())
        return static_cast<uint32_t>(found - state->lockSets.begin());
    state->lockSets.push_back(names);
    return static_cast<uint32_t>(state->lockSets.size() - 1);
}

race::Side SideOf(const Access &access) {
    const ThreadState &thread = state->threads[access.thread];
    return race::Side{access.thread, thread.name, access.write,
                      access.pc,     access.tick, state->lockSets[access.locks].c_str()};
}

// OriginOf() is where the memory at address came from, when it is the
// heap's or a thread's stack.
race::Origin OriginOf(uintptr_t address, const Access &now, const Access &before) {
    race::Origin origin;
    auto after = state->blocks.upper_bound(address);
    if (after != state->blocks.begin()) {
        --after;
        if (address < after->first + after->second.bytes) {
            origin.kind = race::Origin::Heap;
            origin.caller = after->second.caller;
            origin.thread = after->second.thread;
            origin.tick = after->second.tick;
            origin.offset = address - after->first;
            return origin;
        }
    }
    for (size_t number = 0; number < state->threads.size(); number++) {
        const ThreadState &thread = state->threads[number];
        if (address < thread.stackLow || address >= thread.stackHigh)
            continue;
        origin.kind = race::Origin::Stack;
        origin.thread = static_cast<int32_t>(number);
        origin.threadName = thread.name;
        // The owner's own access is in the frame that holds the variable,
        // or in one it called.
        if (now.thread == origin.thread)
            origin.caller = now.pc;
        else if (before.thread == origin.thread)
            origin.caller = before.pc;
        return origin;
    }
    return origin;
}

void Keep(RaceAccess &kept, const Access &access) {
    kept.thread = access.thread;
    kept.write = access.write;
    kept.tick = access.tick;
    std::snprintf(kept.where, sizeof kept.where, "%s", race::SourceLine(access.pc).c_str());
    std::snprintf(kept.locks, sizeof kept.locks, "%s", state->lockSets[access.locks].c_str());
}

[[noreturn]] void Report(uintptr_t address, const Access &now, const Access &before) {
    state->checking = false;
    busy = false;
    const void *at = reinterpret_cast<const void *>(address);
    std::string variable = race::VariableName(at, OriginOf(address, now, before));
    state->raced = true;
    std::snprintf(state->race.variable, sizeof state->race.variable, "%s", variable.c_str());
    Keep(state->race.now, now);
    Keep(state->race.before, before);
    EndRunByRace(race::RaceMessage(variable, SideOf(now), SideOf(before)));
}

// CheckGranule() checks and records one access to the bytes of mask in
// granule.
void CheckGranule(uintptr_t granule, const Access &access, const Clock &clock) {
    HostVector<Access> &entries = state->granules[granule];
    for (const Access &earlier : entries) {
        if ((earlier.mask & access.mask) == 0 || earlier.thread == access.thread ||
            (!earlier.write && !access.write) || earlier.epoch <= At(clock, earlier.thread))
            continue;
        unsigned first = static_cast<unsigned>(__builtin_ctz(earlier.mask & access.mask));
        Report(granule * 8 + first, access, earlier);
    }
    // A write supersedes every earlier access of its bytes (each was ordered
    // before it, or reported); a read, the reads ordered before it.
    for (Access &earlier : entries)
        if (access.write || (!earlier.write && earlier.epoch <= At(clock, earlier.thread)))
            earlier.mask &= static_cast<uint8_t>(~access.mask);
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [](const Access &a) { return a.mask == 0; }),
        entries.end());
    entries.push_back(access);
}

// Forget() drops what was recorded of the bytes [begin, end).
void Forget(uintptr_t begin, uintptr_t end) {
    HostMap<uintptr_t, HostVector<Access>> &granules = state->granules;
    uintptr_t first = begin / 8, last = (end + 7) / 8;
    if (granules.size() < last - first) {
        for (auto at = granules.begin(); at != granules.end();)
            at = at->first >= first && at->first < last ? granules.erase(at) : std::next(at);
    } else {
        for (uintptr_t granule = first; granule < last; granule++)
            granules.erase(granule);
    }
    for (auto at = state->blocks.lower_bound(begin); at != state->blocks.end() && at->first < end;)
        at = state->blocks.erase(at);
    for (auto at = state->semaphores.begin(); at != state->semaphores.end();) {
        uintptr_t key = reinterpret_cast<uintptr_t>(at->first);
        at = key >= begin && key < end ? state->semaphores.erase(at) : std::next(at);
    }
}

// Ordering() tells whether semaphore orders threads: the alarm's are V'd
// by the timer's handler, in whichever thread it interrupted.
bool Ordering(Semaphore *semaphore) { return semaphore->getTag().kind != ObjectKind::Alarm; }

} // namespace

void RaceRunStarts() {
    busy = true;
    elf::LoadSymbols();
    if (state == nullptr)
        state = new (std::malloc(sizeof(State))) State;
    state->threads.clear();
    state->semaphores.clear();
    state->granules.clear();
    state->lockSets.assign(1, HostString());
    state->blocks.clear();
    state->raced = false;
    state->checking = true;
    busy = false;
}

void RaceForked(Thread *child) {
    if (!Active())
        return;
    busy = true;
    StateOf(child); // first: it may grow the table
    ThreadState &me = StateOf(currentThread);
    ThreadState &started = state->threads[child->getNumber()];
    Publish(me, started.clock);
    CopyName(started, child->getName());
    uintptr_t stack = reinterpret_cast<uintptr_t>(child->stackBase());
    Forget(stack, stack + ThreadStackWords * sizeof(uint32_t));
    started.stackLow = stack;
    started.stackHigh = stack + ThreadStackWords * sizeof(uint32_t);
    busy = false;
}

void RaceReleased(Semaphore *semaphore) {
    if (!Active() || !Ordering(semaphore))
        return;
    busy = true;
    Publish(StateOf(currentThread), state->semaphores[semaphore]);
    busy = false;
}

void RaceAcquired(Semaphore *semaphore) {
    if (!Active() || !Ordering(semaphore))
        return;
    busy = true;
    Join(StateOf(currentThread).clock, state->semaphores[semaphore]);
    busy = false;
}

void RaceHandedOff(Thread *woken) {
    if (!Active())
        return;
    busy = true;
    StateOf(woken); // first: it may grow the table
    Publish(StateOf(currentThread), state->threads[woken->getNumber()].clock);
    busy = false;
}

void RaceLockTaken(Lock *lock) {
    if (!Active())
        return;
    busy = true;
    ThreadState &me = StateOf(currentThread);
    me.held.push_back(lock);
    me.locks = LockSetOf(me.held);
    busy = false;
}

void RaceLockGiven(Lock *lock) {
    if (!Active())
        return;
    busy = true;
    ThreadState &me = StateOf(currentThread);
    auto found = std::find(me.held.begin(), me.held.end(), lock);
    if (found != me.held.end())
        me.held.erase(found);
    me.locks = LockSetOf(me.held);
    busy = false;
}

void RaceHalting() {
    if (state != nullptr)
        state->checking = false;
}

void RaceAllocated(void *block, size_t bytes, const void *caller) {
    if (state == nullptr || busy || !state->checking)
        return;
    busy = true;
    uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    Forget(begin, begin + bytes);
    int32_t thread = currentThread != nullptr ? currentThread->getNumber() : -1;
    state->blocks[begin] = Block{bytes, caller, thread, stats != nullptr ? stats->totalTicks : 0};
    busy = false;
}

bool LastRace(RaceFound *found) {
    if (state == nullptr || !state->raced)
        return false;
    *found = state->race;
    return true;
}

namespace race {

void AccessPointAt(const volatile void *address) {
    if (!Active() || interruptObj == nullptr || interruptObj->getLevel() != IntOn)
        return;
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    uintptr_t base = reinterpret_cast<uintptr_t>(currentThread->stackBase());
    if (base != 0 && at >= base && at < base + ThreadStackWords * sizeof(uint32_t))
        return; // the thread's own locals are nobody else's
    runContext.accessPoint();
}

void CheckAccess(const void *address, size_t bytes, bool write, const void *pc) {
    if (!Active() || bytes == 0 || stats == nullptr)
        return;
    busy = true;
    ThreadState &me = StateOf(currentThread);
    int32_t thread = currentThread->getNumber();
    uintptr_t begin = reinterpret_cast<uintptr_t>(address), end = begin + bytes;
    for (uintptr_t granule = begin / 8; granule * 8 < end; granule++) {
        uintptr_t low = std::max(begin, granule * 8) - granule * 8;
        uintptr_t high = std::min(end, granule * 8 + 8) - granule * 8;
        uint8_t mask = static_cast<uint8_t>((0xFFu >> (8 - high)) & (0xFFu << low));
        Access access{thread, me.clock[thread], pc, stats->totalTicks, me.locks, mask, write};
        CheckGranule(granule, access, me.clock);
    }
    busy = false;
}

} // namespace race

} // namespace bobbin
