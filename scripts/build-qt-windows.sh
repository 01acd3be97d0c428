#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Qt 6.4.2 for Windows x86_64 (Core, Gui, Widgets, Test and the Windows platform plugin)
# from Debian's qtbase source with Debian's mingw-w64, once per machine: the result is kept in
# $XDG_CACHE_HOME/vesk/qt-6.4.2-mingw64-<key>, the key covering version, options, toolchain and
# patches. The stamp file is written last, so an install that stopped half-way is found and
# redone; a build that stopped half-way goes on where it stopped (its configured build folder
# is kept in $XDG_CACHE_HOME/vesk/work until the install is complete).
# Prints the install folder (the prefix for qt-cmake) as its last line.
set -euo pipefail
source "$(dirname "$0")/windows/common.sh"

version=6.4.2
debian_version=6.4.2+dfsg-10
toolchain="$VESK_REPO/installer/windows/mingw-w64.cmake"
patches=("$VESK_REPO"/scripts/windows/qtbase-*.patch)

# Everything the programs do not use is off: it keeps the first build short and the DLLs few.
options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_openssl=OFF
    -DFEATURE_jpeg=OFF
    # Debian's tarball lacks the tablet headers the Windows platform plugin includes.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF
)

key=$(cache_key "$debian_version ${options[*]}" "$toolchain" "${patches[@]}")
prefix="$VESK_CACHE/qt-$version-mingw64-$key"
stamp="$prefix/.vesk-complete"

if [ -f "$stamp" ]; then
    echo "Qt for Windows: cached in $prefix"
    echo "$prefix"
    exit 0
fi

work="$VESK_CACHE/work/qt-$version-mingw64-$key"
rm -rf "$prefix"
# The toolchain file is kept with the result: the installed Qt names it by path.
mkdir -p "$prefix"
cp "$toolchain" "$prefix/mingw-w64.cmake"

fetch() { source_dir=$(debian_source qt6-base "$debian_version"); }
unpack() {
    unpack_orig "$work/src" "$source_dir"
    local patch
    for patch in "${patches[@]}"; do
        patch -d "$work/src" -p1 --quiet < "$patch"
    done
}
configure() {
    cmake -S "$work/src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" > "$work/configure.log" ||
        { tail -40 "$work/configure.log"; return 1; }
}
build() { cmake --build "$work/build" -j "$VESK_JOBS"; }
install_qt() { cmake --install "$work/build" > /dev/null; }

if [ -f "$work/.configured" ]; then
    echo "Qt $version for Windows: going on with the build in $work"
else
    rm -rf "$work"
    step "Qt $version for Windows: fetch Debian's source" fetch
    step "Qt $version for Windows: unpack and patch" unpack
    step "Qt $version for Windows: configure" configure
    touch "$work/.configured"
fi
step "Qt $version for Windows: build" build
step "Qt $version for Windows: install" install_qt
touch "$stamp"
rm -rf "$work"
echo "$prefix"
