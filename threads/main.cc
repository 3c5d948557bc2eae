// main.cc -- the program's entry: start the kernel, show the menu, run the
// chosen simulation.
#include <cstdio>

#include "threads/menu.h"
#include "threads/system.h"

using namespace bobbin;

int main(int argc, char **argv) {
    Initialize(argc, argv);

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

    // "main" ends here; the forked threads run, and the machine halts when
    // nothing is left to do.
    currentThread->Finish();
}
