#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
    -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
find "$build/bench" -maxdepth 1 -name 'bench_*' -type f -executable | sort | while read -r bench; do
    QT_QPA_PLATFORM=offscreen "$bench" "$@"
done
