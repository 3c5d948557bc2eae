// synclist_test.cc -- the synchronized list: order, blocking removers, and
// a woken remover that must test for an item again.
#include "threads/synclist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/kernel.h"
#include "threads/system.h"

using namespace bobbin;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

SynchList *queue;
char items[4] = {'a', 'b', 'c', 'd'};

void Remover(intptr_t) {
    char *item = static_cast<char *>(queue->Remove());
    std::printf("%s took %c\n", currentThread->getName(), *item);
}

void PrintItem(intptr_t item) { std::printf("[%c]", *reinterpret_cast<char *>(item)); }

TEST(SynchList, ItemsLeaveInOrderAndRemoveDoesNotBlockWhenFull) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        queue->Mapcar(PrintItem); // empty: no call
        for (char &item : items)
            queue->Append(&item);
        queue->Mapcar(PrintItem);
        std::printf("\n");
        for (int i = 0; i < 4; i++)
            std::printf("%c", *static_cast<char *>(queue->Remove()));
        std::printf("\n");
        delete queue;
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "[a][b][c][d]\nabcd\n");
}

TEST(SynchList, RemoveOnAnEmptyListWithNobodyElseHaltsTheMachine) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        std::printf("removing\n");
        queue->Remove();
        std::printf("removed\n");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "removing\n");
}

TEST(SynchList, OneAppendReleasesExactlyOneWaitingRemover) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        Spawn("R1", Remover);
        Spawn("R2", Remover);
        currentThread->Yield(); // both wait on the empty list
        queue->Append(&items[0]);
        std::printf("appended\n");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "appended\nR1 took a\n");
}

TEST(SynchList, WokenRemoversTakeTheItemsInTheOrderTheyAreReady) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        Spawn("R1", Remover);
        currentThread->Yield();   // R1 waits
        queue->Append(&items[1]); // R1 is ready...
        Spawn("R2", Remover);     // ...and R2 behind it
        queue->Append(&items[2]);
        currentThread->Yield();
        std::printf("main again\n");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "R1 took b\nR2 took c\nmain again\n");
}

// The woken remover must be behind another remover on the ready list: that
// one takes the item first, and the woken one finds the list empty again.
TEST(SynchList, AWokenRemoverThatFindsTheListEmptyWaitsAgain) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        Spawn("R1", Remover);
        currentThread->Yield();   // R1 waits on the empty list
        Spawn("R2", Remover);     // R2 is ready...
        queue->Append(&items[0]); // ...ahead of R1, whom this wakes
        currentThread->Yield();   // R2 takes a; R1 finds nothing and waits
        std::printf("main appends again\n");
        queue->Append(&items[1]);
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "R2 took a\nmain appends again\nR1 took b\n");
}

TEST(SynchListDeathTest, ANullItemFailsItsAssertion) {
    harness::ExpectAssertion(RunKernel({},
                                       [] {
                                           queue = new SynchList();
                                           queue->Append(nullptr);
                                           queue->Remove();
                                       }),
                             "threads/synclist.cc");
}

} // namespace
