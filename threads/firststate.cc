// firststate.cc -- a program's static data, put back before every run.
#include "threads/firststate.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "threads/synch.h"
#include "threads/utility.h"

namespace bobbin {

namespace {

// Range is one remembered piece of memory and its copy, taken before the
// first run. The table is plain data, ready before any entry remembers.
struct Range {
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

// KeptLink is a registry link inside a remembered range, kept across the
// copy: the registry may have changed its neighbours since.
struct KeptLink {
    unsigned char *at;
    size_t bytes;
    unsigned char saved[32];
};
std::vector<KeptLink> keptLinks;

bool Remembered(const void *at) {
    const unsigned char *byte = static_cast<const unsigned char *>(at);
    if (byte < lowest || byte >= highest)
        return false;
    for (int i = 0; i < rangeCount; i++)
        if (byte >= ranges[i].begin && byte < ranges[i].begin + ranges[i].bytes)
            return true;
    return false;
}

void KeepLink(void *link, size_t bytes) {
    if (!Remembered(link))
        return;
    KeptLink kept{static_cast<unsigned char *>(link), bytes, {}};
    // An Enlisted is two pointers and a serial.
    ASSERT(bytes <= sizeof kept.saved);
    std::memcpy(kept.saved, link, bytes);
    keptLinks.push_back(kept);
}

// CopyBytes() copies as memcpy does. Under AddressSanitizer the ranges hold
// the poisoned red zones between the program's variables, which memcpy
// would refuse to touch.
#if BOBBIN_ASAN
[[gnu::no_sanitize_address, gnu::noinline, gnu::optimize("no-tree-loop-distribute-patterns")]] void
CopyBytes(unsigned char *to, const unsigned char *from, size_t bytes) {
    for (size_t i = 0; i < bytes; i++)
        to[i] = from[i];
}
#else
void CopyBytes(unsigned char *to, const unsigned char *from, size_t bytes) {
    std::memcpy(to, from, bytes);
}
#endif

} // namespace

void RememberFirstState(void *begin, void *end) {
    if (begin == nullptr || end <= begin)
        return;
    // Once a run has started, a range remembered now would start from that
    // run's state, not the first.
    ASSERT(!copied);
    // A tool links a handful of programs of four ranges each.
    ASSERT(rangeCount < MaxRanges);
    unsigned char *first = static_cast<unsigned char *>(begin);
    unsigned char *last = static_cast<unsigned char *>(end);
    ranges[rangeCount++] = Range{first, static_cast<size_t>(last - first), nullptr};
    if (lowest == nullptr || first < lowest)
        lowest = first;
    if (last > highest)
        highest = last;
}

void RestoreFirstState() {
    if (!copied) {
        for (int i = 0; i < rangeCount; i++) {
            ranges[i].first = static_cast<unsigned char *>(std::malloc(ranges[i].bytes));
            ASSERT(ranges[i].first != nullptr);
            CopyBytes(ranges[i].first, ranges[i].begin, ranges[i].bytes);
        }
        copied = true;
        return;
    }
    keptLinks.clear();
    VisitRegistryLinks(KeepLink);
    for (int i = 0; i < rangeCount; i++)
        CopyBytes(ranges[i].begin, ranges[i].first, ranges[i].bytes);
    for (const KeptLink &kept : keptLinks)
        std::memcpy(kept.at, kept.saved, kept.bytes);
}

size_t FirstStateBytes() {
    size_t bytes = 0;
    for (int i = 0; i < rangeCount; i++)
        bytes += ranges[i].bytes;
    return bytes;
}

} // namespace bobbin
