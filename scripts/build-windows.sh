#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make windows: the console and vesk-cli as Windows x86_64 programs, with warnings as errors, and
# what is delivered from them, in build/windows/:
#   vesk-<version>-win64/          the portable folder: the programs, the Qt DLLs and plugins
#                                  they load, the mingw runtime, avrdude, README, docs and licences
#   vesk-<version>-win64.zip       that folder as a zip
#   vesk-<version>-setup.exe       the installer (NSIS)
#   build/                         the cross build, with the Windows test programs
# Qt and avrdude for Windows are built once per machine into a cache (see their scripts).
# Usage: scripts/build-windows.sh [<linux build folder>]  (for the window's icon; default build)
set -euo pipefail
source "$(dirname "$0")/windows/common.sh"

linux_build="${1:-build}"
out="$VESK_REPO/build/windows"
version=$(sed -n 's/^project(VESK VERSION \([0-9.]*\).*/\1/p' "$VESK_REPO/CMakeLists.txt")
stage="$out/vesk-$version-win64"
triplet=x86_64-w64-mingw32
# Where the programs' DLLs come from, in this order; any DLL found in none is Windows' own.
dll_path=()

qt() { qt_prefix=$("$VESK_REPO/scripts/build-qt-windows.sh" | tail -1); }
avrdude() { avrdude_dir=$("$VESK_REPO/scripts/build-avrdude-windows.sh" | tail -1); }

# The window draws its own icon; the Linux build's helper writes it, ImageMagick packs the .ico.
icon() {
    cmake -S "$VESK_REPO" -B "$linux_build" > /dev/null
    cmake --build "$linux_build" -j "$VESK_JOBS" --target vesk_window_icon > /dev/null
    local pngs="$out/icon"
    rm -rf "$pngs"
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
        "$linux_build/packaging/vesk_window_icon" "$pngs" 16 32 48 64
    convert "$pngs"/{16x16,32x32,48x48,64x64}/apps/vesk.png "$out/vesk.ico"
}

programs() {
    "$qt_prefix/bin/qt-cmake" -S "$VESK_REPO" -B "$out/build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DVESK_WERROR=ON -DVESK_WINDOWS_ICON="$out/vesk.ico" \
        > "$out/configure.log" || { tail -40 "$out/configure.log"; return 1; }
    cmake --build "$out/build" -j "$VESK_JOBS"
}

# dll_closure FILE...: the DLLs the files load, directly or through each other, that are not
# Windows' own, as paths.
dll_closure() {
    local -A seen=()
    local queue=("$@") file name dir
    while [ ${#queue[@]} -gt 0 ]; do
        file="${queue[0]}"
        queue=("${queue[@]:1}")
        for name in $($triplet-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            [ -n "${seen[$name]:-}" ] && continue
            seen[$name]=1
            for dir in "${dll_path[@]}"; do
                if [ -f "$dir/$name" ]; then
                    echo "$dir/$name"
                    queue+=("$dir/$name")
                    break
                fi
            done
        done
    done
}

stage() {
    rm -rf "$stage"
    mkdir -p "$stage/platforms" "$stage/styles" "$stage/licences"
    cp "$out/build/console/vesk.exe" "$out/build/cli/vesk-cli.exe" "$stage/"
    # The platform plugin every window needs and the native style; Qt finds both beside the
    # program without a qt.conf.
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
    cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
    dll_path=("$qt_prefix/bin" /usr/lib/gcc/$triplet/*-posix /usr/$triplet/lib)
    dll_closure "$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll |
        sort -u | xargs -r cp -t "$stage/"
    # Without their symbols: the mingw runtime alone carries some 20 MB of them.
    find "$stage" \( -name '*.dll' -o -name 'vesk*.exe' \) -exec $triplet-strip --strip-unneeded {} +
    cp "$avrdude_dir/avrdude.exe" "$avrdude_dir/avrdude.conf" "$stage/"
    cp "$VESK_REPO/README.md" "$stage/README.txt"
    mkdir -p "$stage/docs"
    cp "$VESK_REPO"/docs/*.md "$VESK_REPO"/docs/*.png "$stage/docs/"
    cp "$avrdude_dir/avrdude-COPYING.txt" "$stage/licences/avrdude-GPL-2.0.txt"
    # Qt's licence texts, from the source its build used.
    tar -xf "$VESK_CACHE"/src/qt6-base-*/*.orig.tar.* -C "$stage/licences" --strip-components=2 \
        --wildcards '*/LICENSES/LGPL-3.0-only.txt' '*/LICENSES/GPL-3.0-only.txt'
    for licence in "$stage"/licences/*GPL-3.0-only.txt; do
        mv "$licence" "$stage/licences/Qt-$(basename "$licence")"
    done
    cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64-runtime.txt"
    [ -f "$VESK_REPO/LICENSE" ] && cp "$VESK_REPO/LICENSE" "$stage/LICENSE.txt"
    # The Windows test programs load the delivered DLLs through WINEPATH, QtTest and the
    # plug-ins from beside themselves.
    cp "$qt_prefix/bin/Qt6Test.dll" "$out/build/tests/wine/"
    cp -r "$stage/platforms" "$stage/styles" "$out/build/tests/wine/"
    return 0
}

# The installer's file lists, from the portable folder: what the installer writes is exactly
# what its uninstaller deletes, folders after their files.
file_lists() {
    local dir file
    : > "$out/install-files.nsh"
    : > "$out/uninstall-files.nsh"
    while read -r dir; do
        echo "SetOutPath \"\$INSTDIR${dir:+\\$dir}\"" >> "$out/install-files.nsh"
        find "$stage/$dir" -maxdepth 1 -type f -printf '%f\n' | sort | while read -r file; do
            echo "File \"$stage/${dir:+$dir/}$file\"" >> "$out/install-files.nsh"
            echo "Delete \"\$INSTDIR\\${dir:+$dir\\}$file\"" >> "$out/uninstall-files.nsh"
        done
        [ -n "$dir" ] && echo "RMDir \"\$INSTDIR\\$dir\"" >> "$out/uninstall-files.nsh"
    done < <(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | sort && echo)
    # The installer goes back to the program folder for what follows.
    echo 'SetOutPath "$INSTDIR"' >> "$out/install-files.nsh"
}

package() {
    rm -f "$out/vesk-$version-win64.zip" "$out/vesk-$version-setup.exe"
    (cd "$out" && zip -q -r -9 "vesk-$version-win64.zip" "vesk-$version-win64")
    file_lists
    makensis -V2 -DVERSION="$version" -DFILES="$out" -DICON="$out/vesk.ico" \
        -DOUTFILE="$out/vesk-$version-setup.exe" "$VESK_REPO/packaging/windows/vesk.nsi"
    ls -l "$out/vesk-$version-win64.zip" "$out/vesk-$version-setup.exe"
}

mkdir -p "$out"
step "Qt for Windows" qt
step "avrdude for Windows" avrdude
step "window icon" icon
step "vesk.exe and vesk-cli.exe" programs
step "portable folder" stage
step "zip and installer" package
