#!/bin/sh
# sweep.sh -- the long sweep: every seed from 0 to 65535 of every menu
# choice, each run judged by the trace checker, on all cores.
#
#   sh tools/sweep.sh            # build in build/ if needed, then sweep
#   BUILD=dir sh tools/sweep.sh  # another build directory
#
# Prints each violation and one total line; exits non-zero if any run broke
# a rule. About 2 ms a run: some 4 minutes on 2 cores.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
make -s BUILD="$build" all >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)

for choice in 1 2 3 4; do
    for first in $(seq 0 1024 64512); do
        echo "$choice $first $((first + 1023))"
    done
done | xargs -n 3 -P "$jobs" "$build/tests/sweep" | awk '
    / runs, [0-9]+ violations$/ { runs += $(NF - 3); bad += $(NF - 1); next }
    { print }
    END {
        printf "sweep: %d runs, %d violations\n", runs, bad
        exit (bad != 0 || runs != 4 * 65536)
    }'
