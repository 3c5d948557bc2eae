// h2o.cc -- water from four hydrogen atoms and two oxygen atoms: an oxygen
// waits for two hydrogens and lets exactly those two go with it. The
// counts are statics set where they are defined.
//
// Correct: every wait is a while: a hydrogen that wakes takes a place in a
// molecule only if one is still free, since a hydrogen that just came may
// have taken it first.
#include "threads/program.h"

using namespace bobbin;

static Lock *lock = new Lock("water");
static Condition *hydrogenHere = new Condition("hydrogen here");
static Condition *bonded = new Condition("bonded");
static int hydrogens = 0; // hydrogens waiting for an oxygen
static int places = 0;    // places in molecules given out and not yet taken
static int inMolecules = 0;
static int molecules = 0;

static void Hydrogen(intptr_t id) {
    SleepFor(5 * id);
    lock->Acquire();
    hydrogens++;
    hydrogenHere->Signal(lock);
    while (places == 0)
        bonded->Wait(lock);
    places--;
    ASSERT(places >= 0);
    inMolecules++;
    lock->Release();
    Work(10);
}

static void Oxygen(intptr_t id) {
    SleepFor(8 * id);
    lock->Acquire();
    while (hydrogens < 2)
        hydrogenHere->Wait(lock);
    hydrogens -= 2;
    places += 2;
    molecules++;
    bonded->Signal(lock);
    bonded->Signal(lock);
    lock->Release();
    DEBUG('p', "a molecule of water\n");
}

static void Setup() {
    ExpectEveryThreadFinished();
    ExpectAtHalt("two molecules, four hydrogens in them",
                 [] { return molecules == 2 && inMolecules == 4; });
    for (int i = 0; i < 4; i++)
        (new Thread("H"))->Fork(Hydrogen, i);
    for (int i = 0; i < 2; i++)
        (new Thread("O"))->Fork(Oxygen, i);
}

BOBBIN_PROGRAM(Setup)
