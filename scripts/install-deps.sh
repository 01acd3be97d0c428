#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, once, the Debian packages that a set of work needs.
#
#   scripts/install-deps.sh [demo|test]
#
# demo: building the console and the simulator and running the demo (make demo);
# test (the default): everything else too, for building every program and running every test,
# the benchmarks, the fuzzing, the package and the Windows build.
# Idempotent: does nothing when all are present.
set -euo pipefail

set_name=${1:-test}
case $set_name in
demo | test) ;;
*) echo "usage: $0 [demo|test]" >&2; exit 2 ;;
esac

demo_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
    # the demo's display when there is none, the window's fonts, and its screenshot
    xvfb xauth fonts-dejavu-core fonts-liberation2
    x11-apps x11-utils imagemagick
)
test_packages=(
    avrdude
    # the firmware tests' board: an ATmega328P emulated by simavr, Arduino's ATmegaBOOT in its
    # boot section, and the AVR compiler for the small application written to it
    libsimavr-dev arduino-core-avr gcc-avr avr-libc
    locales
    clang libclang-rt-14-dev
    g++-mingw-w64-i686-posix mingw-w64-i686-dev
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    # 64-bit Wine only: the 32-bit half (wine32, i386 architecture) needs a kernel that runs
    # 32-bit programs, and once installed it is the loader /usr/bin/wine picks for every prefix.
    wine wine64
    dpkg-dev file lintian desktop-file-utils
    # the manual pages' and the bash completion's checks, and the README's recipes (curl, and
    # a network of their own so that their fixed port is free)
    man-db groff-base curl iproute2
    # vesk-web: WebSockets, the password hash, and the browser its page is tested in
    qt6-websockets-dev libsodium-dev chromium chromium-driver
    # vesk-web: the TLS key's check against its certificate, and the test keys
    libssl-dev openssl
    # vesk-web behind the reverse proxy of docs/vesk-web.md, with a certificate made by the test
    nginx
    # vesk-web on any address, in a network namespace that gains addresses while it runs (with
    # curl and iproute2 above); its service's exposure as systemd-analyze rates it
    util-linux systemd
    # the beacon fleet: the MQTT client library, and the broker its tests start
    libmosquitto-dev mosquitto
    # the fleet of many sites over a network of its own: partitions, delay and jitter, and the
    # brokers' and links' looks (with iproute2 and curl above)
    nftables vde2 mosquitto-clients iputils-ping python3
    # make windows: Qt and avrdude for Windows from Debian's sources, the zip and the installer.
    ninja-build flex bison nsis zip
)
packages=("${demo_packages[@]}")
if [ "$set_name" = test ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$set_name" = test ] || exit 0

# make windows builds Qt and avrdude for Windows from Debian's source packages: apt-get source
# needs a deb-src entry for bookworm main on the archive the binary packages come from.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk '$2 == "bookworm" { print $1; exit }')
    archive="${archive:-http://deb.debian.org/debian/}"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
        "$archive" /usr/share/keyrings/debian-archive-keyring.gpg |
        $sudo tee /etc/apt/sources.list.d/vesk-deb-src.sources > /dev/null
    $sudo apt-get update
fi

# Tests pin a German locale to catch locale-dependent number handling.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    $sudo locale-gen
fi
