#!/bin/sh
# gdb.sh WORK: the installed gdb extension on a program built outside the
# tree (run.sh's WORK): the broken program's counterexample, stopped where
# its machine halts stuck, lists the waiter and what it waits on. Exit 77
# (a skip) where gdb is missing or cannot trace a process.
set -eu
cd "$1"
command -v gdb >/dev/null || { echo "no gdb in PATH (Debian: apt-get install gdb)"; exit 77; }
gdb -batch -nx -x prefix/share/bobbin/gdb/bobbin.py \
    -ex "break bobbin::Interrupt::Halt" -ex run -ex kthreads -ex "kbt waiter" \
    --args build/outside_broken --schedule broken.schedule >gdb.out 2>&1 || true
if grep -q "ptrace: Operation not permitted" gdb.out; then
    echo "this machine does not let gdb trace a process"
    exit 77
fi
cat gdb.out
grep -Eq '^[* ] +1 +waiter +BLOCKED +condition "told"' gdb.out || {
    echo "gdb: kthreads did not show the waiter on its condition" >&2
    exit 1
}
grep -Eq '^#[0-9]+ .*Waiter .* at .*outside_broken.cc:19$' gdb.out || {
    echo "gdb: kbt did not reach the waiter's Wait" >&2
    exit 1
}
