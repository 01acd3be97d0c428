#!/usr/bin/env bash
# Runs every benchmark the build produced (executables named bench_*), one after another.
set -euo pipefail
build=${1:-build}
status=0
for b in $(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort); do
    echo "== $(basename "$b")"
    QT_QPA_PLATFORM=offscreen "$b" || status=1
done
exit $status
