// main.cc -- the program's entry: start the kernel, show the menu, run the
// chosen simulation.
#include <cstdio>

#include "threads/menu.h"
#include "threads/system.h"

using namespace bobbin;

int main(int argc, char **argv) {
    Initialize(argc, argv);

    std::printf("\n\nEnter 1 to run Producers-Consumers.\n");
    std::printf("Enter 2 to run The Elevator Simulation.\n");
    std::printf("Enter 3 to run Make Water.\n");
    std::printf("Enter 4 to run The Bridge.\n");
    std::printf("\nEnter Choice (1-4): ");
    std::fflush(stdout);

    VoidNoArgFunctionPtr simulation = MenuChoice(stdin);
    if (simulation != nullptr)
        simulation();
    else
        std::printf("\nInvalid Choice BYE....\n");

    // "main" ends here; the forked threads run, and the machine halts when
    // nothing is left to do.
    currentThread->Finish();
}
