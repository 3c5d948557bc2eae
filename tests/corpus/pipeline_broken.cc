// pipeline_broken.cc -- a bounded buffer of four slots between one producer
// and two consumers; the buffer is a static array with an initialiser.
//
// BROKEN: a consumer that wakes takes an item without looking again (if,
// not while, around Wait); the other consumer can have emptied the buffer
// before the woken one has the lock back.
#include "threads/program.h"

using namespace bobbin;

static const int Size = 4;
static const int Items = 10;
static int buffer[Size] = {0, 0, 0, 0};
static int in = 0, out = 0, count = 0;
static int consumed = 0;
static Lock *lock = new Lock("buffer lock");
static Condition *notEmpty = new Condition("not empty");
static Condition *notFull = new Condition("not full");

static void Producer(intptr_t) {
    for (int i = 1; i <= Items; i++) {
        SleepFor(15);
        lock->Acquire();
        while (count == Size)
            notFull->Wait(lock);
        buffer[in] = i;
        in = (in + 1) % Size;
        count++;
        notEmpty->Signal(lock);
        lock->Release();
    }
}

static void Consumer(intptr_t id) {
    for (int i = 0; i < Items / 2; i++) {
        lock->Acquire();
        if (count == 0)
            notEmpty->Wait(lock);
        ASSERT(count > 0);
        int item = buffer[out];
        out = (out + 1) % Size;
        count--;
        consumed++;
        notFull->Signal(lock);
        lock->Release();
        DEBUG('p', "consumer %d got %d\n", (int)id, item);
        Work(60);
    }
}

static void Setup() {
    (new Thread("producer"))->Fork(Producer, 0);
    (new Thread("consumer A"))->Fork(Consumer, 0);
    (new Thread("consumer B"))->Fork(Consumer, 1);
    ExpectEveryThreadFinished();
}

BOBBIN_PROGRAM(Setup)
