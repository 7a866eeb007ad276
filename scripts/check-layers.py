#!/usr/bin/env python3
"""Lists the include lines of the program's code that point upward.

The folders are layers, bottom to top; a file includes headers of its own
layer or of one below, never of one above. Prints nothing and exits 0 when
the layers hold; otherwise prints "file:line: ..." for each upward include
and exits 1. With --all it also lists the upward includes that are known
and kept (KNOWN below), marked as such.

    python3 scripts/check-layers.py [--all] [source folder]
"""
import pathlib
import re
import sys

# Bottom to top. A folder of program code that is in no layer is reported
# too, so that a new folder is given its place when it is made.
LAYERS = [
    ("libraries", ["utilbase", "ldfcore", "appskeleton"]),
    ("stand-ins", ["platform"]),
    ("settings", ["settings"]),
    ("device", ["device"]),
    ("project", ["project"]),
    ("windows", ["views", "logging", "simulation", "config", "diagnostics", "devicedialogs"]),
    ("shell", ["app"]),
    # Programs of their own on the far side of the wire: nothing of the
    # program includes them.
    ("peers", ["peers"]),
]

# Include roots that are not folder names: the stand-ins' and the peers'
# public headers.
INCLUDE_ROOTS = {
    "ASAM": "platform", "Vector": "platform", "log4qt": "platform",
    "pacing": "platform", "qtcsv": "platform",
    "ecu": "peers", "doip": "peers", "busengine": "peers",
}

# The one circle that stays: the frame dispatcher hands every received frame
# from its own thread straight to the blocks of the node editors (the root
# block of the frame's interface, the node blocks that send or receive it),
# and the project walks those blocks when a device connects. Cutting it takes
# an interface for the receive path that the blocks implement, which changes
# the simulation engine rather than moving code.
KNOWN = {
    ("project/iproject.cpp", "simulation/frcommander.h"),
    ("project/iproject.cpp", "simulation/simulationframe.h"),
    ("project/iproject.cpp", "simulation/simulationview.h"),
    ("project/iproject.cpp", "simulation/simulationwindow.h"),
    ("project/iproject.cpp", "simulation/xblock.h"),
    ("project/xframedispatcher.cpp", "simulation/simulationview.h"),
    ("project/xframedispatcher.cpp", "simulation/xblock.h"),
}

# Not program code: tests, benchmarks and fuzz targets sit above everything.
OUTSIDE = {"tests", "bench", "fuzz", "forms", "demo", "cmake", "scripts", "build"}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def main():
    arguments = sys.argv[1:]
    show_known = "--all" in arguments
    arguments = [argument for argument in arguments if argument != "--all"]
    root = pathlib.Path(arguments[0] if arguments else pathlib.Path(__file__).parent.parent)
    layer_of = {}
    for index, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            layer_of[folder] = index
    findings = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        top = relative.parts[0]
        if top in OUTSIDE or top.startswith("build") or top.startswith("."):
            continue
        if top not in layer_of:
            findings.append(f"{relative}: the folder {top}/ is in no layer")
            continue
        own = layer_of[top]
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            first = match.group(1).split("/")[0]
            target = INCLUDE_ROOTS.get(first, first)
            if target not in layer_of or layer_of[target] <= own:
                continue
            finding = (f"{relative}:{number}: {LAYERS[own][0]} includes "
                       f"{match.group(1)} of the {LAYERS[layer_of[target]][0]} layer")
            if (relative.as_posix(), match.group(1)) not in KNOWN:
                findings.append(finding)
            elif show_known:
                print("known: " + finding)
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
