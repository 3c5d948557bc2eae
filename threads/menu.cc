// menu.cc -- from the character typed to the simulation it chooses.
#include "threads/menu.h"

#include <stdio_ext.h>

#include <cstdio>

#include "threads/bridge.h"
#include "threads/elevator.h"
#include "threads/producer.h"
#include "threads/water.h"

namespace bobbin {

const Simulation simulations[Simulations] = {{"Producers-Consumers", ProdCom},
                                             {"The Elevator Simulation", StartElevatorSimulation},
                                             {"Make Water", TurnOnFaucet},
                                             {"The Bridge", OpenBridge}};

const Simulation *SimulationFor(int c) {
    return c >= '1' && c < '1' + Simulations ? &simulations[c - '1'] : nullptr;
}

const Simulation *MenuChoice(FILE *in) {
    // Only the character typed now counts: drop what the C library already
    // holds for the stream, then read one; the rest of the line stays.
    __fpurge(in);
    return SimulationFor(std::getc(in));
}

void Menu() {
    std::printf("\n\n");
    for (int i = 0; i < Simulations; i++)
        std::printf("Enter %d to run %s.\n", i + 1, simulations[i].title);
    std::printf("\nEnter Choice (1-4): ");
    std::fflush(stdout);

    const Simulation *simulation = MenuChoice(stdin);
    if (simulation != nullptr)
        simulation->entry();
    else
        std::printf("\nInvalid Choice BYE....\n");
}

} // namespace bobbin
