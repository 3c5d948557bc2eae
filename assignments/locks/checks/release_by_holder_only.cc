// release_by_holder_only.cc -- a release by a thread that does not hold the
// lock is refused, as the kernel refuses it: with an assertion, in the
// thread "intruder", which ends the run there. The check expects exactly
// that failure; an intruder whose Release returns fails another way.
#include "threads/program.h"

using namespace bobbin;

namespace {

Lock *lock;
bool held;

void Holder(intptr_t) {
    lock->Acquire();
    held = true;
    currentThread->Yield(); // the intruder runs while the lock is held
    lock->Release();
}

void Intruder(intptr_t) {
    while (!held)
        currentThread->Yield();
    lock->Release();
    // Only a Release that did not refuse comes back here.
    ASSERT(!"a release by a thread that does not hold the lock was let through");
}

void Setup() {
    lock = new Lock("the lock");
    held = false;
    (new Thread("holder"))->Fork(Holder, 0);
    (new Thread("intruder"))->Fork(Intruder, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
