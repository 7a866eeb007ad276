#!/usr/bin/env bash
# Checks Corvane as a user gets it, from a Release build folder (default
# build/rel, configured and built when needed):
#   1. "cmake --install" into a temporary prefix: the layout, RPATHs that
#      name no build folder, and the installed program's self-check (it
#      starts offscreen, starts the bus engine beside it and opens a device
#      of it, then exits);
#   2. a small outside CMake project (tests/install/consumer) built with
#      find_package(ldfcore) against that prefix, and run;
#   3. "cpack -G DEB": its Depends name runtime packages only, apt-get would
#      install it (simulated: nothing is installed on this machine), and its
#      files, unpacked into a temporary folder, pass the same self-check, which
#      fails there once the engine is taken away.
# The self-checks run in their own process and network namespaces when
# unshare allows it, so that an engine or a port of someone else on this
# machine cannot stand in for the installed one.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build/rel}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target corvane corvane-busengine corvane-doipentity corvane-demokey >/dev/null
build=$(realpath "$build")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# As root, or else through a user namespace where the kernel allows one.
isolation=()
for candidate in "unshare --pid --fork --kill-child --mount-proc --net" \
                 "unshare --user --map-root-user --pid --fork --kill-child --mount-proc --net"; do
    read -r -a words <<<"$candidate"
    if "${words[@]}" true 2>/dev/null; then
        isolation=("${words[@]}")
        break
    fi
done
if [[ ${#isolation[@]} -eq 0 ]]; then
    echo "note: no namespaces here; the self-checks share this machine's processes and ports"
fi

# Runs "<root>/bin/corvane --self-check <project>" with nothing of the
# caller's environment that could help it: no LD_LIBRARY_PATH, a home and
# data folders of its own, a free port for the engine. Prints its output;
# its status is the program's.
self_check() {
    local root=$1 project=$2 home
    home=$(mktemp -d "$work/home.XXXX")
    mkdir -p "$home/data/VelkProject" "$home/config" "$home/run"
    chmod 700 "$home/run"
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '[General]\nserverPort=%s\n' "$port" > "$home/data/VelkProject/config_hx.ini"
    local environment=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data"
                       XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
                       QT_QPA_PLATFORM=offscreen)
    local status=0
    if [[ ${#isolation[@]} -gt 0 ]]; then
        # The namespace ends with the program, and the engine with it.
        (cd "$home" && timeout 180 "${isolation[@]}" "${environment[@]}" \
            sh -c 'ip link set lo up && exec "$@"' self-check "$root/bin/corvane" --self-check "$project") \
            || status=$?
    else
        (cd "$home" && timeout 180 "${environment[@]}" "$root/bin/corvane" --self-check "$project") || status=$?
        # Only the engine this check started: the one run from this root.
        local engine entry
        engine=$(realpath "$root/bin/corvane-busengine" 2>/dev/null || true)
        for entry in /proc/[0-9]*; do
            if [[ -n "$engine" && "$(readlink "$entry/exe" 2>/dev/null)" == "$engine" ]]; then
                kill "${entry#/proc/}" 2>/dev/null || true
            fi
        done
    fi
    return "$status"
}

# Passes when the self-check of root succeeds with the engine of that root.
expect_self_check() {
    local root=$1 project=$2 what=$3 output
    local engine
    engine=$(realpath "$root/bin/corvane-busengine")
    if output=$(self_check "$root" "$project" 2>&1); then
        if grep -qxF "corvane --self-check: bus engine $engine" <<<"$output"; then
            pass "$what: starts, opens a device of its own engine and exits"
        else
            fail "$what: the self-check used another engine than $engine"
            echo "$output" >&2
        fi
    else
        fail "$what: the self-check failed"
        echo "$output" >&2
    fi
}

# Every dynamic ELF under root: its RUNPATH or RPATH only relative to $ORIGIN.
check_rpaths() {
    local root=$1 what=$2 file paths bad=0
    while IFS= read -r -d '' file; do
        head -c 4 "$file" | grep -q $'\x7fELF' || continue
        paths=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
        local entry
        for entry in ${paths//:/ }; do
            if [[ "$entry" != '$ORIGIN'* ]]; then
                fail "$what: $file has the search path $entry"
                bad=1
            fi
        done
    done < <(find "$root" -type f -print0)
    [[ $bad -eq 0 ]] && pass "$what: library search paths are relative to the programs"
    return 0
}

# --- 1. cmake --install -------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libldfcore.so.*.*' -print -quit)")
missing=()
for file in bin/corvane bin/corvane-busengine bin/corvane-doipentity \
            include/ldfcore/ldfcore.h include/ldfcore/ldffile.h include/ldfcore/ldfnetwork.h \
            include/utilbase/base.h share/corvane/demo/demo.pelm share/corvane/log4qt.conf \
            share/corvane/demo/libcorvane-demokey.so; do
    [[ -e "$prefix/$file" ]] || missing+=("$file")
done
for file in libldfcore.so libldfcore.so.1 libutilbase.so libutilbase.so.1 libdbcbase.so.1 libfibexbase.so.1 \
            cmake/ldfcore/ldfcoreConfig.cmake cmake/utilbase/utilbaseConfig.cmake; do
    [[ -e "$libdir/$file" ]] || missing+=("${libdir#"$prefix"/}/$file")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    pass "install: programs, libraries with their SONAME links, headers, package configs, demo with its key library"
else
    fail "install: missing ${missing[*]}"
fi
for lib in ldfcore utilbase; do
    soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    [[ "$soname" == "lib$lib.so.1" ]] || fail "install: lib$lib.so has the SONAME '$soname'"
done
# A folder counts only as the start of an absolute path into it: a checkout
# at /src or /app must not match the relative "appskeleton/src/app/..." that
# assert texts carry.
whole_path() { printf '(?<![\\w./~-])\\Q%s/\\E' "$1"; }
status=0
leaked=$(grep -rlaP "$(whole_path "$build")|$(whole_path "$source_dir")" "$prefix") || status=$?
case $status in
    0) fail "install: files naming the build or source folder: $leaked" ;;
    1) ;;
    *) fail "install: could not search the install for the build or source folder" ;;
esac
check_rpaths "$prefix" "install"
expect_self_check "$prefix" "$prefix/share/corvane/demo/demo.pelm" "installed corvane"

# --- 2. an outside project against the install ---------------------------------
consumer=$work/consumer
if cmake -S tests/install/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 \
    && cmake --build "$consumer" >>"$work/consumer.log" 2>&1 \
    && env -u LD_LIBRARY_PATH "$consumer/ldfuser" "$prefix/share/corvane/demo/body_lin1.ldf" \
        DoorStatus WindowPosition >>"$work/consumer.log" 2>&1; then
    pass "outside project: find_package(ldfcore) and find_package(utilbase) build and run"
else
    fail "outside project against the installed ldfcore"
    cat "$work/consumer.log" >&2
fi

# --- 3. the Debian package -------------------------------------------------------
if ! (cd "$work" && cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1); then
    fail "cpack -G DEB"
    cat "$work/cpack.log" >&2
else
    deb=$(find "$work/deb" -maxdepth 1 -name 'corvane_*.deb' -print -quit)
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for needed in libqt5widgets5 libqt5network5 libqt5xml5 libqcustomplot2; do
        grep -q "\b$needed" <<<"$depends" || fail "package: Depends lacks $needed"
    done
    # Build tools and development packages are not needed to run it.
    if grep -Eq -- '-dev\b|\b(cmake|ninja-build|g\+\+|gcc|build-essential|ccache|qtbase5-dev-tools)\b' <<<"$depends"; then
        fail "package: Depends names build packages"
    fi
    # Every package it names is one apt knows, and the package would install.
    if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
        fail "package: apt-get cannot install it"
        cat "$work/apt.log" >&2
    fi
    root=$work/debroot
    dpkg-deb -x "$deb" "$root"
    check_rpaths "$root" "package"
    # The packaged demo's key library: a link from the demo's folder that
    # resolves inside the package.
    if [[ -L "$root/usr/share/corvane/demo/libcorvane-demokey.so" \
          && -f "$root/usr/share/corvane/demo/libcorvane-demokey.so" ]]; then
        pass "package: the demo's key library is installed"
    else
        fail "package: the demo's key library is missing"
    fi
    expect_self_check "$root/usr" "$root/usr/share/corvane/demo/demo.pelm" "packaged corvane"
    # The check must be able to fail: without its engine it says so and ends.
    rm "$root/usr/bin/corvane-busengine"
    if output=$(self_check "$root/usr" "$root/usr/share/corvane/demo/demo.pelm" 2>&1); then
        fail "packaged corvane without its engine: the self-check passed"
    elif grep -q "no bus engine runs or was found" <<<"$output"; then
        pass "packaged corvane without its engine: the self-check fails and says why"
    else
        fail "packaged corvane without its engine: unexpected failure"
        echo "$output" >&2
    fi
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures install check(s) failed" >&2
    exit 1
fi
echo "install checks passed"
