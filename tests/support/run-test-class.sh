#!/usr/bin/env bash
# Runs one test class: run-test-class.sh <suite program> <class> [QTest options]
#
# In the sanitizer build the leak check stops every thread with a tracer of
# its own, and that tracer now and then crashes inside the sanitizer runtime
# after every test of the class has passed ("Tracer caught signal 11", then
# "LeakSanitizer has encountered a fatal error"): the check could not run,
# which is a fault of the checker, not a finding about our code. Only then
# the class runs once more, and that run's result, its leak check included,
# is the result. Every other failure, and every sanitizer report, stands.
set -uo pipefail

output=$(mktemp)
trap 'rm -f "$output"' EXIT

"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}

tracer_crashed_after_a_clean_run() {
    grep -q '^Tracer caught signal' "$output" &&
        grep -q 'LeakSanitizer has encountered a fatal error' "$output" &&
        grep -Eq '^Totals: [0-9]+ passed, 0 failed' "$output" &&
        ! grep -Eq '^FAIL!|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:' "$output"
}

if [[ $status -ne 0 ]] && tracer_crashed_after_a_clean_run; then
    echo "run-test-class: the leak checker's tracer crashed after the class passed; running it once more"
    "$@"
    status=$?
fi
exit "$status"
