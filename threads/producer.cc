// producer.cc -- producers and consumers around a bounded buffer.
#include "threads/producer.h"

#include <cstdio>

#include "threads/run.h"
#include "threads/thread.h"

namespace bobbin {

static CircleBuff *buffer = new CircleBuff(3, "buffy");

// The module's objects change only in a run that starts it: only then are
// they built anew. The entry marks it, before it forks a thread: the
// threads' own marks would be unordered writes of one variable.
static bool used = false;

static bool rebuiltEveryRun = RebuildEveryRun([] {
    if (!used)
        return;
    used = false;
    delete buffer;
    buffer = new CircleBuff(3, "buffy");
});

CircleBuff::CircleBuff(int16_t buffsize, const char *buffName)
    : buffer(new char[buffsize]), in(0), out(0), size(buffsize), num_items(0) {
    circleLock = new Lock(buffName);
    okToPut = new Condition(buffName);
    okToGet = new Condition(buffName);
    // The three share the buffer's name; the tools that show a run tell
    // them apart by these.
    circleLock->setLabel("buffer lock");
    okToPut->setLabel("okToPut (room in the buffer)");
    okToGet->setLabel("okToGet (a letter in the buffer)");
}

CircleBuff::~CircleBuff() {
    delete circleLock;
    delete okToPut;
    delete okToGet;
    delete[] buffer;
}

void CircleBuff::putBuff(char letter) {
    buffer[in] = letter;
    in = static_cast<int16_t>((in + 1) % size);
    num_items++;
}

char CircleBuff::getBuff() {
    char letter = buffer[out];
    out = static_cast<int16_t>((out + 1) % size);
    num_items--;
    return letter;
}

Producer::Producer(const char *input, int16_t newName) : message(input), name(newName) {}

void Producer::FeedToBuff(CircleBuff *buff) {
    for (; *message != '\0'; message++) {
        buff->circleLock->Acquire();
        while (buff->isFull())
            buff->okToPut->Wait(buff->circleLock);
        buff->putBuff(*message);
        if (!buff->isEmpty())
            buff->okToGet->Signal(buff->circleLock);
        buff->circleLock->Release();
    }
}

Consumer::Consumer(int16_t newName) : name(newName) {}

void Consumer::EatFromBuff(CircleBuff *buff) {
    for (int take = 0; take < 12; take++) {
        buff->circleLock->Acquire();
        while (buff->isEmpty())
            buff->okToGet->Wait(buff->circleLock);
        // Printed under the lock, so the printed order is the taking order.
        std::putchar(buff->getBuff());
        if (!buff->isFull())
            buff->okToPut->Signal(buff->circleLock);
        buff->circleLock->Release();
    }
}

// The producer or consumer lives on its thread's own stack: a finished
// producer's would otherwise be lost on the heap, and a blocked consumer's
// held by nothing but a register the compiler need not keep.
void CallFuncs(intptr_t which) {
    if (which % 2 == 1) {
        Producer producer("Hello World", static_cast<int16_t>(which));
        producer.FeedToBuff(buffer);
    } else {
        Consumer consumer(static_cast<int16_t>(which));
        consumer.EatFromBuff(buffer);
    }
}

// Each thread's label for the tools that show a run: odd arguments
// produce, even ones consume, as CallFuncs has it.
static char threadLabels[21][16];

void ProdCom() {
    used = true;
    for (int32_t i = 1; i <= 20; i++) {
        Thread *t = new Thread("forked thread");
        std::snprintf(threadLabels[i], sizeof threadLabels[i], "%s %d",
                      i % 2 == 1 ? "producer" : "consumer", (i + 1) / 2);
        t->setLabel(threadLabels[i]);
        t->Fork(CallFuncs, i);
    }
}

} // namespace bobbin
