// stats.cc -- the performance counters and their report.
#include "machine/stats.h"

#include <cinttypes>
#include <cstdio>

namespace bobbin {

Statistics::Statistics()
    : totalTicks(0), idleTicks(0), systemTicks(0), userTicks(0), numDiskReads(0), numDiskWrites(0),
      numConsoleCharsRead(0), numConsoleCharsWritten(0), numPageFaults(0), numPacketsSent(0),
      numPacketsRecvd(0) {}

void Statistics::Print() {
    std::printf("Ticks: total %" PRId32 ", idle %" PRId32 ", system %" PRId32 ", user %" PRId32
                "\n",
                totalTicks, idleTicks, systemTicks, userTicks);
    std::printf("Disk I/O: reads %" PRId32 ", writes %" PRId32 "\n", numDiskReads, numDiskWrites);
    std::printf("Console I/O: reads %" PRId32 ", writes %" PRId32 "\n", numConsoleCharsRead,
                numConsoleCharsWritten);
    std::printf("Paging: faults %" PRId32 "\n", numPageFaults);
    // Received first: the report reads the reverse of the field order.
    std::printf("Network I/O: packets received %" PRId32 ", sent %" PRId32 "\n", numPacketsRecvd,
                numPacketsSent);
}

} // namespace bobbin
