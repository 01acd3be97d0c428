#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded number of executions.
#   scripts/fuzz.sh <builddir>      FUZZ_RUNS=<n> overrides the executions per target (3000000)
# Each target's corpus lives in <builddir>/corpus/<target>, seeded from fuzz/corpus/<target>;
# a crash input is written to <builddir>/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
runs=${FUZZ_RUNS:-3000000}
jobs=${JOBS:-2}

CC=clang CXX=clang++ cmake -S . -B "$build" -DVESK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target fuzz_replies fuzz_settings

mkdir -p "$build/artifacts"
status=0
for target in replies settings; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    cp -n fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
    echo "== fuzz_$target: $runs executions"
    log="$build/fuzz_$target.log"
    if ! "$build/fuzz/fuzz_$target" -runs="$runs" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$log" 2>&1;
    then
        status=1
        tail -n 40 "$log"
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
exit $status
