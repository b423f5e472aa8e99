#!/usr/bin/env bash
# Builds RTKLIB from Debian's source package of the installed version with its debug trace
# calls compiled out, beside a build of the same source with them kept, for the benchmarks.
#
#   tools/rtklib/build-rtklib-notrace.sh [OUT_DIR]      (default: build/_deps/rtklib-notrace)
#
# Debian's RTKLIB computes the arguments of every trace call although tracing is off (the trace
# functions test the level inside): time_str() and sprintf several hundred times per epoch. A
# benchmark against it times that formatting. This script takes the unpacked source of exactly
# the installed librtklib-dev from fetch-rtklib-header.sh --source (a private deb-src list;
# nothing written to the system's apt configuration), copies src/ and rnx2rtkp's folder to
# OUT_DIR/src, includes rtklib_notrace.h at the end of the copy's rtklib.h (with RTKLIB_NOTRACE
# defined, every trace call expands to nothing, its arguments with it) and puts the trace
# functions' names in rtkcmn.c's definitions in parentheses (no effect without the macro).
# It then builds, each once with RTKLIB_NOTRACE ("notrace") and once without ("trace", the
# control: the same source and flags, the trace calls kept, as Debian's build):
#   OUT_DIR/bin/rnx2rtkp-{notrace,trace}   with upstream's makefile, as Debian builds
#                                          /usr/bin/rnx2rtkp (-O3, -DTRACE, its OPTS; linked
#                                          with -z relro -z now, without the IERS library)
#   OUT_DIR/lib/librtklib_{notrace,trace}.a  the library's sources (src/src.pro) with the flags
#                                          Debian's qmake build gives libRTKLib (-O2 -fPIC and
#                                          the definitions of RTKLib.pri), every global symbol
#                                          renamed with the prefix rtklib_nt_ or rtklib_tr_ so
#                                          one program can link them beside Debian's library
#                                          (rtklib_nt_pntpos is pntpos; the host functions
#                                          showmsg, settspan and settime keep their names)
# Then it checks that rnx2rtkp-notrace, rnx2rtkp-trace and Debian's /usr/bin/rnx2rtkp (when
# installed) write byte-identical solutions for upstream's test data (single point, kinematic
# and static runs) and prints OUT_DIR. An OUT_DIR already built from the installed version by
# this script (and this rtklib_notrace.h) is kept as it is.
# Progress goes to stderr; stdout carries OUT_DIR only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=${1:-$repo/build/_deps/rtklib-notrace}
jobs=${JOBS:-6}

log() { echo "build-rtklib-notrace: $*" >&2; }
die() { log "$*"; exit 1; }

header=$("$here/fetch-rtklib-header.sh" --source) || die "fetch-rtklib-header.sh failed"
upstream=$(dirname "$header")/src
version=$(cat "$upstream/.qel-version")
stamp="$version $(cat "$0" "$here/rtklib_notrace.h" | sha256sum | cut -c1-16)"
if [ "$(cat "$out/STAMP" 2>/dev/null)" = "$stamp" ]; then
    echo "$out"
    exit 0
fi
for tool in gcc make ar nm objcopy; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done

log "building RTKLIB $version with and without its trace calls in $out"
rm -rf "$out"
mkdir -p "$out/src" "$out/bin" "$out/lib"
src=$out/src
cp -r "$upstream/src" "$src/src"
mkdir -p "$src/app/consapp"
cp -r "$upstream/app/consapp/rnx2rtkp" "$src/app/consapp/rnx2rtkp"
cp "$here/rtklib_notrace.h" "$src/src/rtklib_notrace.h"

# rtklib.h: the macros after every declaration, inside the include guard.
awk '
    { lines[NR] = $0 }
    /^#endif/ { last = NR }
    END {
        for (i = 1; i <= NR; i++) {
            if (i == last) print "#include \"rtklib_notrace.h\"  /* trace calls compiled out with RTKLIB_NOTRACE */"
            print lines[i]
        }
    }
' "$upstream/src/rtklib.h" >"$src/src/rtklib.h"
grep -q '^#include "rtklib_notrace.h"' "$src/src/rtklib.h" || die "could not edit rtklib.h"
# rtkcmn.c: the definitions of the dropped functions, names in parentheses.
names='trace|tracet|tracemat|traceobs|tracenav|tracegnav|tracehnav|tracepeph|tracepclk|traceb'
sed -E "s/^(extern void +)($names)( *)\\(/\\1(\\2)\\3(/" "$upstream/src/rtkcmn.c" >"$src/src/rtkcmn.c"
defs=$(grep -cE "^extern void +\\(($names)\\)" "$src/src/rtkcmn.c" || true)
[ "$defs" -ge 10 ] || die "rtkcmn.c: $defs trace definitions found, expected at least 10"

# rnx2rtkp, with upstream's makefile and its OPTS (the IERS library is only for -DIERS_MODEL).
opts=$(sed -n -E 's/^OPTS[ \t]*=[ \t]*//p' "$upstream/app/consapp/rnx2rtkp/gcc/makefile" | head -n 1)
[ -n "$opts" ] || die "no OPTS in rnx2rtkp's makefile"
for variant in notrace trace; do
    dir=$src/app/consapp/rnx2rtkp/gcc-$variant
    cp -r "$src/app/consapp/rnx2rtkp/gcc" "$dir"
    extra=""
    [ $variant = notrace ] && extra=" -DRTKLIB_NOTRACE"
    log "rnx2rtkp-$variant"
    make -s -C "$dir" -j "$jobs" CC=gcc OPTS="$opts$extra" LDLIBS="-lm -lrt" \
        LDFLAGS="-Wl,-z,relro -Wl,-z,now" rnx2rtkp >"$out/make-rnx2rtkp-$variant.log" 2>&1 ||
        die "rnx2rtkp-$variant failed: $out/make-rnx2rtkp-$variant.log"
    cp "$dir/rnx2rtkp" "$out/bin/rnx2rtkp-$variant"
done

# The library: src/src.pro's sources, with qmake's release flags and RTKLib.pri's definitions.
sources=$(sed -n -E 's/^[ \t]*(SOURCES[ \t]*\+=)?[ \t]*([A-Za-z0-9_/]+\.c)[ \t]*\\?[ \t]*$/\2/p' "$upstream/src/src.pro")
[ "$(echo "$sources" | grep -c 'pntpos.c')" -eq 1 ] || die "no source list in src/src.pro"
defines=$(sed -n -E 's/^DEFINES[ \t]*\+=[ \t]*([^#]*).*/\1/p' "$upstream/RTKLib.pri" | head -n 1)
[ -n "$defines" ] || die "no DEFINES in RTKLib.pri"
cflags=(-pipe -O2 -g -fPIC -D_REENTRANT -ansi -w)
for d in $defines; do cflags+=("-D$d"); done
for variant in notrace trace; do
    obj=$out/obj-$variant
    mkdir -p "$obj"
    extra=()
    [ $variant = notrace ] && extra=(-DRTKLIB_NOTRACE)
    log "librtklib_$variant.a"
    # One compiler per source, jobs at a time; objects named by their path (rcv/ublox.c: rcv_ublox.o).
    echo "$sources" | xargs -P "$jobs" -I{} sh -c \
        'f=$1; s=$2; o=$3; shift 3; exec gcc "$@" -I"$s" -c "$s/$f" -o "$o/$(echo "${f%.c}" | tr / _).o"' \
        sh {} "$src/src" "$obj" "${cflags[@]}" "${extra[@]}" 2>"$out/cc-lib-$variant.log" ||
        die "librtklib_$variant.a failed: $out/cc-lib-$variant.log"
    prefix=rtklib_nt_
    [ $variant = trace ] && prefix=rtklib_tr_
    lib=$out/lib/librtklib_$variant.a
    ar rcs "$lib" "$obj"/*.o
    nm -g --defined-only --format=posix "$lib" |
        awk -v p="$prefix" 'NF >= 2 && $2 ~ /^[A-Z]$/ && $2 != "U" { print $1, p $1 }' | sort -u >"$lib.syms"
    objcopy --redefine-syms="$lib.syms" "$lib"
    left=$(nm -g --defined-only --format=posix "$lib" | awk -v p="$prefix" \
        'NF >= 2 && $2 ~ /^[A-Z]$/ && index($1, p) != 1' | head -n 3)
    [ -z "$left" ] || die "symbols left without prefix in $lib: $left"
    case $(nm -g --defined-only "$lib") in
        *" T ${prefix}pntpos"*) ;;
        *) die "no ${prefix}pntpos in $lib" ;;
    esac
done

# The solutions of the three builds, byte for byte, on upstream's test data: a single point run,
# a kinematic and a static run with a base station.
data=$upstream/test/data/rinex
check=$out/check
mkdir -p "$check"
inputs=("$data/07590920.05o" "$data/30400920.05n")
base=("$data/30400920.05o")
ref=(-r -3978241.958 3382840.234 3649900.853)
runs=(
    "single|-p 0 ${ref[*]} ${inputs[*]}"
    "kinematic|-p 2 -e ${ref[*]} ${inputs[*]} ${base[*]}"
    "static|-p 3 -e ${ref[*]} ${inputs[*]} ${base[*]}"
)
programs=("$out/bin/rnx2rtkp-notrace" "$out/bin/rnx2rtkp-trace")
[ -x /usr/bin/rnx2rtkp ] && programs+=(/usr/bin/rnx2rtkp)
for run in "${runs[@]}"; do
    name=${run%%|*}
    args=${run#*|}
    first=""
    for p in "${programs[@]}"; do
        # shellcheck disable=SC2086
        "$p" $args -o "$check/$name-$(basename "$p").pos" 2>/dev/null || die "$p failed on the $name run"
        [ -s "$check/$name-$(basename "$p").pos" ] || die "$p wrote nothing on the $name run"
        if [ -z "$first" ]; then
            first=$check/$name-$(basename "$p").pos
        else
            cmp -s "$first" "$check/$name-$(basename "$p").pos" ||
                die "$p and ${programs[0]} differ on the $name run ($check)"
        fi
    done
    log "$name run: $(grep -vc '^%' "$first") solutions, identical from ${#programs[@]} builds"
done

echo "$stamp" >"$out/STAMP"
echo "$out"
