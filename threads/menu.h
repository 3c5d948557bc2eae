// menu.h -- the menu's simulations, and reading its one character.
#pragma once

#include <cstdio>

#include "threads/utility.h"

namespace bobbin {

// Simulation is one of the menu's choices: its title, as the menu shows it,
// and its entry, which forks the simulation's threads and returns.
struct Simulation {
    const char *title;
    VoidNoArgFunctionPtr entry;
};

// Simulations is the number of choices; simulations[i] is chosen by the
// character '1' + i.
constexpr int Simulations = 4;
extern const Simulation simulations[Simulations];

// SimulationFor() is the simulation the character c chooses, or null for
// any other character and for EOF.
const Simulation *SimulationFor(int c);

// MenuChoice() discards whatever in has buffered, reads one character and
// returns the simulation it chooses, or null. Only that character is read:
// the rest of the line stays unread.
const Simulation *MenuChoice(FILE *in);

// Menu() is the menu program on the thread "main": it shows the menu, reads
// the choice from standard input and forks the chosen simulation's
// threads, or says the choice is invalid. It returns; "main" then finishes.
void Menu();

} // namespace bobbin
