// water.cc -- the water reaction.
#include "threads/water.h"

#include <cstdio>

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/run.h"
#include "threads/system.h"

namespace bobbin {

static Reaction *reaction = new Reaction();

// The module's objects change only in a run that starts it: only then are
// they built anew. The entry marks it, before it forks a thread: the
// threads' own marks would be unordered writes of one variable.
static bool used = false;

static bool rebuiltEveryRun = RebuildEveryRun([] {
    if (!used)
        return;
    used = false;
    delete reaction;
    reaction = new Reaction();
});

Reaction::Reaction()
    : reactionLock(new Lock("Reaction Lock")), okHToGo(new Condition("okHToGo")),
      okOToGo(new Condition("okOToGo")), numHwaiting(0), numOwaiting(0) {}

Reaction::~Reaction() {
    delete reactionLock;
    delete okHToGo;
    delete okOToGo;
}

void Reaction::hReady() {
    reactionLock->Acquire();
    DEBUG('p', "Hydrogen\n");
    numHwaiting++;
    okOToGo->Signal(reactionLock);
    // One wait, no loop: when it returns, an oxygen atom has used this one.
    okHToGo->Wait(reactionLock);
    reactionLock->Release();
    currentThread->Finish();
}

void Reaction::oReady() {
    reactionLock->Acquire();
    DEBUG('p', "Oxygen\n");
    while (numHwaiting < 2)
        okOToGo->Wait(reactionLock);
    numHwaiting -= 2;
    okHToGo->Signal(reactionLock);
    okHToGo->Signal(reactionLock);
    makeWater();
    reactionLock->Release();
    currentThread->Finish();
}

void Reaction::makeWater() { DEBUG('p', "Water was made\n"); }

// Each atom's label for the tools that show a run: "atom N" until its kind
// is drawn, then the kind.
static char atomLabels[35][16];

// The fork argument only numbers the atom; the kind is drawn after the sleep.
void StartWater(intptr_t atom) {
    alarm->GoToSleepUntil(stats->totalTicks + 500);
    int16_t kind = static_cast<int16_t>((Random() % 10007) % 3);
    if (atom >= 0 && atom < 35)
        std::snprintf(atomLabels[atom], sizeof atomLabels[atom], "%s %d",
                      kind == 2 ? "oxygen" : "hydrogen", static_cast<int>(atom));
    if (kind == 2)
        reaction->oReady();
    else
        reaction->hReady();
}

void TurnOnFaucet() {
    used = true;
    for (int32_t i = 0; i <= 34; i++) {
        Thread *t = new Thread("forked thread");
        std::snprintf(atomLabels[i], sizeof atomLabels[i], "atom %d", i);
        t->setLabel(atomLabels[i]);
        t->Fork(StartWater, i);
    }
}

} // namespace bobbin
