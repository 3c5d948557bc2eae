#!/bin/sh
# memcheck.sh -- every menu choice under valgrind's memcheck, without the
# timer and with a few seeds. Each run must end normally, with status 0,
# and valgrind must have nothing to say: no invalid read or write, no use
# of an uninitialised value, no block definitely lost, no stack it was not
# told of. The demos' objects that are never freed stay reachable and are
# not reported.
#
#   sh tools/memcheck.sh [PROGRAM]     # default: build/bobbin-dynamic, built if missing
#
# The program must link the C library dynamically, or memcheck cannot
# follow its heap: build/bobbin itself is linked statically.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--one" ]; then # --one PROGRAM CHOICE [ARGS...]: one run
    program=$2 choice=$3
    shift 3
    log=$(mktemp)
    status=0
    echo "$choice" | valgrind -q --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite \
        "$program" "$@" >/dev/null 2>"$log" || status=$?
    if [ "$status" -ne 0 ] || [ -s "$log" ]; then
        echo "memcheck: choice $choice${*:+ $*}: FAILED, status $status"
        cat "$log"
        rm -f "$log"
        exit 1
    fi
    echo "memcheck: choice $choice${*:+ $*}: clean"
    rm -f "$log"
    exit 0
fi

command -v valgrind >/dev/null || {
    echo "memcheck: valgrind is not installed (sh tools/bootstrap.sh)" >&2
    exit 1
}
program=${1:-build/bobbin-dynamic}
[ -n "${1:-}" ] || make -s all >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
results=$(mktemp)

for choice in 1 2 3 4; do
    echo "$choice"
    echo "$choice -rs 1 -d p"
    echo "$choice -rs 608 -d p" # a seed where a student rides and gets off
    echo "$choice -rs 4242 -d +"
done | xargs -L 1 -P "$jobs" sh tools/memcheck.sh --one "$program" >"$results" || true
cat "$results"
runs=$(grep -c ': clean$' "$results" || true)
rm -f "$results"
echo "memcheck: $runs of 16 runs clean"
[ "$runs" -eq 16 ]
