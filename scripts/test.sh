#!/usr/bin/env bash
# Installs what is missing, builds every test and runs them all with CTest,
# without a display.
#
#   bash scripts/test.sh [ctest options]            AddressSanitizer and
#                                                   UndefinedBehaviorSanitizer (build/asan)
#   bash scripts/test.sh --release [ctest options]  a plain Release build (build/rel),
#                                                   as users run the program
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if [[ "${1:-}" == "--release" ]]; then
    shift
    build=build/rel
    options=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF)
else
    build=build/asan
    options=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
