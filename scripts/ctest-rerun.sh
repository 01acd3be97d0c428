#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs ctest in a build folder, giving a failed test one more run, and ends with the tests that
# passed only on their second run, so that a flaky test is seen even when the run succeeds.
#   scripts/ctest-rerun.sh <builddir> [ctest arguments...]
# The exit status is ctest's own.
set -uo pipefail
build=${1:?usage: ctest-rerun.sh <builddir> [ctest arguments...]}
shift

log="$build/Testing/Temporary/LastTest.log"
rm -f "$log"
(cd "$build" && ctest --repeat until-pass:2 "$@")
status=$?

# ctest's log holds one record per run of a test: a "n/m Test: <name>" line, the test's output
# up to "<end of output>", then "Test Passed." or the way it failed. A test with a failed run
# followed by a passed one passed only on its second try.
flaky=()
if [ -f "$log" ]; then
    mapfile -t flaky < <(awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); inout = 1; next }
        inout && /^<end of output>$/ { inout = 0; verdict = 1; next }
        verdict && /^Test (Passed|Failed)/ {
            verdict = 0
            if ($0 ~ /^Test Passed/) { if (failed[name]) print name }
            else failed[name] = 1
        }' "$log")
fi

echo
if [ ${#flaky[@]} -eq 0 ]; then
    echo "Tests that passed only on their second run: none."
else
    echo "Tests that passed only on their second run (flaky, ${#flaky[@]}):"
    printf '    %s\n' "${flaky[@]}"
fi
exit $status
