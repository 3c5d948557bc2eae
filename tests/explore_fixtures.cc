// explore_fixtures.cc -- the small programs of explore_fixtures.h.
#include "tests/explore_fixtures.h"

#include <gtest/gtest.h>

#include "tests/kernel.h"
#include "threads/program.h"

using namespace bobbin;

namespace explore_fixtures {

// An unknown name fails the test without stopping it, so the caller still gets a default-made
// target.
explore::Target Find(const char *name) {
    explore::Target target;
    EXPECT_TRUE(explore::FindTarget(name, &target)) << name;
    return target;
}

namespace {
int phase;
} // namespace

void Planted() {
    // Runs repeat in one process, so each must start from phase 0.
    phase = 0;
    harness::Spawn("A", [](intptr_t) {
        phase = 1;
        Work(10);
        phase = 2;
        Work(10);
        phase = 3;
    });
    harness::Spawn("B", [](intptr_t) {
        if (phase == 1) {
            Work(10);
            // Fails if A, let in during B's work, has set phase to 2.
            ASSERT(phase == 1);
        }
    });
}

void Tiny() {
    // With an empty body, choice points come only from forking and switching.
    harness::Spawn("idle", [](intptr_t) {});
}

} // namespace explore_fixtures
