#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (outside the normal build).
# Usage: scripts/fuzz.sh [target [libFuzzer options...]]
# With a target name it runs that target on a fresh corpus folder.
set -euo pipefail
cd "$(dirname "$0")/.."

CORVANE_WITH_FUZZ=1 bash scripts/install-deps.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

if [[ $# -gt 0 ]]; then
    target=$1
    shift
    mkdir -p "$build/corpus/$target"
    # Targets that build widgets load fontconfig, whose caches live until exit.
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    exec "$build/fuzz/$target" "$build/corpus/$target" "$@"
fi
find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort
