#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Qt and avrdude for Windows, built in the background while something else runs:
#   scripts/windows/toolchain.sh start   begins both builds at the lowest priority and returns
#   scripts/windows/toolchain.sh wait    waits for them, prints their log, fails as they failed
# Both are built once per machine into the cache (see build-qt-windows.sh and
# build-avrdude-windows.sh); with the cache in place, both steps take a moment. make test starts
# them before the Linux suite, whose tests leave much of the machine idle while they wait on
# the simulated units, so the first Windows build on a machine costs less time in all.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir="$VESK_CACHE/work"
log="$dir/toolchain.log"
status="$dir/toolchain.status"

case "${1:-}" in
start)
    mkdir -p "$dir"
    rm -f "$status"
    nohup nice -n 19 bash -c '
        start=$(date +%s)
        "$1/scripts/build-qt-windows.sh" && "$1/scripts/build-avrdude-windows.sh"
        code=$?
        echo "== Windows toolchain in the background: $((($(date +%s) - start) / 60)) min"
        echo $code > "$2"' toolchain "$VESK_REPO" "$status" > "$log" 2>&1 < /dev/null &
    echo $! > "$dir/toolchain.pid"
    echo "Qt and avrdude for Windows: building in the background, log in $log"
    ;;
wait)
    if [ ! -f "$log" ]; then
        echo "nothing was started: run '$0 start' first" >&2
        exit 2
    fi
    start=$(date +%s)
    # A build that ended without its status (killed) fails the wait instead of holding it.
    while [ ! -f "$status" ]; do
        if ! kill -0 "$(cat "$dir/toolchain.pid" 2> /dev/null)" 2> /dev/null; then
            sleep 1
            [ -f "$status" ] || { tail -60 "$log"; echo "the Windows toolchain build was stopped" >&2; exit 1; }
        fi
        sleep 5
    done
    grep -E '^(==|Qt|avrdude)' "$log" || true
    echo "== waited $((($(date +%s) - start) / 60)) min for the Windows toolchain"
    code=$(cat "$status")
    [ "$code" = 0 ] || { tail -60 "$log"; exit "$code"; }
    ;;
*)
    echo "usage: $0 start|wait" >&2
    exit 2
    ;;
esac
