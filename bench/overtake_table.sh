#!/bin/sh
# overtake_table.sh -- the overtaking family (tests/corpus/overtake.cc)
# searched in both models of the explorer, bounded and random, beside the
# model-checking peer's random scheduler and context bound 1, each on one
# processor: one line per K of runs (or schedules) and seconds to the first
# failure, or what was covered without one.
#
#   sh bench/overtake_table.sh BUILD_DIR [SECONDS [K...]]
#
# SECONDS (default 20) caps each search; the K default to 1 2 3 5 9 20 50 99.
set -u
build=$1
cap=${2:-20}
shift $(($# < 2 ? $# : 2))
ks=${*:-1 2 3 5 9 20 50 99}
explore="$build/bobbin-explore"
peer="$build/bench/bobbin_relacy_overtake"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# found FILE: "RUNS / SECONDS s" of the explorer's JSON report, or "none in
# RUNS (SECONDS s)".
field() { sed -E "s/.*\"$2\": ([0-9.]+).*/\1/" "$1"; }
found() {
    if grep -q '"found": true' "$1"; then
        echo "$(field "$1" runs_to_failure) / $(field "$1" seconds_to_failure) s"
    else
        echo "none in $(field "$1" runs) ($(field "$1" seconds) s)"
    fi
}

search() { # K NAME ARGS...
    k=$1 name=$2
    shift 2
    taskset -c 0-9 "$explore" "overtake_$k" "$@" --jobs 1 --seconds "$cap" --no-timer-check \
        --json --out "$out/$name$k.schedule" >"$out/$name$k.json" 2>/dev/null
    found "$out/$name$k.json"
}

peer() { # K MODE ITERATIONS
    result=$(timeout "$cap" taskset -c 0-9 "$peer" "$1" "$2" "$3")
    if [ -z "$result" ]; then
        echo "none in $cap s"
        return
    fi
    set -- $result
    if [ "$1" = assertion ]; then printf "%s / %.3f s\n" "$2" "$3"; else echo "none in $2 ($3 s)"; fi
}

echo "| K | plain bounded (K <= 3) | plain random | any-order bounded | any-order random | peer random | peer context bound 1 |"
echo "|---|---|---|---|---|---|---|"
for k in $ks; do
    echo "| $k | $(search $k pb --bounded 3) | $(search $k pr --random --runs 100000)" \
        "| $(search $k ab --bounded 3 --any-order) | $(search $k ar --random --any-order --runs 100000)" \
        "| $(peer $k random 1000000) | $(peer $k bound1 0) |"
done
