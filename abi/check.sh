#!/usr/bin/env bash
# The ABI of libqel against the baseline of its SONAME (abigail-tools: abidw, abidiff).
#
#   abi/check.sh dump LIB TABLES DIR     write DIR/SONAME.abi (the library's exported functions
#                                        and the types they reach) and DIR/SONAME.tables.abi
#                                        (every public table, from the qel_abi_tables object)
#   abi/check.sh compare OLD NEW         abidiff of two dumps: exit 0 when NEW only adds to OLD
#                                        (the additions are reported), 1 when it removes or
#                                        changes anything, 2 when abidiff fails
#   abi/check.sh check LIB TABLES DIR    dump LIB and TABLES and compare both with DIR's
#                                        baseline of LIB's SONAME; a SONAME without a baseline
#                                        fails until one is committed (dump into abi/)
#
# LIB and TABLES are built with debug information (the package preset). The dumps carry no
# paths of the build machine: locations are file names, the corpus and build paths are left out.
set -euo pipefail

abidw_opts=(--exported-interfaces-only --no-corpus-path --no-comp-dir-path --short-locs
            --no-elf-needed --type-id-style hash)

soname() {
    local s
    s=$(readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ -n "$s" ] || { echo "abi: $1 has no SONAME" >&2; exit 2; }
    echo "$s"
}

dump() {  # LIB TABLES DIR
    local name
    name=$(soname "$1")
    mkdir -p "$3"
    abidw "${abidw_opts[@]}" --out-file "$3/$name.abi" "$1"
    abidw "${abidw_opts[@]}" --out-file "$3/$name.tables.abi" "$2"
    echo "$3/$name.abi $3/$name.tables.abi"
}

compare() {  # OLD NEW
    local report status=0
    report=$(abidiff --no-show-locs "$1" "$2") || status=$?
    if [ $(( status & 3 )) -ne 0 ]; then
        echo "$report"
        echo "abi: abidiff failed on $1 and $2 (status $status)" >&2
        return 2
    fi
    # abidiff sets bit 8 for removed functions and symbols only; a changed table or
    # signature sets bit 4 alone. Only additions keep the SONAME, so any "Removed" or
    # "Changed" of its summary lines counts as a break.
    local broken
    broken=$(echo "$report" | grep -E 'changes summary:' | grep -oE '[1-9][0-9]* (Removed|Changed)' || true)
    if [ $(( status & 8 )) -ne 0 ] || [ -n "$broken" ]; then
        echo "$report"
        echo "abi: $(basename "$2") breaks the ABI of $(basename "$1"): bump the SONAME (the major version) or undo the change" >&2
        return 1
    fi
    if [ "$status" -ne 0 ]; then
        echo "$report"
        echo "abi: $(basename "$2") adds to $(basename "$1"): compatible, the SONAME stays"
    else
        echo "abi: $(basename "$2") is $(basename "$1") unchanged"
    fi
}

check() {  # LIB TABLES DIR
    local name rc=0
    name=$(soname "$1")
    if [ ! -f "$3/$name.abi" ] || [ ! -f "$3/$name.tables.abi" ]; then
        echo "abi: no baseline for $name in $3: a new SONAME needs its dumps committed ('./dev abi --update')" >&2
        return 1
    fi
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    dump "$1" "$2" "$tmp" >/dev/null
    compare "$3/$name.abi" "$tmp/$name.abi" || rc=$?
    [ "$rc" -eq 0 ] || return "$rc"
    compare "$3/$name.tables.abi" "$tmp/$name.tables.abi"
}

cmd=${1:-}
shift || true
case "$cmd" in
    dump) [ $# -eq 3 ] || exit 2; dump "$@" ;;
    compare) [ $# -eq 2 ] || exit 2; compare "$@" ;;
    check) [ $# -eq 3 ] || exit 2; check "$@" ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
