#!/bin/sh
# measure.sh -- GCC's ThreadSanitizer runtime (libtsan) with its fiber
# interface, on bench/tsan/fibers.cc: the cost of a run, plain and checked,
# how many races it reports, and what resetting between runs does.
#
#   sh bench/tsan/measure.sh [RUNS]       (default 2000)
#
# Compare with the same program's shape on this kernel: the rows of
# build/bench/bobbin_race_bench_plain and _races (shared_total).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -o "$work/plain" "$here/fibers.cc"
g++ -std=c++17 -O2 -g -Wall -Wextra -fsanitize=thread -DTSAN -o "$work/tsan" "$here/fibers.cc"

# row NAME OPTIONS COMMAND...: the run's cost and the reports it printed.
row() {
    name=$1 options=$2
    shift 2
    # libtsan ends a process that reported a race with status 66.
    TSAN_OPTIONS=$options "$@" >"$work/out" 2>"$work/err" || true
    reports=$(grep -c 'WARNING: ThreadSanitizer: data race' "$work/err" || true)
    printf '%-44s %-28s %s reports\n' "$name" "$(cat "$work/out")" "$reports"
}

row "plain, racy shape" "" "$work/plain" racy $((runs * 50))
row "libtsan fibers, clean shape" "" "$work/tsan" clean "$runs"
row "libtsan fibers, racy shape" "" "$work/tsan" racy "$runs"
row "libtsan fibers, racy, flushed between runs" "" "$work/tsan" racy "$runs" flush
row "libtsan fibers, racy, fibers kept" "" "$work/tsan" racy "$runs" keep
row "libtsan fibers, racy, no report suppressed" \
    "suppress_equal_stacks=0:suppress_equal_addresses=0" "$work/tsan" racy "$runs"
row "libtsan fibers, racy, reports off" "report_bugs=0" "$work/tsan" racy "$runs"
