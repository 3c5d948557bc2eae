#!/bin/sh
# fuzz.sh -- fuzz the command line and the menu's read with libFuzzer,
# under AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time.
#
#   sh tools/fuzz.sh [SECONDS]     # default 60
#
# Builds with clang in build-fuzz/, starts from tests/fuzz/corpus and adds
# back to it only the inputs that reach code the corpus did not: the corpus
# stays small, and every test run replays it. A crash leaves its input in
# build-fuzz/ and makes this script fail.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOBBIN_FUZZ=ON -DBOBBIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_input >/dev/null
fuzzer=$build/tests/fuzz/fuzz_input

found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" \
    "$found" tests/fuzz/corpus 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|Done|==|SUMMARY|artifact_prefix)' || true
[ -z "$(ls "$build"/crash-* "$build"/leak-* "$build"/timeout-* 2>/dev/null)" ] || {
    echo "fuzz: the fuzzer found a failing input: $(ls "$build"/crash-* "$build"/leak-* "$build"/timeout-* 2>/dev/null)" >&2
    exit 1
}
"$fuzzer" -merge=1 tests/fuzz/corpus "$found" 2>&1 | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
echo "fuzz: corpus now $(ls tests/fuzz/corpus | wc -l) inputs"
