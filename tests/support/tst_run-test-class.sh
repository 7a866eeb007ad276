#!/usr/bin/env bash
# The class runner runs a class again only when the leak checker's tracer
# crashed after a clean run; every other failure stands after one run.
set -uo pipefail
runner="$(dirname "$0")/run-test-class.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tracer_crash=$'Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 10ms\nTracer caught signal 11: addr=0x1ee0 pc=0x7f65ccee80f0 sp=0x7f65c1184d10\n==1==LeakSanitizer has encountered a fatal error.'
clean=$'Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 10ms'
failed=$'FAIL!  : T::f() Compared values are not the same\nTotals: 2 passed, 1 failed, 0 skipped, 0 blacklisted, 10ms'
leak=$'Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 10ms\n==1==ERROR: LeakSanitizer: detected memory leaks'

failures=0
# name | first run's output | its status | second run's status | runs expected | status expected
check() {
    local name=$1 first=$2 firstStatus=$3 secondStatus=$4 runs=$5 expected=$6
    local program=$work/$name.sh count=$work/$name.count
    printf '%s' "$first" > "$work/$name.first"
    cat > "$program" <<PROGRAM
#!/usr/bin/env bash
echo run >> "$count"
if [[ \$(wc -l < "$count") -eq 1 ]]; then cat "$work/$name.first"; echo; exit $firstStatus; fi
echo "$clean"; exit $secondStatus
PROGRAM
    bash "$runner" bash "$program" > "$work/$name.out" 2>&1
    local status=$? ran
    ran=$(wc -l < "$count")
    if [[ $status -ne $expected || $ran -ne $runs ]]; then
        echo "FAIL: $name: status $status (expected $expected), $ran runs (expected $runs)"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

check "clean run"                          "$clean"        0 0 1 0
check "tracer crash, then a clean run"     "$tracer_crash" 1 0 2 0
check "tracer crash, then a failing run"   "$tracer_crash" 1 1 2 1
check "failed test"                        "$failed"       1 0 1 1
check "leak report"                        "$leak"         1 0 1 1
check "tracer crash after a failed test"   "$failed"$'\n'"$tracer_crash" 1 0 1 1
exit $((failures > 0))
