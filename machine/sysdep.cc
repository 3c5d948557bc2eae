// sysdep.cc -- host services: process end, reading a seed (the random
// sequence is in random.cc).
#include "machine/sysdep.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bobbin {

void CallOnUserAbort(VoidNoArgFunctionPtr) {}

void Abort() {
    if (runContext.hostEnd != nullptr)
        runContext.hostEnd(ProcessEnd::Abort, 128 + SIGABRT);
    std::abort();
}

void Exit(int16_t exitCode) {
    // A full disk or a closed file must not end as a success: exit() would
    // flush the last buffered lines and drop the error on the floor.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno;
        std::fprintf(stderr, "bobbin: error writing standard output: %s\n",
                     std::strerror(error != 0 ? error : EIO));
        if (runContext.hostEnd != nullptr)
            runContext.hostEnd(ProcessEnd::Exit, EXIT_FAILURE);
        std::_Exit(EXIT_FAILURE);
    }
    if (runContext.hostEnd != nullptr)
        runContext.hostEnd(ProcessEnd::Exit, exitCode);
    std::exit(exitCode);
}

uint16_t SeedFromWord(const char *word) {
    long value = std::strtol(word, nullptr, 10);
    return static_cast<uint16_t>(static_cast<unsigned long>(value));
}

} // namespace bobbin
