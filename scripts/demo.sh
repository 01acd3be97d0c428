#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the console against the simulated QZ unit.
#
#   scripts/demo.sh [builddir]
#
# qzsim is linked as COM2 in <builddir>/console/ports/, the console is started beside it and
# finds it there; the simulator is stopped when the console ends. With a display the console
# stays up until you close it. Without one it runs under Xvfb: once start-up is done the main
# window is saved as a PNG, its path printed, and the demo ends.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
console="$build/console/vesk"
qzsim="$build/simulator/qzsim"
ports="$build/console/ports"
shots="$build/demo"
title="VESK - PC Console"

for program in "$console" "$qzsim"; do
    [ -x "$program" ] || { echo "demo: $program is missing; build first (make)" >&2; exit 1; }
done

pids=()
created_ports=0
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ "$created_ports" = 1 ]; then
        rmdir "$ports" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [ ! -d "$ports" ]; then
    mkdir -p "$ports"
    created_ports=1
fi
rm -f "$ports/com2"

headless=0
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

"$qzsim" --link "$ports/com2" >"$build/demo-qzsim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -e "$ports/com2" ] && break
    sleep 0.1
done
[ -e "$ports/com2" ] || { echo "demo: qzsim did not start" >&2; exit 1; }
echo "qzsim is COM2 ($(readlink "$ports/com2"))"

if [ "$headless" = 0 ]; then
    "$console"
    exit 0
fi

"$console" &
console_pid=$!
pids+=($console_pid)
# The main window is shown only when start-up is done.
shown=0
for _ in $(seq 300); do
    if xwininfo -name "$title" 2>/dev/null | grep -q 'IsViewable'; then
        shown=1
        break
    fi
    kill -0 "$console_pid" 2>/dev/null || break
    sleep 0.1
done
[ "$shown" = 1 ] || { echo "demo: the console's main window did not appear" >&2; exit 1; }
sleep 1 # let it paint
mkdir -p "$shots"
xwd -silent -name "$title" -out "$shots/vesk-main.xwd"
convert "xwd:$shots/vesk-main.xwd" "$shots/vesk-main.png"
rm -f "$shots/vesk-main.xwd"
echo "$shots/vesk-main.png"
