// water.h -- menu choice 3: atoms become hydrogen or oxygen at random and
// combine two to one into water.
#pragma once

#include <cstdint>

#include "threads/synch.h"

namespace bobbin {

// Reaction is the monitor that joins two hydrogen atoms and one oxygen atom.
class Reaction {
  public:
    Reaction();
    // ~Reaction() frees the lock and the conditions; nobody may be waiting.
    ~Reaction();

    // hReady(): a hydrogen atom arrives and waits to be used in a molecule.
    [[noreturn]] void hReady();
    // oReady(): an oxygen atom arrives, waits for two unused hydrogen atoms
    // and makes water.
    [[noreturn]] void oReady();
    void makeWater();

  private:
    Lock *reactionLock;
    Condition *okHToGo;
    Condition *okOToGo;
    int16_t numHwaiting;                  // hydrogen arrived and not yet used
    [[maybe_unused]] int16_t numOwaiting; // kept for its name; nothing uses it
};

// StartWater() is every atom thread's body.
[[noreturn]] void StartWater(intptr_t i);

// TurnOnFaucet() forks the 35 atom threads and returns.
void TurnOnFaucet();

} // namespace bobbin
