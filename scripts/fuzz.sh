#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each for a bounded time or number of runs.
#   scripts/fuzz.sh <builddir>
#   FUZZ_SECONDS=<s>   time per target (60 when neither limit is given)
#   FUZZ_RUNS=<n>      executions per target; with FUZZ_SECONDS too, whichever ends first
#   FUZZ_TARGETS="a b" only these targets (names as in fuzz/CMakeLists.txt)
#   FUZZ_TIMEOUT=<s>   wall-clock seconds one input may take before it counts as a hang (10); a
#                      run at a low priority on a busy machine wants more, as the wait for the
#                      CPU counts too
#   FUZZ_CORPUS=<dir>  working corpora in <dir>/<target>/ instead of <builddir>/corpus/, e.g. a
#                      folder that outlives the build, so that later runs go on from it
# Each target reads its committed seeds in fuzz/corpus/<target>/ and grows a working corpus in
# <builddir>/corpus/<target>/ (or FUZZ_CORPUS). A crashing input is written to
# <builddir>/artifacts/ and fails the run; make it a row of the reader's test. The run ends with
# executions and crashes per target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
jobs=${JOBS:-2}

limits=()
[ -n "${FUZZ_RUNS:-}" ] && limits+=(-runs="$FUZZ_RUNS")
if [ -n "${FUZZ_SECONDS:-}" ] || [ -z "${FUZZ_RUNS:-}" ]; then
    limits+=(-max_total_time="${FUZZ_SECONDS:-60}")
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DVESK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target fuzz_targets
targets=${FUZZ_TARGETS:-$(cat "$build/fuzz/targets.txt")}

mkdir -p "$build/artifacts"
status=0
summary=()
crashes=()
for target in $targets; do
    corpus="${FUZZ_CORPUS:-$build/corpus}/$target"
    mkdir -p "$corpus" "fuzz/corpus/$target"
    log="$build/fuzz_$target.log"
    before=$(ls "$build/artifacts" | grep -c "^$target-" || true)
    # A HEX text of 2 KB holds some forty records: longer ones only repeat records and slow each
    # run, as the reader goes over the whole text several times.
    max_len=8192
    [ "$target" = intelhex ] && max_len=2048
    # Requests of 2 KB hold several pipelined ones; the head's bound is fuzzed at 64 bytes too.
    [ "$target" = httprequest ] && max_len=2048
    echo "== fuzz_$target: ${limits[*]} -max_len=$max_len"
    start=$SECONDS
    # New inputs go into the working corpus (the first folder); the seeds are only read.
    if ! "$build/fuzz/fuzz_$target" "${limits[@]}" -max_len="$max_len" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        status=1
        tail -n 40 "$log"
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    found=$(($(ls "$build/artifacts" | grep -c "^$target-" || true) - before))
    summary+=("$(printf '%-12s %14s executions %6s s %4s crashes' "$target" "${executions:-?}" \
        $((SECONDS - start)) "$found")")
    [ "$found" -gt 0 ] && crashes+=("$(ls -t "$build/artifacts"/"$target"-* | head -n "$found")")
done

echo
echo "Fuzzing summary:"
printf '    %s\n' "${summary[@]}"
if [ ${#crashes[@]} -gt 0 ]; then
    echo "Crashing inputs (each becomes a row of the reader's test):"
    printf '    %s\n' ${crashes[@]}
fi
exit $status
