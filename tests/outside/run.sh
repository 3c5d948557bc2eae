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
# Nothing private came along.
for private in switch.h stackarea.h stackwatch.h options.h menu.h bridge.h; do
    if [ -e "$work/prefix/include/bobbin/threads/$private" ]; then
        echo "installed a private header: $private" >&2
        exit 1
    fi
done
