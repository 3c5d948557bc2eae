#!/bin/sh
# bootstrap.sh -- install, from Debian's packages, whatever of the build's
# needs this machine lacks. Installs nothing when all is present.
#
#   bootstrap.sh [aarch64]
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
# "aarch64": also the cross compilers and the emulator of tools/cross-aarch64.sh.
if [ "${1:-}" = aarch64 ]; then
    need g++-aarch64-linux-gnu command -v aarch64-linux-gnu-g++
    need qemu-user command -v qemu-aarch64
fi

[ -z "$missing" ] && exit 0
echo "bootstrap: installing$missing" >&2
if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: run as root, or install these Debian packages:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
