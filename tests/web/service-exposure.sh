#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The service's exposure as systemd-analyze rates it: at most 4.0 of 10 (OK), with the serial
# adapters still reachable, also one plugged in after the start. Skipped (77) without
# systemd-analyze.
set -eu
unit="$1"
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed"
    exit 77
fi
systemd-analyze security --offline=true "$unit" | tail -n 1
if ! systemd-analyze security --offline=true --threshold=40 "$unit" >/dev/null; then
    echo "FAIL: the exposure of $unit is above 4.0"
    exit 1
fi
for kind in char-ttyS char-ttyUSB char-ttyACM; do
    if ! grep -qx "DeviceAllow=$kind rw" "$unit"; then
        echo "FAIL: $unit does not let $kind through"
        exit 1
    fi
done
# Private devices would hide every adapter, and one plugged in later.
if grep -qx 'PrivateDevices=yes' "$unit"; then
    echo "FAIL: $unit hides the devices"
    exit 1
fi
echo "1 passed, 0 failed"
