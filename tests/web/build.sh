#!/bin/sh
# build.sh SOURCE BUILD [JOBS]: the web module built in BUILD, as `make web`
# builds it, for the test that compares its runs with the native ones.
set -eu
source=$1 build=$2 jobs=${3:-2}
# Debian's emscripten finds its JavaScript parser among Debian's node
# modules, which a node of another origin does not look in by itself.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
mkdir -p "$build"
emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target bobbin-web -j "$jobs" >"$build/build.log" 2>&1 ||
    { cat "$build/build.log"; exit 1; }
