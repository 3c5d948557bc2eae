#!/bin/sh
# backtrace_test.sh -- a debugger's backtraces of kernel threads end at the
# thread's root: in a forked thread's code, and at every instruction of
# SWITCH, on the way into a new thread as into a suspended one.
#
#   backtrace_test.sh PROGRAM
#
# Runs PROGRAM's first menu choice under gdb in batch mode. Exits 77 (the
# test is skipped) when gdb is missing or may not trace a process here.
set -u
program=$1

if ! command -v gdb >/dev/null 2>&1; then
    echo "skipped: gdb is not installed"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1\n' >"$work/input"
# Steps through the first SWITCH (from "main" into a new thread) and the
# 40th (between two threads that have run), with a backtrace at each
# instruction, then stops in Condition::Wait, which only forked threads
# reach in this run.
cat >"$work/commands" <<EOF
set pagination off
set confirm off
break SWITCH
run < $work/input
set \$step = 0
while \$step < 30
  bt
  stepi
  set \$step = \$step + 1
end
continue 40
set \$step = 0
while \$step < 30
  bt
  stepi
  set \$step = \$step + 1
end
delete
break bobbin::Condition::Wait
continue
bt
kill
EOF
gdb -batch -nx -x "$work/commands" "$program" >"$work/log" 2>&1

if grep -q -e 'ptrace: Operation not permitted' -e "Couldn't get registers" "$work/log"; then
    echo "skipped: gdb may not trace processes here"
    exit 77
fi

# Every backtrace must end in main or at a thread's root, with no frame the
# debugger cannot name; the last one must come from a forked thread.
awk '
    function finish() {
        if (frames == 0) return
        traces++
        if (last !~ / (in )?(main|ThreadRoot|ThreadRoot\.unstarted) \(/) {
            print "backtrace " traces " ends elsewhere: " last
            bad = 1
        }
        if (last ~ /ThreadRoot\.unstarted/) unstarted++
        final = trace
    }
    /^#0 / { finish(); frames = 0; trace = "" }
    /^#[0-9]+ / {
        frames++
        last = $0
        trace = trace $0 "\n"
        if ($0 ~ /\?\? \(/) { print "unnamed frame: " $0; bad = 1 }
    }
    END {
        finish()
        if (traces < 61) { print "only " traces " backtraces"; bad = 1 }
        if (unstarted == 0) { print "no backtrace through SWITCH into a new thread"; bad = 1 }
        if (final !~ /Condition::Wait/ || final !~ /ThreadRoot \(/) {
            printf "the forked thread backtrace is not one:\n%s", final
            bad = 1
        }
        exit bad
    }
' "$work/log" || {
    echo "--- gdb output ---"
    cat "$work/log"
    exit 1
}
echo "$(grep -c "^#0 " "$work/log") backtraces end at the thread's root"
