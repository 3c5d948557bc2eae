// synch_test.cc -- semaphores, locks and Mesa-style condition variables.
#include "threads/synch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/kernel.h"
#include "threads/system.h"

using namespace bobbin;
using harness::ExpectAssertion;
using harness::Misuse;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

void Say(const char *text) { std::printf("%s\n", text); }

// Thread functions take a single intptr_t, so a scenario shares its objects with them through
// these globals. Each scenario assigns the ones it needs before the threads that use them can run.
Semaphore *sem;
Lock *lock;
Condition *cond;

// ---------------------------------------------------------------- semaphores

TEST(Semaphore, PWithNothingElseToRunHaltsTheMachine) {
    harness::Outcome run = RunKernel({}, [] {
        Semaphore *never = new Semaphore("never", 0);
        Say("before");
        // The count is 0 and there is no other thread to call V, so main blocks with nothing ready
        // to run and the machine halts. "after" must never appear.
        never->P();
        Say("after");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "before\n");
}

TEST(Semaphore, VIsRememberedByTheCount) {
    harness::Outcome run = RunKernel({}, [] {
        Semaphore *s = new Semaphore("s", 0);
        s->V();
        s->V();
        std::printf("value %d\n", s->getValue());
        // The two units stored by the V calls let the count go 2, 1, 0 without main giving up the
        // processor.
        s->P();
        s->P(); // both pass: no blocking
        std::printf("value %d\n", s->getValue());
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "value 2\nvalue 0\n");
}

// The name travels as a pointer cast to intptr_t; callers pass string literals, which outlive the
// thread.
void Taker(intptr_t name) {
    sem->P();
    std::printf("%s passes\n", reinterpret_cast<const char *>(name));
}

// V reserves nothing for the thread it wakes: it only raises the count and makes the thread ready.
// Here main takes the count from 1 back to 0 before A runs, so A has to test the count again in P
// and loses its place to D.
TEST(Semaphore, AWokenThreadThatLostItsUnitWaitsAgainAtTheTail) {
    harness::Outcome run = RunKernel({}, [] {
        sem = new Semaphore("s", 0);
        Spawn("A", Taker, reinterpret_cast<intptr_t>("A"));
        Spawn("D", Taker, reinterpret_cast<intptr_t>("D"));
        currentThread->Yield(); // A, then D, wait in P: the queue is A, D
        sem->V();               // A is ready, the unit free...
        sem->P();               // ...and main takes it first
        currentThread->Yield(); // A finds 0 and queues behind D
        Say("main gives two units");
        // The first V readies D and the second A. Both run once main finishes, taking the count
        // from 2 to 0 in that order.
        sem->V();
        sem->V();
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "main gives two units\nD passes\nA passes\n");
}

// ---------------------------------------------------------------- locks

void Contender(intptr_t) {
    // Main holds the lock on the first attempt, so the lines below can be printed only after
    // main's Release.
    lock->Acquire();
    Say("contender holds the lock");
    std::printf("contender owns: %d\n", lock->isHeldByCurrentThread());
    lock->Release();
}

TEST(Lock, ExcludesUntilReleased) {
    harness::Outcome run = RunKernel({}, [] {
        lock = new Lock("l");
        lock->Acquire();
        Spawn("contender", Contender);
        currentThread->Yield(); // the contender blocks in Acquire
        std::printf("main owns: %d\n", lock->isOwner(currentThread));
        Say("main releases");
        // Release makes the contender ready but does not switch to it, which is why "main owns: 0"
        // comes out before the contender's lines. The Yield that follows lets it run.
        lock->Release();
        std::printf("main owns: %d\n", lock->isOwner(currentThread));
        currentThread->Yield();
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "main owns: 1\nmain releases\nmain owns: 0\n"
                                        "contender holds the lock\ncontender owns: 1\n");
}

// ---------------------------------------------------------------- conditions

void Waiter(intptr_t name) {
    lock->Acquire();
    // Wait gives up the lock while the thread waits; otherwise the next waiter could not get past
    // its own Acquire. It returns with the lock held again, and the expected output also pins that
    // interrupts are off at that point.
    cond->Wait(lock);
    std::printf("%s back, interrupts %s, owns %d\n", reinterpret_cast<const char *>(name),
                interruptObj->getLevel() == IntOff ? "off" : "on", lock->isHeldByCurrentThread());
    lock->Release();
}

intptr_t Name(const char *name) { return reinterpret_cast<intptr_t>(name); }

TEST(Condition, BroadcastWakesEveryWaiterInWaitingOrder) {
    harness::Outcome run = RunKernel({}, [] {
        lock = new Lock("l");
        cond = new Condition("c");
        Spawn("W1", Waiter, Name("W1"));
        Spawn("W2", Waiter, Name("W2"));
        Spawn("W3", Waiter, Name("W3"));
        currentThread->Yield(); // all three wait
        lock->Acquire();
        // Broadcast moves all three waiters to the ready list, but each must own the lock before
        // its Wait returns. They therefore queue on the lock while main holds it, and come back
        // one at a time, W1 first, after main releases it.
        cond->Broadcast(lock);
        Say("broadcast, lock still held");
        currentThread->Yield(); // each waiter blocks re-acquiring the lock
        Say("main releases");
        lock->Release();
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "broadcast, lock still held\nmain releases\n"
                                        "W1 back, interrupts off, owns 1\n"
                                        "W2 back, interrupts off, owns 1\n"
                                        "W3 back, interrupts off, owns 1\n");
}

TEST(Condition, SignalWakesOnlyTheOldestAndIsNotRemembered) {
    harness::Outcome run = RunKernel({}, [] {
        lock = new Lock("l");
        cond = new Condition("c");
        lock->Acquire();
        cond->Signal(lock); // nobody waits: lost
        cond->Broadcast(lock);
        lock->Release();
        Spawn("W1", Waiter, Name("W1"));
        Spawn("W2", Waiter, Name("W2"));
        // Both threads reach Wait here, W1 first. Had the early Signal or Broadcast been
        // remembered, a waiter would return at once and the later Signal would free the other, so
        // "W2 back" would show up in the output.
        currentThread->Yield();
        lock->Acquire();
        cond->Signal(lock);
        lock->Release();
        currentThread->Yield(); // W1 returns; W2 waits for good
        // Once main finishes, W2 is still blocked and nothing is ready, so the machine halts
        // without W2 printing a line.
        Say("main done");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "W1 back, interrupts off, owns 1\nmain done\n");
}

class SynchMisuseDeathTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(SynchMisuseDeathTest, StopsWithTheAssertionMessage) {
    harness::Outcome run = RunKernel({}, [] {
        lock = new Lock("l");
        cond = new Condition("c");
        // The bodies use the globals, so the lock and the condition must be created first. Both
        // are fresh for each case: the lock is free and nobody waits.
        GetParam().body();
    });
    ExpectAssertion(run, GetParam().file);
}

// The thread finishes without releasing, which leaves the lock owned by someone other than main.
void TakeLock(intptr_t) { lock->Acquire(); }

// The label becomes part of the test's name, so it must be unique in this list and hold only
// letters, digits and underscores. The last field is the source file the assertion message must
// name.
INSTANTIATE_TEST_SUITE_P(
    Kernel, SynchMisuseDeathTest,
    ::testing::Values(
        Misuse{"release_free_lock", [] { lock->Release(); }, "threads/lock.cc"},
        Misuse{"release_others_lock",
               [] {
                   // The Yield lets the holder take the lock and finish. Main's Release then meets
                   // a lock that is taken but not its own, a different case from the free lock
                   // above.
                   Spawn("holder", TakeLock);
                   currentThread->Yield();
                   lock->Release();
               },
               "threads/lock.cc"},
        Misuse{"wait_without_lock", [] { cond->Wait(lock); }, "threads/condition_calls.cc"},
        Misuse{"signal_without_lock", [] { cond->Signal(lock); }, "threads/condition_calls.cc"},
        Misuse{"broadcast_without_lock", [] { cond->Broadcast(lock); },
               "threads/condition_calls.cc"}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return info.param.label; });

} // namespace
