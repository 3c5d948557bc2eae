// options.cc -- reading the command line.
#include "threads/options.h"

#include <cstring>

#include "machine/sysdep.h"

namespace bobbin {

Options ReadOptions(int argc, char **argv) {
    Options options{"", false, 0, false};
    // Options take one or two words; anything else is skipped a word at a time.
    int argCount;
    for (argc--, argv++; argc > 0; argc -= argCount, argv += argCount) {
        argCount = 1;
        if (std::strcmp(*argv, "-d") == 0) {
            if (argc == 1) {
                options.debugArgs = "+";
            } else {
                options.debugArgs = argv[1];
                argCount = 2;
            }
        } else if (std::strcmp(*argv, "-rs") == 0) {
            if (argc == 1) {
                options.seedMissing = true;
                break;
            }
            options.seed = SeedFromWord(argv[1]);
            options.randomYield = true;
            argCount = 2;
        }
    }
    return options;
}

} // namespace bobbin
