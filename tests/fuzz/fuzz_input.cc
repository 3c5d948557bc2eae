// fuzz_input.cc -- a fuzz target for what the program reads: its command
// line and the menu's character.
//
// An input is a count of words (its first byte), that many words each
// ended by a NUL byte, and then what standard input holds. Each word gets
// an allocation of its own, exactly as long as it is, so that reading past
// one is caught. Built with libFuzzer by tools/fuzz.sh; the corpus in
// tests/fuzz/corpus is replayed by every test run (fuzz_replay_test.cc).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "threads/menu.h"
#include "threads/options.h"

using namespace bobbin;

// Check() stops the run the way a fuzzer notices: by a crash.
static void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t at = 0;
    size_t count = size > 0 ? data[at++] : 0;
    std::vector<std::unique_ptr<char[]>> words;
    words.emplace_back(new char[7]);
    std::memcpy(words[0].get(), "bobbin", 7);
    while (words.size() <= count && at < size) {
        const void *end = std::memchr(data + at, 0, size - at);
        size_t length = end ? static_cast<const uint8_t *>(end) - (data + at) : size - at;
        words.emplace_back(new char[length + 1]);
        std::memcpy(words.back().get(), data + at, length);
        words.back()[length] = '\0';
        at += length + (end ? 1 : 0);
    }
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.get());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    Options options = ReadOptions(argc, argv.data());
    bool fromArgv = false;
    for (int i = 1; i < argc; i++)
        fromArgv = fromArgv || options.debugArgs == argv[i];
    Check(fromArgv || std::strcmp(options.debugArgs, "") == 0 ||
          std::strcmp(options.debugArgs, "+") == 0);
    Check(!options.seedMissing || std::strcmp(argv[argc - 1], "-rs") == 0);

    // The menu reads one character of what is left, whatever it is.
    std::vector<uint8_t> input(data + at, data + size);
    FILE *in =
        input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
    Check(in != nullptr);
    bool chosen = MenuChoice(in) != nullptr;
    Check(chosen == (!input.empty() && input[0] >= '1' && input[0] <= '4'));
    std::fclose(in);
    return 0;
}
