#!/bin/sh
# explore_check.sh EXPLORER PROGRAM STATUS OUT: a short search of PROGRAM
# must end with STATUS, 1 for a broken program (a failing schedule found)
# and 0 for a correct one; the counterexample's schedule goes to OUT.
explorer=$1
program=$2
expected=$3
out=$4
report=$("$explorer" "$program" --seconds 2 --jobs 2 --out "$out" 2>&1)
status=$?
if [ "$status" -ne "$expected" ]; then
    echo "$program: the explorer ended with $status, not $expected:"
    echo "$report"
    exit 1
fi
