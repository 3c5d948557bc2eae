// stackarea_web.cc -- stack areas on WebAssembly: plain memory of the
// module's heap. Its memory has no pages to protect and the module no
// signals to catch, so an area has no guard page; the guard word in its
// lowest word is what notices an overflow, at the next switch.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/sysdep.h"
#include "threads/stackarea.h"
#include "threads/thread.h"

namespace bobbin {

static constexpr size_t AreaBytes = ThreadStackWords * sizeof(uint32_t);

// The areas given back, kept for the next threads, last given first taken.
static std::vector<uint32_t *> freeAreas;
static size_t inUse = 0;
static size_t prepared = 0;

uint32_t *AllocateStackArea(const char *owner) {
    uint32_t *area = nullptr;
    if (!freeAreas.empty()) {
        area = freeAreas.back();
        freeAreas.pop_back();
    } else {
        if (prepared == MaxStackAreas) {
            std::fprintf(
                stderr, "Thread \"%s\" is one too many: more than 16,384 threads at once\n", owner);
            std::fflush(stderr);
            Abort();
        }
        area = static_cast<uint32_t *>(std::aligned_alloc(16, AreaBytes));
        if (area == nullptr) {
            std::fprintf(stderr,
                         "Thread \"%s\" is one too many: the host gives no memory for its stack\n",
                         owner);
            std::fflush(stderr);
            Abort();
        }
        prepared++;
    }
    inUse++;
    return area;
}

void FreeStackArea(uint32_t *area) {
    ASSERT(area != nullptr && inUse > 0);
    inUse--;
    freeAreas.push_back(area);
}

void UseSignalStack() {}

const char *GuardPageOwner(const void *) { return nullptr; }

size_t StackAreasInUse() { return inUse; }

size_t StackAreasPrepared() { return prepared; }

void ReleaseStackAreas() {
    ASSERT(inUse == 0);
    for (uint32_t *area : freeAreas)
        std::free(area);
    freeAreas.clear();
    prepared = 0;
}

} // namespace bobbin
