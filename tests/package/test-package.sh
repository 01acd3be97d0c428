#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree, unpacks it into a temporary root (nothing is
# installed on the system), looks for the manual pages, the manual and the bash completion,
# runs the programs from there, and checks the package with lintian and its desktop entry with
# desktop-file-validate.
# Usage: test-package.sh <build folder> <version> <programs...>
set -euo pipefail

build=$1
version=$2
shift 2
programs=("$@")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in cpack dpkg-deb lintian desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SECONDS=0
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$work"/out/vesk_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no vesk_*.deb"
deb=${debs[0]}
echo "package: $(basename "$deb") (cpack: ${SECONDS} s)"

# The control fields: a computed library dependency, avrdude, section, version.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *avrdude* ]] || fail "avrdude is not a dependency"
[[ $depends == *libqt6core6* ]] || fail "no dependency computed from the binaries (Qt)"
[[ $depends == *libc6* ]] || fail "no dependency computed from the binaries (libc)"
[ "$(dpkg-deb -f "$deb" Section)" = hamradio ] || fail "section is not hamradio"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
    [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
    zcat "$root/usr/share/man/man1/$program.1.gz" | grep -F -- '\-\-help' > /dev/null ||
        fail "the manual page of $program does not carry its --help"
done
# The manual: the README and every page of docs/ it links to, where the README's links find them.
doc="$root/usr/share/doc/vesk"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$doc/README.md" ] || fail "no README.md in /usr/share/doc/vesk"
for page in $(grep -o '](docs/[^)]*)' "$source_dir/README.md" | sed 's/^](//; s/)$//' | sort -u); do
    [ -f "$doc/$page" ] || fail "the README links to $page, which the package does not carry"
done
# Bash completion for the programs that have it.
for program in vesk-cli vesk-web; do
    if [[ " ${programs[*]} " == *" $program "* ]]; then
        [ -f "$root/usr/share/bash-completion/completions/$program" ] ||
            fail "no bash completion for $program"
    fi
done
for size in 16 32 48 64; do
    [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/vesk.png" ] ||
        fail "no ${size}x$size icon"
done

# The programs run from the unpacked root: no display, no port touched.
export QT_QPA_PLATFORM=offscreen
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/vesk" --version) ||
    fail "vesk --version failed"
[ "$out" = "vesk $version" ] || fail "vesk --version printed '$out'"
"$root/usr/bin/vesk" --help | grep '^Usage: vesk' > /dev/null || fail "vesk --help"
"$root/usr/bin/qzsim" --help | grep -- '--link' > /dev/null || fail "qzsim --help"
if [[ " ${programs[*]} " == *" vesk-cli "* ]]; then
    "$root/usr/bin/vesk-cli" --version | grep "$version" > /dev/null || fail "vesk-cli --version"
fi
echo "programs run from the unpacked package"

desktop-file-validate "$root/usr/share/applications/vesk.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"

# lintian reports errors and warnings; only errors fail the test.
SECONDS=0
lintian --tag-display-limit 0 --fail-on error "$deb" 2>&1 | tee "$work/lintian.log" ||
    fail "lintian reports errors"
echo "PASS (lintian: ${SECONDS} s)"
