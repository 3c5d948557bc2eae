// rwlock_broken.cc -- readers and writers around one shared value, with the
// lock and the conditions as static objects and the counts set where they are
// defined.
//
// BROKEN: a writer waits only for the other writer, not for the readers
// inside: it can write while a reader reads.
#include "threads/program.h"

using namespace bobbin;

static Lock lock("rw lock");
static Condition canRead("can read");
static Condition canWrite("can write");
static int readers = 0;
static bool writing = false;
static int writersWaiting = 0;
static int value = 0;

static void Reader(intptr_t id) {
    for (int i = 0; i < 3; i++) {
        SleepFor(30 + 10 * id);
        lock.Acquire();
        while (writing || writersWaiting > 0)
            canRead.Wait(&lock);
        readers++;
        lock.Release();

        ASSERT(!writing);
        DEBUG('p', "reader %d sees %d\n", (int)id, value);
        Work(40);

        lock.Acquire();
        readers--;
        if (readers == 0)
            canWrite.Signal(&lock);
        lock.Release();
    }
}

static void Writer(intptr_t id) {
    for (int i = 0; i < 3; i++) {
        SleepFor(50 + 20 * id);
        lock.Acquire();
        writersWaiting++;
        while (writing)
            canWrite.Wait(&lock);
        writersWaiting--;
        writing = true;
        lock.Release();

        ASSERT(readers == 0);
        value++;
        Work(40);

        lock.Acquire();
        writing = false;
        canWrite.Signal(&lock);
        canRead.Broadcast(&lock);
        lock.Release();
    }
}

static void Start() {
    ExpectEveryThreadFinished();
    for (int i = 0; i < 3; i++)
        (new Thread("reader"))->Fork(Reader, i);
    for (int i = 0; i < 2; i++)
        (new Thread("writer"))->Fork(Writer, i);
}

BOBBIN_PROGRAM(Start)
