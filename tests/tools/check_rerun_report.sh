#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The rerun report of scripts/ctest-rerun.sh against rerun-project: a test that failed once and
# then passed is listed last in the output, one that always passes or always fails is not, and a
# run without such a test says so in one line. ctest's own status is kept.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script="$here/../../scripts/ctest-rerun.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$work/out"; exit 1; }

cmake -S "$here/rerun-project" -B "$work/build" >/dev/null || fail "cannot configure"

"$script" "$work/build" -j 2 >"$work/out" 2>&1 && fail "a failing test must fail the run"
tail -n 2 "$work/out" >"$work/report"
printf '%s\n' "Tests that passed only on their second run (flaky, 1):" "    flaky" \
    | diff - "$work/report" >/dev/null || fail "first run: flaky not listed last"

# The flaky test now passes at once.
"$script" "$work/build" -j 2 >"$work/out" 2>&1 && fail "a failing test must fail the run"
[ "$(tail -n 1 "$work/out")" = "Tests that passed only on their second run: none." ] \
    || fail "second run: no 'none' line at the end"
echo "PASS"
