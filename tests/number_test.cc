// number_test.cc -- the one reader of whole decimal numbers that every
// command line and the schedule files share.
#include "threads/number.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Reading {
    const char *word;
    long low, high;
    bool read;
    long value; // when read
};

TEST(ReadNumber, TakesOnlyWholeNumbersWithinTheirLimits) {
    const Reading readings[] = {
        {"0", 0, 10, true, 0},
        {"10", 0, 10, true, 10}, // both limits belong
        {"-3", -5, 5, true, -3},
        {"11", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"", 0, 10, false, 0},
        {"-", -5, 5, false, 0},
        {"7x", 0, 10, false, 0}, // nothing may follow the digits
        {"7 ", 0, 10, false, 0},
        {"x7", 0, 10, false, 0},
        {"0x1f", 0, 100, false, 0},                          // decimal only
        {"99999999999999999999", 0, LONG_MAX - 1, false, 0}, // past a long
        {"4294967295", 0, 4294967295L, true, 4294967295L},
    };
    for (const Reading &reading : readings) {
        long value = -42;
        EXPECT_EQ(bobbin::ReadNumber(reading.word, reading.low, reading.high, &value), reading.read)
            << "\"" << reading.word << "\"";
        EXPECT_EQ(value, reading.read ? reading.value : -42) << "\"" << reading.word << "\"";
    }
}

} // namespace
