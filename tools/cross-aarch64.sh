#!/bin/sh
# cross-aarch64.sh -- the kernel on AArch64 with its assembly switch: cross-
# built, its tests run under user-mode emulation, and the program's seeded
# runs compared byte for byte with the same runs of this machine's build.
#
#   tools/cross-aarch64.sh            # build in build-aarch64
#
# Installs the cross compilers and the emulator first if they are missing
# (Debian's g++-aarch64-linux-gnu and qemu-user), as tools/bootstrap.sh
# installs the rest.
set -eu
cd "$(dirname "$0")/.."
build=build-aarch64
jobs=$(nproc 2>/dev/null || echo 2)

sh tools/bootstrap.sh aarch64
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DBOBBIN_WERROR=ON
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$jobs")

# Seeded runs preempt at random through thousands of switches; with the same
# C library on both sides they must print exactly what the native build does.
make all >/dev/null
root=$(sed -n 's/^BOBBIN_TARGET_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
failed=0
for seed in 1 7 12345; do
    for choice in 1 2 3 4; do
        native=$(echo "$choice" | ./build/bobbin -rs "$seed" -d p | cksum)
        cross=$(echo "$choice" | qemu-aarch64 -L "$root" "$build/bobbin" -rs "$seed" -d p | cksum)
        if [ "$native" != "$cross" ]; then
            echo "cross-aarch64: choice $choice, seed $seed: output differs from the native run"
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "cross-aarch64: 12 seeded runs print the same as the native build"
exit "$failed"
