#!/bin/sh
# locks_checks_test.sh RUN EXPLORER OUT GROUPS STATUS [CHECK...]: runs the
# checks of GROUPS (a comma-separated list, or "all") with RUN on the build
# of EXPLORER, schedules in OUT, and holds the run to exit status STATUS and
# to a FAIL verdict for each CHECK named, with the schedule of its
# counterexample kept and failing again when replayed. With no CHECK, every
# verdict must be PASS.
set -u
run=$1 explorer=$2 out=$3 groups=$4 status=$5
shift 5
rm -rf "$out"
if [ "$groups" = all ]; then
    report=$("$run" "$explorer" --out "$out" 2>&1)
else
    report=$("$run" "$explorer" --out "$out" --only "$groups" 2>&1)
fi
got=$?
fail() {
    printf '%s\n--- report ---\n%s\n' "$1" "$report"
    exit 1
}
[ "$got" -eq "$status" ] || fail "exit status $got, not $status"
printf '%s\n' "$report" | grep -q '^[0-9]* of [0-9]* checks pass$' || fail "no summary line"
if [ $# -eq 0 ]; then
    printf '%s\n' "$report" | grep -q '^FAIL ' && fail "a check failed"
    exit 0
fi
for check in "$@"; do
    printf '%s\n' "$report" | grep -q "^FAIL $check: " || fail "check $check did not fail"
    printf '%s\n' "$report" | grep -q "^  replay: .*$out/$check.schedule$" ||
        fail "no replay command for $check"
    [ -f "$out/$check.schedule" ] || fail "no schedule $out/$check.schedule"
    "$explorer" --replay "$out/$check.schedule" >/dev/null 2>&1
    [ $? -eq 1 ] || fail "the schedule of $check does not fail again when replayed"
done
exit 0
