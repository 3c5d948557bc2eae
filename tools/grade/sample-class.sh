#!/bin/sh
# sample-class.sh [OUT] [bobbin-grade options] -- grades tests/class, with
# one more student, "pat", whose lock.cc and condition.cc are the kernel's
# own (made here, when the tree has them, so that no second solution is
# kept in it). The results go to OUT (grade-results by default).
#
# BUILD names the build directory (build by default).
set -eu
tree=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$tree/build}
out=${1:-grade-results}
[ $# -eq 0 ] || shift
class=$(mktemp -d)
trap 'rm -rf "$class"' EXIT
cp -R "$tree/tests/class/." "$class/"
if [ -f "$tree/threads/lock.cc" ] && [ -f "$tree/threads/condition.cc" ]; then
    mkdir "$class/pat"
    cp "$tree/threads/lock.cc" "$tree/threads/condition.cc" "$class/pat/"
fi
"$build/bobbin-grade" "$class" --out "$out" --title "Grades: tests/class" "$@"
