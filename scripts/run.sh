#!/usr/bin/env bash
# Installs what is missing, builds Corvane (Release) and starts it, with
# the demo project unless a project file is given.
# Without a display it runs under Xvfb, so it can still be driven and
# screenshotted.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The same Release folder as scripts/test.sh --release, so that running both
# compiles the program once; only the programs are built here, not the tests.
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target corvane corvane-busengine corvane-doipentity corvane-demokey
# The demo's security access block names the key library of the simulated
# ECU beside the project, as in the installed demo: here a link to the one
# just built (git ignores it).
ln -sfn "../$build/lib/libcorvane-demokey.so" demo/libcorvane-demokey.so

program="$build/bin/corvane"
# Without arguments the demo project opens: our bus engine (started by
# corvane itself from the same folder) plays traffic that its databases
# decode once Start is pressed.
if [[ $# -eq 0 ]]; then
    set -- "$PWD/demo/demo.pelm"
fi
echo "Starting $program"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display: running under Xvfb"
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$@"
fi
exec "$program" "$@"
