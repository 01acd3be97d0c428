#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark the build produced (executables named bench_*), one after another.
# SOAK_SECONDS sets how long bench_soak runs (120; the program alone defaults to 300).
set -euo pipefail
build=${1:-build}
status=0
for b in $(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort); do
    echo "== $(basename "$b")"
    args=()
    [ "$(basename "$b")" = bench_soak ] && args=(--seconds "${SOAK_SECONDS:-120}")
    QT_QPA_PLATFORM=offscreen "$b" "${args[@]}" || status=1
done
exit $status
