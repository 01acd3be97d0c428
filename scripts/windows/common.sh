# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the Windows build scripts: the cache folder, the step timer and Debian's sources.
# Sourced, not run.

VESK_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/vesk"
VESK_REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
VESK_JOBS="${JOBS:-$(nproc)}"

# step NAME COMMAND...: runs COMMAND and prints how long it took.
step() {
    local name="$1" start end
    shift
    start=$(date +%s)
    echo "== $name"
    "$@"
    end=$(date +%s)
    printf '== %s: %d min %02d s\n' "$name" $(((end - start) / 60)) $(((end - start) % 60))
}

# debian_source PACKAGE VERSION: prints the folder holding Debian's unpacked source of
# PACKAGE=VERSION, fetching it once into the cache. Needs a deb-src entry for bookworm main,
# which scripts/install-deps.sh adds.
debian_source() {
    local package="$1" version="$2" dir="$VESK_CACHE/src/$1-$2"
    if [ ! -f "$dir/.fetched" ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        # Only the upstream tarball is used: a missing Debian patch tarball is no failure.
        (cd "$dir" && apt-get source -q --download-only "$package=$version") >&2 || true
        if ! ls "$dir"/*.orig.tar.* > /dev/null 2>&1; then
            echo "Cannot fetch the source of $package $version: is there a deb-src entry?" >&2
            return 1
        fi
        touch "$dir/.fetched"
    fi
    echo "$dir"
}

# cache_key TEXT FILE...: a short hash of TEXT and the files' contents, so that a change of
# version, options, toolchain or patches builds into a folder of its own.
cache_key() {
    local text="$1"
    shift
    { echo "$text"; cat "$@"; } | sha256sum | cut -c1-12
}

# unpack_orig DIR SOURCE_DIR: unpacks the upstream tarball (*.orig.tar.*) found in SOURCE_DIR
# into DIR, without Debian's patches.
unpack_orig() {
    local dir="$1" tarball
    tarball=$(ls "$2"/*.orig.tar.*)
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$tarball" -C "$dir" --strip-components=1
}
