// fuzz_replay_test.cc -- every input of the fuzzer's corpus, run through
// the fuzz target once: what the fuzzer once found stays fixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzCorpus, EveryInputRunsClean) {
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(BOBBIN_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0) << entry.path();
        inputs++;
    }
    EXPECT_GT(inputs, 0);
}
