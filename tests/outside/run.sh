#!/bin/sh
# run.sh BUILD SOURCE WORK: installs the tree built in BUILD into a fresh
# prefix in WORK, builds the outside project SOURCE against it, and runs
# what it built as a student would: each program, its explorer (a pass and
# a counterexample), the counterexample replayed, and its timeline.
set -eu
build=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
# Built for debugging, as a student builds it to use gdb (gdb.sh).
cmake -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Debug \
    >"$work/configure.log"
cmake --build "$work/build" --parallel 2 >"$work/build.log"
cd "$work"
fail() {
    echo "outside: $*" >&2
    exit 1
}

# The program, as its own process: its turns, every end check held.
build/outside -d p >out || fail "outside failed"
grep -q "^thread 1 takes turn 1$" out || fail "no first turn"
grep -q "^thread 2 takes turn 6$" out || fail "no sixth turn"
grep -q "^Every end check holds.$" out || fail "its end checks did not hold"

# A schedule file of its own is replayed: a preemption at tick 20 gives
# thread 1 the second turn, which without it goes to thread 2. One made for
# another program is refused.
printf 'program outside\noptions -d p\nschedule seed 0: 20\n' >outside.schedule
build/outside --schedule outside.schedule >scheduled || fail "the replay failed"
grep -q "^thread 1 takes turn 2$" scheduled || fail "the replay did not preempt"
printf 'program counter\nschedule seed 0: 20\n' >other.schedule
if build/outside --schedule other.schedule 2>refused; then
    fail "replayed a schedule of another program"
fi
grep -q 'a schedule of the program "counter", not of "outside"' refused || fail "no refusal"

# Its explorer: the correct program passes every schedule of at most two
# preemptions; the broken one fails with one, at its lost wake-up, and the
# schedule kept is replayed by the program and drawn by its timeline.
build/outside-explore outside --bounded 2 --jobs 2 >pass || fail "the explorer failed the program"
grep -q "^no failure in any schedule with at most 2 preemptions" pass || fail "no certificate"
if build/outside_broken-explore outside_broken --bounded 2 --jobs 2 --out broken.schedule \
    >counterexample 2>&1; then
    fail "the explorer passed the broken program"
fi
grep -q '(1 preemption)$' counterexample || fail "no one-preemption counterexample"
grep -q 'waits on condition "told" at outside_broken.cc:19$' counterexample ||
    fail "the story does not name the program's line"
grep -q '^end check: End check failed: every thread finished; left: #1 "waiter"' counterexample ||
    fail "no failed end check"
if build/outside_broken --schedule broken.schedule >replayed; then
    fail "the counterexample passed when replayed"
fi
grep -q '#1 "waiter" waiting on condition "told"' replayed || fail "the replay lost the waiter"

build/outside_broken-timeline --schedule broken.schedule -o broken.html 2>drawn ||
    fail "the timeline failed"
grep -q 'wrote broken.html, the page of 3 threads' drawn || fail "no page of the run"
grep -q '<html' broken.html || fail "the page is not a page"
build/outside-timeline outside -rs 3 -o outside.json -f json 2>drawn || fail "no trace file"
grep -q '"traceEvents"' outside.json || fail "the trace file has no events"

# Nothing private came along.
for private in switch.h stackarea.h stackwatch.h options.h menu.h bridge.h schedule.h observe.h; do
    if [ -e "prefix/include/bobbin/threads/$private" ]; then
        fail "installed a private header: $private"
    fi
done
for tool in bobbin bobbin-explore bobbin-timeline; do
    [ -x "prefix/bin/$tool" ] || fail "no $tool in bin"
done
echo "outside: built, ran, explored and drew its programs on the installed package"
