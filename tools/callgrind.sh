#!/bin/sh
# callgrind.sh -- instructions per operation of the kernel's switch, Yield and
# thread life, counted by callgrind: exact and repeatable, where seconds on a
# shared machine are not.
#
#   tools/callgrind.sh [BUILD]          (BUILD defaults to build; or: make callgrind)
#
# Each row runs twice under callgrind, with N1 and N2 iterations, and the
# difference of the two runs divided by N2 - N1 is one operation's cost: the
# start-up, the first dispatch and the table cancel out. Besides the
# instructions (Ir), it gives per operation the calls of the C library's
# allocator, of its output and formatting functions, and the system calls
# (callgrind's sysCount). The benchmark loop's own few instructions per
# iteration are included.
set -eu

build=${1:-build}
bench=$build/bench/bobbin_bench
[ -x "$bench" ] || { echo "callgrind.sh: no $bench: build first (make)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

N1=1000
N2=21000
rows="row1_SWITCH_pingpong row2_Yield_pingpong row2_Yield_pingpong_timer_pending
row2_Yield_pingpong_flags_p row5_thread_life"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count ROW N: runs ROW N iterations under callgrind, into $work/ROW.N
count() {
    valgrind --tool=callgrind --collect-systime=yes --callgrind-out-file="$work/$1.$2" \
        "$bench" --bobbin_iterations="$2" --benchmark_filter="^$1/" >/dev/null 2>"$work/$1.$2.log" ||
        { cat "$work/$1.$2.log" >&2; exit 1; }
}

# totals FILE: one line "Ir sysCount malloc free output" for a callgrind file.
# Calls are summed per callee name over its call sites (cfn= then calls=).
totals() {
    awk '
    function name(s,    id, rest) {  # "(12) malloc" or "(12)": compressed names
        if (match(s, /^\([0-9]+\)/)) {
            id = substr(s, 1, RLENGTH); rest = substr(s, RLENGTH + 2)
            if (rest != "") names[id] = rest
            return names[id]
        }
        return s
    }
    /^events:/ { for (i = 2; i <= NF; i++) column[$i] = i - 1 }
    /^summary:/ { ir = $(column["Ir"] + 1); sys = $(column["sysCount"] + 1) }
    /^c?fn=/ { s = substr($0, index($0, "=") + 1); n = name(s); if ($0 ~ /^cfn=/) callee = n }
    /^calls=/ {
        split(substr($0, 7), c, " ")
        if (callee == "malloc" || callee == "calloc" || callee == "realloc") alloc += c[1]
        else if (callee == "free") freed += c[1]
        else if (callee ~ /^(_IO_)?(v?[fsn]?printf|puts|fputs|fputc|putchar|fwrite|fflush)(@.*)?$/) out += c[1]
    }
    END { printf "%s %s %d %d %d\n", ir, (sys == "" ? 0 : sys), alloc, freed, out }
    ' "$1"
}

printf '%-36s %10s %10s %10s %10s %10s\n' "per operation" Ir syscalls malloc free output
for row in $rows; do
    count "$row" "$N1"
    count "$row" "$N2"
    set -- $(totals "$work/$row.$N1") $(totals "$work/$row.$N2")
    awk -v n="$((N2 - N1))" -v row="$row" \
        -v a1="$1" -v s1="$2" -v m1="$3" -v f1="$4" -v o1="$5" \
        -v a2="$6" -v s2="$7" -v m2="$8" -v f2="$9" -v o2="${10}" 'BEGIN {
        printf "%-36s %10.1f %10.3f %10.3f %10.3f %10.3f\n", row,
            (a2 - a1) / n, (s2 - s1) / n, (m2 - m1) / n, (f2 - f1) / n, (o2 - o1) / n
    }'
done
