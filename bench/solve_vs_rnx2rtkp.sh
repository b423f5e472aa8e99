#!/usr/bin/env bash
# Throughput of `qel solve` beside RTKLIB's rnx2rtkp on the same observations.
#
#   bench/solve_vs_rnx2rtkp.sh            (from a checkout after ./dev setup and a release build)
#
# Composes the whole ESBC day (2020-06-25, 300-s RINEX) into a 1 Hz recording of 86101 frames
# with `qel compose --rinex`, which also writes the RINEX twin of the recording: the same
# satellites and signals, each value as the frame carries it. Then times, on the same day,
#   qel solve REC -q -o /dev/null                 (default settings)
#   rnx2rtkp -k CONF -o /dev/null TWIN NAV         (single point, GPS+GLONASS, broadcast
#                                                   ionosphere, Saastamoinen: a copy of
#                                                   rtklib_ref/spp_sys5.conf with the mask of
#                                                   the composition)
# each REPEAT times (best wall time kept, with its peak resident set size from GNU time), and
# counts the solutions of one more untimed run of each. Prints a table of wall and CPU time,
# peak RSS and epochs per second; the ratio is qel's epochs/s over rnx2rtkp's.
#
# Environment: QEL_TEST_DATA_DIR (another real-data tree of the layout of tests/data,
# uncompressed; default tests/data as configuring build/release unpacks it), MASK (degrees,
# default 15, as rtklib_ref), REPEAT (default 3). Builds the qel target of build/release when
# needed; installs RTKLIB's command-line programs (package rtklib) and GNU time (package time)
# when missing, as ./dev does (as root or with sudo). Writes only under build/bench-solve/.
set -euo pipefail
cd "$(dirname "$0")/.."

data=${QEL_TEST_DATA_DIR:-build/release/testdata}
mask=${MASK:-15}
repeat=${REPEAT:-3}
out=build/bench-solve
qel=build/release/bin/qel
obs=$data/rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_300s.rnx
nav=$data/rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx
conf_ref=$data/rtklib_ref/spp_sys5.conf

log() { echo "solve_vs_rnx2rtkp: $*" >&2; }
# Configuring unpacks tests/data into build/release/testdata.
[ -f build/release/CMakeCache.txt ] && [ -d build/release/testdata ] || cmake --preset release >/dev/null
cmake --build build/release --target qel -j 2 >/dev/null
for f in "$obs" "$nav" "$conf_ref"; do
    [ -f "$f" ] || { log "missing $f (set QEL_TEST_DATA_DIR)"; exit 1; }
done

missing=()
command -v rnx2rtkp >/dev/null || missing+=(rtklib)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi


mkdir -p "$out"
rec=$out/esbc_20200625_1hz.x0c
twin=$out/esbc_20200625_1hz.rnx
conf=$out/spp_gr_mask$mask.conf
sed -e "s/^pos1-elmask .*/pos1-elmask        =$mask/" "$conf_ref" > "$conf"
grep -q "^pos1-elmask *=$mask\$" "$conf" || { log "no pos1-elmask line in $conf_ref"; exit 1; }

log "composing the day at 1 Hz (mask $mask deg) into $rec and $twin"
"$qel" compose --mask "$mask" -q -o "$rec" --rinex "$twin" "$obs" "$nav"
epochs=$(grep -c '^>' "$twin")

# best_of NAME CMD...: runs CMD `repeat` times under GNU time; keeps the fastest run's
# "wall user sys rss_kB" in $out/NAME.time.
best_of() {
    local name=$1
    shift
    local best="" run
    for ((i = 1; i <= repeat; i++)); do
        /usr/bin/time -f '%e %U %S %M' -o "$out/$name.run" "$@" >/dev/null 2>"$out/$name.stderr" || {
            log "$name failed (exit $?): see $out/$name.stderr"
            exit 1
        }
        run=$(tail -n 1 "$out/$name.run")
        log "$name run $i: wall ${run%% *} s"
        if [ -z "$best" ] || awk -v a="${run%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$run; fi
    done
    echo "$best" > "$out/$name.time"
}

best_of qel "$qel" solve "$rec" -q -o /dev/null
best_of rnx2rtkp rnx2rtkp -k "$conf" -o /dev/null "$twin" "$nav"

# Solutions: one untimed run of each into a file.
"$qel" solve "$rec" -q -o "$out/qel.pos" || [ $? -eq 3 ]
rnx2rtkp -k "$conf" -o "$out/rnx2rtkp.pos" "$twin" "$nav" 2>/dev/null
qel_solutions=$(grep -vc '^%' "$out/qel.pos" || true)
rtk_solutions=$(grep -vc '^%' "$out/rnx2rtkp.pos" || true)

read -r qw qu qs qm < "$out/qel.time"
read -r rw ru rs rm < "$out/rnx2rtkp.time"
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || echo unknown)
{
    echo "ESBC00DNK 2020-06-25, $epochs epochs at 1 Hz, GPS+GLONASS, mask $mask deg; best of $repeat; $cpu"
    printf '%-10s %9s %9s %12s %10s %10s\n' program wall_s cpu_s peak_rss_MB epochs/s solutions
    awk -v n="$epochs" -v w="$qw" -v u="$qu" -v s="$qs" -v m="$qm" -v k="$qel_solutions" \
        'BEGIN { printf "%-10s %9.2f %9.2f %12.1f %10.0f %10d\n", "qel solve", w, u + s, m / 1024, n / w, k }'
    awk -v n="$epochs" -v w="$rw" -v u="$ru" -v s="$rs" -v m="$rm" -v k="$rtk_solutions" \
        'BEGIN { printf "%-10s %9.2f %9.2f %12.1f %10.0f %10d\n", "rnx2rtkp", w, u + s, m / 1024, n / w, k }'
    awk -v a="$qw" -v b="$rw" -v ma="$qm" -v mb="$rm" \
        'BEGIN { printf "ratio qel/rnx2rtkp: %.1fx the epochs per second, %.2fx the peak RSS\n", b / a, ma / mb }'
} | tee "$out/summary.txt"
