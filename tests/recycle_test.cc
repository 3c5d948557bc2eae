// recycle_test.cc -- the kernel's free lists: a block given back is built
// anew when it is handed out again, and each type keeps its own.
#include <gtest/gtest.h>

#include "threads/recycle.h"

using namespace bobbin;

namespace {

struct Counted {
    static inline int alive = 0;
    int mark = 7;
    double room = 0; // larger than the free list's link
    Counted() { alive++; }
    explicit Counted(int given) : mark(given) { alive++; }
    ~Counted() { alive--; }
};

struct Other {
    long words[4] = {1, 2, 3, 4};
};

TEST(Recycled, ABlockGivenBackIsBuiltAnewWhenHandedOutAgain) {
    Counted *first = MakeRecycled<Counted>(3);
    EXPECT_EQ(first->mark, 3);
    EXPECT_EQ(Counted::alive, 1);
    first->mark = 99;
    Recycle(first);
    EXPECT_EQ(Counted::alive, 0);
    Recycle<Counted>(nullptr); // nothing, as delete of null
    Counted *second = MakeRecycled<Counted>();
    EXPECT_EQ(second->mark, 7); // not what the last owner left
    EXPECT_EQ(Counted::alive, 1);
    if (!BOBBIN_ASAN) {
        EXPECT_EQ(second, first); // the block came back
    }
    // An object made by the free list may be deleted, and one made by new
    // given back: the blocks are the allocator's, of the type's size.
    delete second;
    Recycle(new Counted(5));
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Recycled, EachTypeHandsOutOnlyItsOwnBlocks) {
    Counted *counted = MakeRecycled<Counted>();
    Recycle(counted);
    Other *other = MakeRecycled<Other>();
    EXPECT_NE(static_cast<void *>(other), static_cast<void *>(counted));
    EXPECT_EQ(other->words[3], 4);
    Recycle(other);
}

} // namespace
