#!/usr/bin/env bash
# Throughput of `qel solve` beside RTKLIB's rnx2rtkp on the same observations.
#
#   bench/solve_vs_rnx2rtkp.sh            (from a checkout after ./dev setup)
#
# Composes the whole ESBC day (2020-06-25, 300-s RINEX) into a 1 Hz recording of 86101 frames
# with `qel compose --rinex`, which also writes the RINEX twin of the recording: the same
# satellites and signals, each value as the frame carries it. Then times, on the same day,
#   qel solve REC -q -o /dev/null                 (default chain: integrity monitoring and
#                                                   plausibility checks)
#   qel solve --plain REC -q -o /dev/null         (the plain chain: converter, coordinates,
#                                                   solver)
#   rnx2rtkp -k CONF -o /dev/null TWIN NAV         (single point, GPS+GLONASS, broadcast
#                                                   ionosphere, Saastamoinen: a copy of
#                                                   rtklib_ref/spp_sys5.conf with the mask of
#                                                   the composition)
# with two builds of rnx2rtkp: Debian's (/usr/bin/rnx2rtkp), whose trace calls format their
# arguments although tracing is off, and one from the same Debian source with the trace calls
# compiled out (tools/rtklib/build-rtklib-notrace.sh, in build/_deps/rtklib-notrace). Each runs
# REPEAT times (best wall time kept, with its peak resident set size from GNU time); one more
# untimed run of each writes its solutions, and the two rnx2rtkp builds' solution files must be
# byte-identical. Prints a table of wall and CPU time, peak RSS and epochs per second, and the
# ratio of qel's epochs per second to each rnx2rtkp build's.
#
# With INSTR=HOURS (default 0: off) it then also counts each program's instructions under
# valgrind's callgrind (the three at once, one process each), on the first HOURS hours of the
# day (a recording and twin composed with --end; 24 takes the whole day, which costs about half
# an hour for Debian's rnx2rtkp), and prints instructions per epoch of the whole program
# (reading included) and the ratios: a figure the machine's load does not move.
#
# Environment: QEL_TEST_DATA_DIR (another real-data tree of the layout of tests/data,
# uncompressed; default tests/data as configuring build/release unpacks it), MASK (degrees,
# default 15, as rtklib_ref), REPEAT (default 3), JOBS (build jobs, default 6), INSTR. Configures
# build/release when needed and builds the qel tool (target qel_cli) there, so the tool timed
# is the checkout's; installs RTKLIB's command-line programs (package rtklib) and GNU time
# (package time) when missing, as ./dev does (as root or with sudo). Writes only under
# build/bench-solve/ (and build/_deps/ for the RTKLIB builds).
set -euo pipefail
cd "$(dirname "$0")/.."

data=${QEL_TEST_DATA_DIR:-build/release/testdata}
mask=${MASK:-15}
repeat=${REPEAT:-3}
jobs=${JOBS:-6}
instr_hours=${INSTR:-0}
out=build/bench-solve
qel=build/release/bin/qel
obs=$data/rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_300s.rnx
nav=$data/rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx
conf_ref=$data/rtklib_ref/spp_sys5.conf

log() { echo "solve_vs_rnx2rtkp: $*" >&2; }
# Configuring unpacks tests/data into build/release/testdata.
[ -f build/release/CMakeCache.txt ] && [ -d build/release/testdata ] || cmake --preset release >/dev/null
for f in "$obs" "$nav" "$conf_ref"; do
    [ -f "$f" ] || { log "missing $f (set QEL_TEST_DATA_DIR)"; exit 1; }
done

missing=()
command -v rnx2rtkp >/dev/null || missing+=(rtklib)
[ -x /usr/bin/time ] || missing+=(time)
[ "$instr_hours" -eq 0 ] || command -v valgrind >/dev/null || missing+=(valgrind)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tool, not only the library: a fresh clone has no tool yet, and a changed source would
# otherwise be timed through a stale one.
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build build/release --target qel_cli -j "$jobs" >/dev/null
[ -x "$qel" ] || { log "no $qel after building qel_cli"; exit 1; }
notrace_dir=$(JOBS=$jobs tools/rtklib/build-rtklib-notrace.sh) || { log "RTKLIB without trace calls not built"; exit 1; }
rnx2rtkp_nt=$notrace_dir/bin/rnx2rtkp-notrace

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
best_of qel-plain "$qel" solve --plain "$rec" -q -o /dev/null
best_of rnx2rtkp rnx2rtkp -k "$conf" -o /dev/null "$twin" "$nav"
best_of rnx2rtkp-notrace "$rnx2rtkp_nt" -k "$conf" -o /dev/null "$twin" "$nav"

# Solutions: one untimed run of each into a file; the trace calls change nothing in them.
"$qel" solve "$rec" -q -o "$out/qel.pos" || [ $? -eq 3 ]
rnx2rtkp -k "$conf" -o "$out/rnx2rtkp.pos" "$twin" "$nav" 2>/dev/null
"$rnx2rtkp_nt" -k "$conf" -o "$out/rnx2rtkp-notrace.pos" "$twin" "$nav" 2>/dev/null
cmp -s "$out/rnx2rtkp.pos" "$out/rnx2rtkp-notrace.pos" || {
    log "rnx2rtkp without trace calls writes other solutions than Debian's: $out/rnx2rtkp{,-notrace}.pos"
    exit 1
}
"$qel" solve --plain "$rec" -q -o "$out/qel-plain.pos" || [ $? -eq 3 ]
qel_solutions=$(grep -vc '^%' "$out/qel.pos" || true)
plain_solutions=$(grep -vc '^%' "$out/qel-plain.pos" || true)
rtk_solutions=$(grep -vc '^%' "$out/rnx2rtkp.pos" || true)

cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || echo unknown)
load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
# row LABEL NAME SOLUTIONS: one line of the table from $out/NAME.time.
row() {
    local w u s m
    read -r w u s m < "$out/$2.time"
    awk -v l="$1" -v n="$epochs" -v w="$w" -v u="$u" -v s="$s" -v m="$m" -v k="$3" \
        'BEGIN { printf "%-22s %9.2f %9.2f %12.1f %10.0f %10d\n", l, w, u + s, m / 1024, n / w, k }'
}
# ratio NAME: qel's epochs per second over NAME's, and the peak RSS.
ratio() {
    local qw qm w m
    read -r qw _ _ qm < "$out/qel.time"
    read -r w _ _ m < "$out/$1.time"
    awk -v l="$1" -v a="$qw" -v b="$w" -v ma="$qm" -v mb="$m" \
        'BEGIN { printf "ratio qel / %-16s %5.2fx the epochs per second, %.2fx the peak RSS\n", l ":", b / a, ma / mb }'
}
{
    echo "ESBC00DNK 2020-06-25, $epochs epochs at 1 Hz, GPS+GLONASS, mask $mask deg; best of $repeat; $cpu; load $load"
    printf '%-22s %9s %9s %12s %10s %10s\n' program wall_s cpu_s peak_rss_MB epochs/s solutions
    row "qel solve" qel "$qel_solutions"
    row "qel solve --plain" qel-plain "$plain_solutions"
    row "rnx2rtkp (Debian)" rnx2rtkp "$rtk_solutions"
    row "rnx2rtkp (no trace)" rnx2rtkp-notrace "$rtk_solutions"
    ratio rnx2rtkp
    ratio rnx2rtkp-notrace
    ratio qel-plain
    echo "rnx2rtkp's solutions: byte-identical from both builds"
} | tee "$out/summary.txt"

[ "$instr_hours" -gt 0 ] || exit 0

# Instructions per epoch under callgrind, on the first INSTR hours.
if [ "$instr_hours" -ge 24 ]; then
    irec=$rec itwin=$twin
else
    irec=$out/esbc_20200625_1hz_${instr_hours}h.x0c
    itwin=$out/esbc_20200625_1hz_${instr_hours}h.rnx
    log "composing the first $instr_hours h into $irec and $itwin"
    "$qel" compose --mask "$mask" -q --end "2020-06-25T$(printf %02d $((instr_hours - 1))):59:59" \
        -o "$irec" --rinex "$itwin" "$obs" "$nav"
fi
iepochs=$(grep -c '^>' "$itwin")
log "counting instructions of the four runs on $iepochs epochs (callgrind)"
# counted NAME CMD...: runs CMD under callgrind in the background, its count in $out/NAME.cg.
pids=()
counted() {
    local name=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/$name.cg" "$@" >/dev/null 2>"$out/$name.cg.log" &
    pids+=($!)
}
counted qel "$qel" solve "$irec" -q -o /dev/null
counted qel-plain "$qel" solve --plain "$irec" -q -o /dev/null
counted rnx2rtkp rnx2rtkp -k "$conf" -o /dev/null "$itwin" "$nav"
counted rnx2rtkp-notrace "$rnx2rtkp_nt" -k "$conf" -o /dev/null "$itwin" "$nav"
for pid in "${pids[@]}"; do
    # qel solve exits 3 when an epoch has no solution; anything else is a failure.
    wait "$pid" || [ $? -eq 3 ] || { log "a program failed under callgrind: $out/*.cg.log"; exit 1; }
done
declare -A ir
for name in qel qel-plain rnx2rtkp rnx2rtkp-notrace; do
    ir[$name]=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/$name.cg" | head -n 1)
    [ -n "${ir[$name]}" ] || { log "no count in $out/$name.cg"; exit 1; }
done
{
    echo "instructions per epoch (callgrind, whole program), first $instr_hours h: $iepochs epochs"
    for name in qel qel-plain rnx2rtkp rnx2rtkp-notrace; do
        awk -v l="$name" -v i="${ir[$name]}" -v n="$iepochs" 'BEGIN { printf "%-22s %12.0f\n", l, i / n }'
    done
    for name in rnx2rtkp rnx2rtkp-notrace; do
        awk -v l="$name" -v a="${ir[qel]}" -v b="${ir[$name]}" \
            'BEGIN { printf "ratio %s / qel: %.2f\n", l, b / a }'
    done
} | tee -a "$out/summary.txt"
