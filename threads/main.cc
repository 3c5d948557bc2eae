// main.cc -- the program's entry: start the kernel, show the menu, run the
// chosen simulation.
#include <stdio_ext.h>

#include <cstdio>

#include "threads/bridge.h"
#include "threads/elevator.h"
#include "threads/producer.h"
#include "threads/system.h"
#include "threads/water.h"

using namespace bobbin;

int main(int argc, char **argv) {
    Initialize(argc, argv);

    std::printf("\n\nEnter 1 to run Producers-Consumers.\n");
    std::printf("Enter 2 to run The Elevator Simulation.\n");
    std::printf("Enter 3 to run Make Water.\n");
    std::printf("Enter 4 to run The Bridge.\n");
    std::printf("\nEnter Choice (1-4): ");
    std::fflush(stdout);

    // Only the character typed now counts: drop what the C library already
    // holds for standard input, then read one; the rest of the line stays.
    __fpurge(stdin);
    switch (std::getchar()) {
    case '1':
        ProdCom();
        break;
    case '2':
        StartElevatorSimulation();
        break;
    case '3':
        TurnOnFaucet();
        break;
    case '4':
        OpenBridge();
        break;
    default:
        std::printf("\nInvalid Choice BYE....\n");
        break;
    }

    // "main" ends here; the forked threads run, and the machine halts when
    // nothing is left to do.
    currentThread->Finish();
}
