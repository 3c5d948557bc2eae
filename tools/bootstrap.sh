#!/bin/sh
# bootstrap.sh -- install, from Debian's packages, whatever of the build's
# needs this machine lacks. Installs nothing when all is present.
#
#   bootstrap.sh [aarch64 | --test-tools | --fuzz-tools | --web-tools]
#
# "--test-tools" also installs clang-format (tools/format.sh) and Chromium,
# which only the timeline page's test
# uses (it skips without it): quietly, within a time limit, and a failure to
# install it is reported without failing. "--fuzz-tools" also installs clang
# and its libFuzzer runtime, for tools/fuzz.sh.
#
# valgrind is a need of the build: with its header present, the kernel
# tells valgrind of every thread stack.
set -eu

missing=""
need() { # need PACKAGE TEST...
    package=$1
    shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}
need cmake command -v cmake
need g++ command -v g++
need make command -v make
need libgtest-dev test -e /usr/include/gtest/gtest.h
need libbenchmark-dev test -e /usr/include/benchmark/benchmark.h
need gdb command -v gdb
need valgrind test -e /usr/include/valgrind/valgrind.h
# "aarch64": also the cross compilers and the emulator of tools/cross-aarch64.sh.
if [ "${1:-}" = aarch64 ]; then
    need g++-aarch64-linux-gnu command -v aarch64-linux-gnu-g++
    need qemu-user command -v qemu-aarch64
fi
# "--test-tools": also clang-format, which checks the tree's layout.
if [ "${1:-}" = --test-tools ]; then
    need clang-format command -v clang-format
fi
# The playground's browser test (tests/playground): Node.js and npm, which
# installs its pinned playwright-core; the browser is Chromium, below.
if [ "${1:-}" = --test-tools ]; then
    need nodejs command -v node
    need npm command -v npm
fi
if [ "${1:-}" = --fuzz-tools ]; then
    need clang command -v clang++
    need libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a'
fi
# "--web-tools": also the WebAssembly toolchain of the web module (make web)
# and Node.js, which runs its test.
if [ "${1:-}" = --web-tools ]; then
    need emscripten command -v emcc
    need nodejs command -v node
fi
browser=""
if [ "${1:-}" = --test-tools ] && ! command -v chromium >/dev/null 2>&1; then
    browser=chromium
fi

[ -z "$missing$browser" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    if [ -n "$missing" ]; then
        echo "bootstrap: run as root, or install these Debian packages:$missing" >&2
        exit 1
    fi
    echo "bootstrap: not root, so no Chromium: the timeline page's test will be skipped" >&2
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
if [ -n "$missing" ]; then
    echo "bootstrap: installing$missing" >&2
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
fi
if [ -n "$browser" ]; then
    echo "bootstrap: installing Chromium, for the timeline page's test" >&2
    log=$(mktemp)
    if ! timeout 1200 apt-get install -y -q --no-install-recommends chromium >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "bootstrap: Chromium could not be installed: the timeline page's test will be skipped" >&2
    fi
    rm -f "$log"
fi
