// kernel.cc -- kernel scenarios in a child process.
#include "tests/kernel.h"

#include <gtest/gtest.h>

#include <csignal>

#include "threads/system.h"

namespace harness {

Outcome RunKernel(const std::vector<std::string> &args, const std::function<void()> &body) {
    return RunScenario([&] {
        // The first word stands for the program's name, so the options begin at index 1 as on a
        // command line.
        std::vector<std::string> words{"bobbin"};
        words.insert(words.end(), args.begin(), args.end());
        static Argv *argv; // outlives the scenario: the kernel keeps its words
        argv = new Argv(words);
        bobbin::Initialize(argv->argc(), argv->argv());
        body();
        // Ends main from within; the child then lives on until the kernel halts the machine.
        bobbin::currentThread->Finish();
    });
}

void ExpectAssertion(const Outcome &run, const char *file) {
    EXPECT_TRUE(run.killedBy(SIGABRT)) << run.describe();
    std::string prefix = "Assertion failed: line ";
    std::string suffix = std::string(", file \"") + file + "\"\n";
    ASSERT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
    // Without this check a short message would make the unsigned length below wrap around.
    ASSERT_GE(run.err.size(), prefix.size() + suffix.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - suffix.size()), suffix) << run.err;
    // Only the line number may stand between prefix and suffix, such as 42.
    std::string line =
        run.err.substr(prefix.size(), run.err.size() - prefix.size() - suffix.size());
    EXPECT_FALSE(line.empty()) << run.err;
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << run.err;
}

void Spawn(const char *name, void (*body)(intptr_t), intptr_t arg) {
    (new bobbin::Thread(name))->Fork(body, arg);
}

} // namespace harness
