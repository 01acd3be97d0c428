#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds avrdude.exe 7.1 for Windows x86_64 from Debian's source (the upstream tarball) with
# Debian's mingw-w64, serial programmers only (no USB libraries), linked statically. Kept once
# per machine in $XDG_CACHE_HOME/vesk/avrdude-7.1-mingw64-<key> with avrdude.conf beside it,
# where avrdude.exe looks for it; the stamp file is written last. Prints that folder last.
set -euo pipefail
source "$(dirname "$0")/windows/common.sh"

version=7.1
debian_version=7.1+dfsg-3
toolchain="$VESK_REPO/installer/windows/mingw-w64.cmake"
options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_DOC=OFF -DUSE_STATIC_LIBS=ON
    # The USB libraries are not looked for: the console programs through a serial port.
    -DHAVE_LIBELF=OFF -DHAVE_LIBUSB=OFF -DHAVE_LIBUSB_1_0=OFF -DHAVE_LIBUSB_WIN32=OFF
    -DHAVE_LIBHIDAPI=OFF -DHAVE_LIBFTDI=OFF -DHAVE_LIBFTDI1=OFF -DHAVE_LIBREADLINE=OFF
    -DCMAKE_EXE_LINKER_FLAGS=-static
)

key=$(cache_key "$debian_version ${options[*]}" "$toolchain")
result="$VESK_CACHE/avrdude-$version-mingw64-$key"
stamp="$result/.vesk-complete"
if [ -f "$stamp" ]; then
    echo "avrdude for Windows: cached in $result"
    echo "$result"
    exit 0
fi

work="$VESK_CACHE/work/avrdude-$version-mingw64-$key"
rm -rf "$result" "$work"

fetch() { source_dir=$(debian_source avrdude "$debian_version"); }
unpack() { unpack_orig "$work/src" "$source_dir"; }
configure() {
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        "${options[@]}" > "$work/configure.log" || { tail -40 "$work/configure.log"; return 1; }
}
build() { cmake --build "$work/build" -j "$VESK_JOBS" --target avrdude conf > "$work/build.log" ||
    { tail -40 "$work/build.log"; return 1; }; }
collect() {
    mkdir -p "$result"
    cp "$work/build/src/avrdude.exe" "$work/build/src/avrdude.conf" "$result/"
    cp "$work/src/COPYING" "$result/avrdude-COPYING.txt"
}

step "avrdude $version for Windows: fetch Debian's source" fetch
step "avrdude $version for Windows: unpack" unpack
step "avrdude $version for Windows: configure" configure
step "avrdude $version for Windows: build" build
step "avrdude $version for Windows: collect" collect
touch "$stamp"
rm -rf "$work"
echo "$result"
