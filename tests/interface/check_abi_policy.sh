#!/usr/bin/env bash
# The ABI check's verdicts on the committed dumps and on dumps changed as a release could
# change them: unchanged passes; a function removed fails, and the same seen from the other
# side, a function added, passes with a report; a table member moved fails; a table added
# passes.
set -euo pipefail
check=$1 lib=$2 tables=$3
command -v abidiff >/dev/null || { echo "abidiff not found: './dev setup' installs abigail-tools"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A dump without the function (or table function) NAME: its symbol and its declaration.
without() {  # DUMP NAME
    awk -v f="$2" -v q="'" '
        index($0, "<elf-symbol name=" q f q) {next}
        index($0, "<function-decl name=" q f q) {skip=1}
        skip && /<\/function-decl>/ {skip=0; next}
        !skip {print}' "$1"
}
without "$lib" prgns_get1 > "$tmp/removed.abi"
without "$tables" qel_abi_tblPrgSat_t > "$tmp/tables-removed.abi"
# tblHdr_t, the first table, with its member at bit 64 (azimuth) moved by 32 bits.
sed "0,/layout-offset-in-bits='64'>/s//layout-offset-in-bits='96'>/" "$tables" > "$tmp/moved.abi"
for pair in "removed $lib" "tables-removed $tables" "moved $tables"; do
    set -- $pair
    ! cmp -s "$tmp/$1.abi" "$2" || { echo "$1: the dump was not changed"; exit 1; }
done

failures=0
expect() {  # STATUS OLD NEW WHAT [TEXT]
    local out status=0
    out=$(bash "$check" compare "$2" "$3" 2>&1) || status=$?
    if [ "$status" -ne "$1" ]; then
        echo "FAIL: $4: status $status, expected $1"; echo "$out"; failures=$((failures + 1))
    elif [ $# -ge 5 ] && ! grep -qF "$5" <<<"$out"; then
        echo "FAIL: $4: the report lacks '$5'"; echo "$out"; failures=$((failures + 1))
    else
        echo "ok: $4"
    fi
}
expect 0 "$lib" "$lib" "the library unchanged" "unchanged"
expect 0 "$tables" "$tables" "the tables unchanged" "unchanged"
expect 1 "$lib" "$tmp/removed.abi" "a function removed" "[D] 'function void* prgns_get1(int*, void*)'"
expect 0 "$tmp/removed.abi" "$lib" "a function added" "[A] 'function void* prgns_get1(int*, void*)'"
expect 1 "$tables" "$tmp/moved.abi" "a table member moved" "offset changed from 64 to 96"
expect 0 "$tmp/tables-removed.abi" "$tables" "a table added" "qel_abi_tblPrgSat_t"
[ "$failures" -eq 0 ]
