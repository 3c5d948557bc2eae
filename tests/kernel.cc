// kernel.cc -- kernel scenarios in a child process.
#include "tests/kernel.h"

#include "threads/system.h"

namespace harness {

Outcome RunKernel(const std::vector<std::string> &args, const std::function<void()> &body) {
    return RunScenario([&] {
        std::vector<std::string> words{"bobbin"};
        words.insert(words.end(), args.begin(), args.end());
        static Argv *argv; // outlives the scenario: the kernel keeps its words
        argv = new Argv(words);
        bobbin::Initialize(argv->argc(), argv->argv());
        body();
        bobbin::currentThread->Finish();
    });
}

} // namespace harness
