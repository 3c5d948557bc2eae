// stats.h -- the simulated machine's performance counters.
#pragma once

#include <cstdint>

namespace bobbin {

// Statistics holds the counters the machine prints when it halts. Only the
// four tick counters ever move, and only the interrupt controller moves
// them, keeping totalTicks == idleTicks + systemTicks + userTicks.
class Statistics {
  public:
    Statistics();

    // Print() writes the five report lines onto standard output.
    void Print();

    int32_t totalTicks;
    int32_t idleTicks;
    int32_t systemTicks;
    int32_t userTicks;
    int32_t numDiskReads;
    int32_t numDiskWrites;
    int32_t numConsoleCharsRead;
    int32_t numConsoleCharsWritten;
    int32_t numPageFaults;
    int32_t numPacketsSent;
    int32_t numPacketsRecvd;
};

// SystemModeTicks, UserModeTicks: what one machine tick adds to the clock
// while kernel code runs, and in any other status.
constexpr int32_t SystemModeTicks = 10;
constexpr int32_t UserModeTicks = 1;

} // namespace bobbin
