// menu.cc -- from the character typed to the simulation it chooses.
#include "threads/menu.h"

#include <stdio_ext.h>

#include "threads/bridge.h"
#include "threads/elevator.h"
#include "threads/producer.h"
#include "threads/water.h"

namespace bobbin {

VoidNoArgFunctionPtr MenuChoice(FILE *in) {
    // Only the character typed now counts: drop what the C library already
    // holds for the stream, then read one; the rest of the line stays.
    __fpurge(in);
    switch (std::getc(in)) {
    case '1':
        return ProdCom;
    case '2':
        return StartElevatorSimulation;
    case '3':
        return TurnOnFaucet;
    case '4':
        return OpenBridge;
    default:
        return nullptr;
    }
}

} // namespace bobbin
