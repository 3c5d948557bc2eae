#!/bin/sh
# locks_tools_test.sh EXPLORER TIMELINE OUT: the tools of a build whose lock
# is written on interrupts and the ready list (no semaphore holds a waiter)
# see that lock as the kernel's own: the explorer's story says who waits on
# it, its deadlock report and the threads left who holds what
# (LockAwaitedBy, getHolder, DescribeWait), and the timeline draws each hold
# and each wait with its holder.
set -u
explorer=$1 timeline=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
fail() {
    printf '%s\n' "$1"
    exit 1
}
report=$("$explorer" philosophers3_broken --bounded 3 --jobs 2 --no-timer-check \
    --out "$out/deadlock.schedule" 2>&1)
[ $? -eq 1 ] || fail "no failure found: $report"
printf '%s\n' "$report" | grep -q '^deadlock: #[0-9] "philosopher [0-9]" waits for lock "fork [0-9]", held by #[0-9] "philosopher [0-9]"' ||
    fail "no deadlock of locks and holders: $report"
printf '%s\n' "$report" | grep -q 'waits on lock "fork [0-9]"' || fail "no wait on a lock told: $report"
printf '%s\n' "$report" | grep -q '^  #[0-9] "philosopher [0-9]" waiting on lock "fork [0-9]", held by #[0-9]' ||
    fail "the threads left are not said to wait on a lock: $report"
"$timeline" --schedule "$out/deadlock.schedule" -o "$out/deadlock.json" -f json >/dev/null 2>&1 ||
    fail "the timeline could not draw the schedule"
grep -q '"name": *"held by #[0-9] philosopher [0-9]"' "$out/deadlock.json" || fail "no hold drawn"
grep -q '"name": *"blocked on lock fork [0-9], held by #[0-9] philosopher [0-9]"' "$out/deadlock.json" ||
    fail "no wait on a lock drawn with its holder"

# The debugger extension, where the build has the debug information it reads.
command -v gdb >/dev/null 2>&1 || exit 0
gdb -batch -nx -ex 'ptype bobbin::Awaiting' "$explorer" 2>&1 | grep -q wakeTime || exit 0
printf '%s\n' 'set pagination off' 'set confirm off' 'break bobbin::ReportThreadsLeft' run \
    kthreads kill >"$out/commands"
listing=$(gdb -batch -nx -x "$(dirname "$0")/../tools/gdb/bobbin.py" -x "$out/commands" \
    --args "$explorer" --replay "$out/deadlock.schedule" 2>&1)
printf '%s\n' "$listing" | grep -q -e 'ptrace: Operation not permitted' -e "Couldn't get registers" &&
    exit 0
printf '%s\n' "$listing" | grep -q 'BLOCKED *lock "fork [0-9]", held by #[0-9] philosopher [0-9]' ||
    fail "kthreads does not see the lock's waiters: $listing"
exit 0
