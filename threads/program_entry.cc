// program_entry.cc -- a program's entry, compiled once for each program by
// bobbin_add_program, with BOBBIN_PROGRAM_NAME its name and
// BOBBIN_PROGRAM_ID that name as a C identifier.
//
// It hands the kernel the program's writable data, which the program's
// compiles put in sections of the program's own (cmake/program_object.sh),
// so that every run inside one process starts from it as static
// initialisation left it. A program written with a main of its own, which
// those compiles renamed bobbin_main_ID, is registered under its name.
// References are weak: a program without a main, or without any data of a
// kind, leaves them null. Compiled with BOBBIN_PROGRAM_EXECUTABLE instead
// (and not through that launcher), it is the main of the program's
// executable.
#include <cstdio>

#include "threads/firststate.h"
#include "threads/program.h"

#ifndef BOBBIN_PROGRAM_EXECUTABLE

#define BOBBIN_JOIN2(a, b) a##b
#define BOBBIN_JOIN(a, b) BOBBIN_JOIN2(a, b)
#define BOBBIN_OWN(part) BOBBIN_JOIN(part, BOBBIN_PROGRAM_ID)

extern "C" {
[[gnu::weak]] int BOBBIN_OWN(bobbin_main_)(int argc, char **argv);
[[gnu::weak]] extern char BOBBIN_OWN(__start_bobbin_data_)[], BOBBIN_OWN(__stop_bobbin_data_)[];
[[gnu::weak]] extern char BOBBIN_OWN(__start_bobbin_reld_)[], BOBBIN_OWN(__stop_bobbin_reld_)[];
[[gnu::weak]] extern char BOBBIN_OWN(__start_bobbin_rell_)[], BOBBIN_OWN(__stop_bobbin_rell_)[];
[[gnu::weak]] extern char BOBBIN_OWN(__start_bobbin_bss_)[], BOBBIN_OWN(__stop_bobbin_bss_)[];
}

namespace {

void StartOwnMain() { bobbin::CallProgramMain(BOBBIN_OWN(bobbin_main_)); }

bool Remembered() {
    bobbin::RememberFirstState(BOBBIN_PROGRAM_NAME, BOBBIN_OWN(__start_bobbin_data_),
                               BOBBIN_OWN(__stop_bobbin_data_));
    bobbin::RememberFirstState(BOBBIN_PROGRAM_NAME, BOBBIN_OWN(__start_bobbin_reld_),
                               BOBBIN_OWN(__stop_bobbin_reld_));
    bobbin::RememberFirstState(BOBBIN_PROGRAM_NAME, BOBBIN_OWN(__start_bobbin_rell_),
                               BOBBIN_OWN(__stop_bobbin_rell_));
    bobbin::RememberFirstState(BOBBIN_PROGRAM_NAME, BOBBIN_OWN(__start_bobbin_bss_),
                               BOBBIN_OWN(__stop_bobbin_bss_));
    if (BOBBIN_OWN(bobbin_main_) != nullptr)
        bobbin::RegisterProgramWithMain(BOBBIN_PROGRAM_NAME, StartOwnMain);
    return true;
}

const bool remembered = Remembered();

} // namespace

#else
int main(int argc, char **argv) {
    bobbin::VoidNoArgFunctionPtr setup = bobbin::FindProgram(BOBBIN_PROGRAM_NAME);
    if (setup == nullptr) {
        std::fprintf(stderr, "%s: no BOBBIN_PROGRAM(setup) and no main of its own\n",
                     BOBBIN_PROGRAM_NAME);
        return 2;
    }
    bobbin::NameExecutable(BOBBIN_PROGRAM_NAME);
    return bobbin::ProgramMain(argc, argv, setup);
}
#endif
