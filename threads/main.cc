// main.cc -- the program's entry: start the kernel, show the menu, run the
// chosen simulation.
#include "threads/menu.h"
#include "threads/system.h"

using namespace bobbin;

int main(int argc, char **argv) {
    Initialize(argc, argv);
    Menu();
    // "main" ends here; the forked threads run, and the machine halts when
    // nothing is left to do.
    currentThread->Finish();
}
