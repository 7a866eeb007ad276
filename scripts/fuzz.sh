#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (outside the normal build).
# Usage: scripts/fuzz.sh [target [libFuzzer options...]]
# With a target name it runs that target: new inputs go to its corpus folder,
# and the seeds of fuzz/make-seeds.py (traces and small database and project
# files) are read first, so that the search starts past the file header.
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
    rm -rf "$build/seeds"
    /usr/bin/python3 fuzz/make-seeds.py "$build/seeds" >/dev/null
    seeds=()
    [[ -d "$build/seeds/$target" ]] && seeds=("$build/seeds/$target")
    # The loaders of whole files slow down with size; their longest seeds
    # still fit. Options given on the command line come later and win.
    declare -A maxLen=(
        [fuzz_dbc_load]=4096 [fuzz_ldf_load]=6144 [fuzz_fibex_load]=16384
        [fuzz_cdd_file]=12288 [fuzz_project_store]=2048 [fuzz_simulation_restore]=2048
        [fuzz_saved_messages]=2048 [fuzz_carconfig_xml]=4096 [fuzz_blf_read]=8192
        [fuzz_logview_source]=8192 [fuzz_blf_parser]=512 [fuzz_asc_lines]=512
        [fuzz_msg_file]=12288
    )
    options=()
    [[ -n "${maxLen[$target]:-}" ]] && options=("-max_len=${maxLen[$target]}")
    # Targets that build widgets load fontconfig, whose caches live until exit.
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    exec "$build/fuzz/$target" "${options[@]}" "$@" "$build/corpus/$target" "${seeds[@]}"
fi
find "$build/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | sort
