// readers_writers.cc -- readers share the data, a writer has it alone.
//
// Three readers and two writers use one piece of data. Any number of readers
// may be inside at once; a writer enters only when nobody is inside, and
// while a writer waits no new reader enters, so the writers are not starved.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Readers = 3;
constexpr int Writers = 2;
constexpr int Rounds = 3;

const char *const readerNames[Readers] = {"reader 0", "reader 1", "reader 2"};
const char *const writerNames[Writers] = {"writer 0", "writer 1"};

// The monitor: who is inside, who waits to write.
Lock *room;
Condition *readable; // no writer inside or waiting
Condition *writable; // nobody inside
int readersInside;
bool writerInside;
int writersWaiting;

int version; // the data: how often it was written
int reads;
int writes;

void StartRead(int id) {
    room->Acquire();
    while (writerInside || writersWaiting > 0)
        readable->Wait(room);
    readersInside++;
    DEBUG('p', "Reader %d comes in (readers inside: %d).\n", id, readersInside);
    room->Release();
}

void EndRead(int id) {
    room->Acquire();
    readersInside--;
    DEBUG('p', "Reader %d leaves (readers inside: %d).\n", id, readersInside);
    reads++;
    if (readersInside == 0)
        writable->Signal(room);
    room->Release();
}

void StartWrite(int id) {
    room->Acquire();
    writersWaiting++;
    while (writerInside || readersInside > 0)
        writable->Wait(room);
    writersWaiting--;
    writerInside = true;
    DEBUG('p', "Writer %d comes in (readers inside: %d).\n", id, readersInside);
    room->Release();
}

void EndWrite(int id) {
    room->Acquire();
    writerInside = false;
    DEBUG('p', "Writer %d leaves.\n", id);
    writes++;
    writable->Signal(room);
    readable->Broadcast(room);
    room->Release();
}

void Reader(intptr_t arg) {
    int id = static_cast<int>(arg);
    for (int round = 0; round < Rounds; round++) {
        alarm->GoToSleepUntil(stats->totalTicks + 30 + 20 * id);
        StartRead(id);
        // A reader never shares the data with a writer.
        ASSERT(!writerInside);
        DEBUG('p', "Reader %d reads version %d.\n", id, version);
        Work(40);
        EndRead(id);
    }
}

void Writer(intptr_t arg) {
    int id = static_cast<int>(arg);
    for (int round = 0; round < Rounds; round++) {
        alarm->GoToSleepUntil(stats->totalTicks + 40 + 30 * id);
        StartWrite(id);
        // A writer has the data alone.
        ASSERT(readersInside == 0);
        version++;
        DEBUG('p', "Writer %d writes version %d.\n", id, version);
        Work(40);
        EndWrite(id);
    }
}

void Setup() {
    room = new Lock("room");
    readable = new Condition("readable");
    writable = new Condition("writable");
    readersInside = 0;
    writerInside = false;
    writersWaiting = 0;
    version = reads = writes = 0;
    ExpectAtHalt("every read and write was done",
                 [] { return reads == Readers * Rounds && writes == Writers * Rounds; });
    for (int i = 0; i < Readers; i++)
        (new Thread(readerNames[i]))->Fork(Reader, i);
    for (int i = 0; i < Writers; i++)
        (new Thread(writerNames[i]))->Fork(Writer, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
