#!/usr/bin/env bash
# Makes RTKLIB usable from C and C++ on a Debian machine and prints the path of its header.
#
#   tools/rtklib/fetch-rtklib-header.sh [--source] [CACHE_DIR]   (default: build/_deps/rtklib)
#
# Debian's librtklib-dev ships the library (-lRTKLib) but no header; the matching rtklib.h is
# in Debian's source package rtklib. This script installs librtklib-dev (and dpkg-dev, for
# dpkg-source) when missing, fetches the source package of exactly the installed version
# through a private deb-src list derived from the machine's own apt sources (nothing is
# written to the system's apt configuration or lists), unpacks it with Debian's patches
# applied, and keeps src/rtklib.h in CACHE_DIR together with the version it belongs to.
# When CACHE_DIR already holds the header of the installed version, it only prints the path.
# With --source it also keeps the whole unpacked source tree (Debian's patches applied) in
# CACHE_DIR/src, for builds of the library from the same source (build-rtklib-notrace.sh).
#
# Use:  cmake ... -DRTKLIB_INCLUDE_DIR="$(dirname "$(tools/rtklib/fetch-rtklib-header.sh)")"
# (cmake/FindRTKLIB.cmake also looks in build/_deps/rtklib by itself).
# Progress goes to stderr; stdout carries the path only.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
keep_source=0
if [ "${1:-}" = --source ]; then
    keep_source=1
    shift
fi
cache=${1:-$repo/build/_deps/rtklib}
binary_pkg=librtklib-dev
source_pkg=rtklib

log() { echo "fetch-rtklib-header: $*" >&2; }
die() { log "$*"; exit 1; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "$binary_pkg" dpkg-dev; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >&2; then
        # A fresh machine may not have its package lists yet.
        "${sudo[@]}" apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >&2
    fi
fi

# The header must belong to the library that is installed: the source version of the binary
# package (a binary rebuild "+bN" has the same source).
version=$(dpkg-query -W -f='${source:Version}' "$binary_pkg")
[ -n "$version" ] || die "cannot tell the source version of $binary_pkg"

if [ -f "$cache/rtklib.h" ] && [ "$(cat "$cache/VERSION" 2>/dev/null)" = "$version" ] &&
        { [ $keep_source -eq 0 ] || [ "$(cat "$cache/src/.qel-version" 2>/dev/null)" = "$version" ]; }; then
    echo "$cache/rtklib.h"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/download"
: >"$work/sources.list"

# deb-src entries from the machine's own sources: deb822 stanzas with "Types: deb" get
# "Types: deb-src" (a stanza listing both is kept as it is); one-line "deb ..." entries
# become "deb-src ...". Commented-out and disabled files are left out.
shopt -s nullglob
n=0
for f in /etc/apt/sources.list.d/*.sources; do
    n=$((n + 1))
    awk '
        /^[ \t]*Types:/ {
            line = $0
            if (line !~ /deb-src/) sub(/(^|[ \t])deb([ \t]|$)/, " deb-src ", line)
            sub(/^[ \t]*Types:[ \t]*/, "Types: ", line)
            print line
            next
        }
        { print }
    ' "$f" >"$work/sources.list.d/own-$n.sources"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[ \t]*deb([ \t]+)/deb-src\1/p' "$f" >>"$work/sources.list"
done
shopt -u nullglob
if ! grep -qs 'deb-src' "$work/sources.list" "$work"/sources.list.d/*.sources; then
    die "no apt source on this machine to derive a deb-src entry from"
fi

# Private lists and no package caches: the system's apt state stays untouched.
apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/sources.list.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
)
# apt downloads as its unprivileged user when that user can reach the target folders.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$work/lists/partial" "$work/download"
fi
log "reading the source index"
apt-get "${apt_opts[@]}" update -qq >&2

log "downloading $source_pkg $version"
(cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only -qq "$source_pkg=$version" >&2)

dsc=$(ls "$work"/download/*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || die "apt-get source brought no .dsc for $source_pkg $version"
# Unpacked with Debian's patches applied, as the library was built. apt has verified the
# files against the signed source index already.
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null 2>&1 || die "dpkg-source failed on $dsc"
[ -f "$work/src/src/rtklib.h" ] || die "$dsc has no src/rtklib.h"

mkdir -p "$cache"
cp "$work/src/src/rtklib.h" "$cache/rtklib.h.tmp"
mv "$cache/rtklib.h.tmp" "$cache/rtklib.h"
echo "$version" >"$cache/VERSION"
if [ $keep_source -eq 1 ]; then
    rm -rf "$cache/src.tmp" "$cache/src"
    mv "$work/src" "$cache/src.tmp"
    echo "$version" >"$cache/src.tmp/.qel-version"
    mv "$cache/src.tmp" "$cache/src"
    log "source tree of $source_pkg $version in $cache/src"
fi
log "rtklib.h of $source_pkg $version in $cache"
echo "$cache/rtklib.h"
