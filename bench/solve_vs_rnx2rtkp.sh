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
#   rnx2rtkp -k CONF-FDE ...                        (the same with RTKLIB's RAIM fault
#                                                   detection and exclusion, pos1-posopt5: the
#                                                   peer of qel's default chain, which monitors
#                                                   integrity; FDE=0 leaves these runs out)
# each rnx2rtkp with two builds: Debian's (/usr/bin/rnx2rtkp), whose trace calls format their
# arguments although tracing is off, and one from the same Debian source with the trace calls
# compiled out (tools/rtklib/build-rtklib-notrace.sh, in build/_deps/rtklib-notrace). Each runs
# REPEAT times (best wall time kept, with its peak resident set size from GNU time); one more
# untimed run of each writes its solutions, and the two rnx2rtkp builds' solution files must be
# byte-identical. Prints a table of wall and CPU time, peak RSS and epochs per second, and the
# ratios of epochs per second, like with like: the plain chain to rnx2rtkp's single point, the
# default chain to rnx2rtkp's single point with FDE (each against both builds).
#
# With INSTR=HOURS (default 0: off) it then also counts each program's instructions under
# valgrind's callgrind (all at once, one process each; with FDE only the build without trace
# calls), on the first HOURS hours of the day (a recording and twin composed with --end; 24
# takes the whole day, which costs about half an hour for Debian's rnx2rtkp), and prints instructions per epoch of the whole program
# (reading included) and the ratios: a figure the machine's load does not move.
#
# Environment: QEL_TEST_DATA_DIR (another real-data tree of the layout of tests/data,
# uncompressed; default tests/data as configuring build/release unpacks it), MASK (degrees,
# default 15, as rtklib_ref), REPEAT (default 3), JOBS (build jobs, default 6), INSTR, FDE
# (default 1; 0 leaves the runs with fault detection and exclusion out). Configures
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
fde=${FDE:-1}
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
conf_fde=$out/spp_gr_mask${mask}_fde.conf
{ grep -v '^pos1-posopt5' "$conf"; echo "pos1-posopt5       =on"; } > "$conf_fde"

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
if [ "$fde" -ne 0 ]; then
    best_of rnx2rtkp-fde rnx2rtkp -k "$conf_fde" -o /dev/null "$twin" "$nav"
    best_of rnx2rtkp-fde-notrace "$rnx2rtkp_nt" -k "$conf_fde" -o /dev/null "$twin" "$nav"
fi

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
if [ "$fde" -ne 0 ]; then
    rnx2rtkp -k "$conf_fde" -o "$out/rnx2rtkp-fde.pos" "$twin" "$nav" 2>/dev/null
    "$rnx2rtkp_nt" -k "$conf_fde" -o "$out/rnx2rtkp-fde-notrace.pos" "$twin" "$nav" 2>/dev/null
    # With FDE the two builds' floating point differs in the last digit of a few lines (two
    # of 13 071 on this day, 0.1 mm); the epochs and the positions to the millimetre agree.
    fde_differ=$(paste -d'|' <(grep -v '^%' "$out/rnx2rtkp-fde.pos") <(grep -v '^%' "$out/rnx2rtkp-fde-notrace.pos") |
        awk -F'|' '{ split($1, a, " "); split($2, b, " ")
                     if (a[1] != b[1] || a[2] != b[2]) { bad = 1; exit }
                     for (k = 3; k <= 5; ++k) if (a[k] - b[k] > 0.001 || b[k] - a[k] > 0.001) { bad = 1; exit }
                     if ($1 != $2) ++n }
                   END { if (bad) print "bad"; else print n + 0 }')
    [ "$(grep -vc '^%' "$out/rnx2rtkp-fde.pos")" = "$(grep -vc '^%' "$out/rnx2rtkp-fde-notrace.pos")" ] &&
        [ "$fde_differ" != bad ] || {
        log "rnx2rtkp with FDE without trace calls writes other solutions than Debian's"
        exit 1
    }
    fde_solutions=$(grep -vc '^%' "$out/rnx2rtkp-fde.pos" || true)
fi

cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || echo unknown)
load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
# row LABEL NAME SOLUTIONS: one line of the table from $out/NAME.time.
row() {
    local w u s m
    read -r w u s m < "$out/$2.time"
    awk -v l="$1" -v n="$epochs" -v w="$w" -v u="$u" -v s="$s" -v m="$m" -v k="$3" \
        'BEGIN { printf "%-22s %9.2f %9.2f %12.1f %10.0f %10d\n", l, w, u + s, m / 1024, n / w, k }'
}
# ratio QEL NAME: the epochs per second of QEL's run over NAME's, and the peak RSS.
ratio() {
    local qw qm w m
    read -r qw _ _ qm < "$out/$1.time"
    read -r w _ _ m < "$out/$2.time"
    awk -v q="$1" -v l="$2" -v a="$qw" -v b="$w" -v ma="$qm" -v mb="$m" \
        'BEGIN { printf "ratio %-9s / %-21s %6.2fx the epochs per second, %.2fx the peak RSS\n", q, l ":", b / a, ma / mb }'
}
{
    echo "ESBC00DNK 2020-06-25, $epochs epochs at 1 Hz, GPS+GLONASS, mask $mask deg; best of $repeat; $cpu; load $load"
    printf '%-22s %9s %9s %12s %10s %10s\n' program wall_s cpu_s peak_rss_MB epochs/s solutions
    row "qel solve" qel "$qel_solutions"
    row "qel solve --plain" qel-plain "$plain_solutions"
    row "rnx2rtkp (Debian)" rnx2rtkp "$rtk_solutions"
    row "rnx2rtkp (no trace)" rnx2rtkp-notrace "$rtk_solutions"
    if [ "$fde" -ne 0 ]; then
        row "rnx2rtkp FDE (Debian)" rnx2rtkp-fde "$fde_solutions"
        row "rnx2rtkp FDE (no tr.)" rnx2rtkp-fde-notrace "$fde_solutions"
    fi
    ratio qel-plain rnx2rtkp
    ratio qel-plain rnx2rtkp-notrace
    if [ "$fde" -ne 0 ]; then
        ratio qel rnx2rtkp-fde
        ratio qel rnx2rtkp-fde-notrace
    fi
    ratio qel rnx2rtkp-notrace
    ratio qel qel-plain
    echo "rnx2rtkp's solutions: byte-identical from both builds"
    [ "$fde" -eq 0 ] ||
        echo "rnx2rtkp's solutions with FDE: the same epochs from both builds, positions within 1 mm ($fde_differ lines differ in a last digit)"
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
log "counting instructions of the runs on $iepochs epochs (callgrind)"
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
counted_names=(qel qel-plain rnx2rtkp rnx2rtkp-notrace)
# With FDE, only the build without trace calls: Debian's would take most of an hour.
if [ "$fde" -ne 0 ]; then
    counted rnx2rtkp-fde-notrace "$rnx2rtkp_nt" -k "$conf_fde" -o /dev/null "$itwin" "$nav"
    counted_names+=(rnx2rtkp-fde-notrace)
fi
for pid in "${pids[@]}"; do
    # qel solve exits 3 when an epoch has no solution; anything else is a failure.
    wait "$pid" || [ $? -eq 3 ] || { log "a program failed under callgrind: $out/*.cg.log"; exit 1; }
done
declare -A ir
for name in "${counted_names[@]}"; do
    ir[$name]=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/$name.cg" | head -n 1)
    [ -n "${ir[$name]}" ] || { log "no count in $out/$name.cg"; exit 1; }
done
{
    echo "instructions per epoch (callgrind, whole program), first $instr_hours h: $iepochs epochs"
    for name in "${counted_names[@]}"; do
        awk -v l="$name" -v i="${ir[$name]}" -v n="$iepochs" 'BEGIN { printf "%-22s %12.0f\n", l, i / n }'
    done
    # instratio PEER QEL: PEER's instructions over QEL's.
    instratio() {
        awk -v p="$1" -v q="$2" -v a="${ir[$2]}" -v b="${ir[$1]}" 'BEGIN { printf "ratio %s / %s: %.2f\n", p, q, b / a }'
    }
    instratio rnx2rtkp qel-plain
    instratio rnx2rtkp-notrace qel-plain
    [ "$fde" -eq 0 ] || instratio rnx2rtkp-fde-notrace qel
    instratio rnx2rtkp-notrace qel
} | tee -a "$out/summary.txt"
