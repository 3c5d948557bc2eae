#!/bin/sh
# run.sh BUILD SOURCE WORK: installs the kernel built in BUILD into WORK,
# builds the outside project SOURCE against it, runs it and checks that it
# ran as a program of one's own does: its turns, every end check held,
# status 0.
set -eu
build=$1 source=$2 work=$3
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/outside" -d p >"$work/out"
cat "$work/out"
grep -q "^thread 1 takes turn 1$" "$work/out"
grep -q "^thread 2 takes turn 6$" "$work/out"
grep -q "^Every end check holds.$" "$work/out"
# A schedule file of its own is replayed: a preemption at tick 20 gives
# thread 1 the second turn, which without it goes to thread 2. One made for
# another program is refused.
printf 'program outside\noptions -d p\nschedule seed 0: 20\n' >"$work/outside.schedule"
"$work/build/outside" --schedule "$work/outside.schedule" >"$work/scheduled"
grep -q "^thread 1 takes turn 2$" "$work/scheduled"
grep -q "^thread 2 takes turn 2$" "$work/out"
printf 'program counter\nschedule seed 0: 20\n' >"$work/other.schedule"
if "$work/build/outside" --schedule "$work/other.schedule" 2>"$work/refused"; then
    echo "replayed a schedule of another program" >&2
    exit 1
fi
grep -q 'a schedule of the program "counter", not of "outside"' "$work/refused"
# Nothing private came along.
for private in switch.h stackarea.h stackwatch.h options.h menu.h bridge.h; do
    if [ -e "$work/prefix/include/bobbin/threads/$private" ]; then
        echo "installed a private header: $private" >&2
        exit 1
    fi
done
