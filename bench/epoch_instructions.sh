#!/usr/bin/env bash
# Instructions per epoch of the library's whole epoch and of RTKLIB's pntpos, counted by
# callgrind: a figure that other jobs on the machine do not move, so a regression shows as a
# number.
#
#   bench/epoch_instructions.sh [BENCH_CRDPNT]    (default build/bench/bench/bench_crdpnt)
#
# Runs `bench_crdpnt --epochs=SIDE` under valgrind's callgrind, collecting only inside
# qelbench_measured_epochs (every epoch of the TLSE recording after the warm-up, once; the
# composition, the RINEX reading and the warm-up are not counted), and divides the instructions
# by the epochs. Sides, as the program was built with them:
#   ours              cnvx0c_upx0c + crdsat_setPnt + crdsat_get + crdpnt_get (GPS+GLONASS)
#   rtklib            pntpos of Debian's libRTKLib (its trace calls format their arguments)
#   rtklib-notrace    pntpos from the same source with the trace calls compiled out
#   rtklib-trace      pntpos from the same source and flags with the trace calls kept (the
#                     control: it should count about as Debian's)
# Prints one line per side (instructions per epoch, satellites per epoch given and used in
# fixes) and the ratio of each pntpos build to the library's epoch; the table also goes to
# build/bench-instructions/summary.txt. Needs valgrind (./dev setup installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-build/bench/bench/bench_crdpnt}
out=build/bench-instructions
log() { echo "epoch_instructions: $*" >&2; }
[ -x "$bench" ] || { log "no $bench (./dev bench builds it)"; exit 1; }
command -v valgrind >/dev/null || { log "valgrind is needed (./dev setup)"; exit 1; }
mkdir -p "$out"

sides=(ours rtklib rtklib-notrace rtklib-trace)
declare -A per_epoch
{
    printf '%-16s %12s %8s %8s %12s\n' side instr/epoch epochs sats sats_used
    for side in "${sides[@]}"; do
        cg=$out/callgrind.$side.out
        if ! valgrind --tool=callgrind --callgrind-out-file="$cg" --collect-atstart=no \
                --toggle-collect=qelbench_measured_epochs "$bench" --epochs="$side" \
                >"$out/$side.stdout" 2>"$out/$side.stderr"; then
            if grep -q "no epoch side" "$out/$side.stderr"; then
                log "$side: not in this build, left out"
                continue
            fi
            log "$side failed: $out/$side.stderr"
            exit 1
        fi
        read -r _ epochs _ _ _ given _ used < "$out/$side.stdout"
        instr=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$cg" | head -n 1)
        if [ -z "$instr" ] || [ "$epochs" -le 0 ]; then
            log "$side: no count in $cg"
            exit 1
        fi
        per_epoch[$side]=$((instr / epochs))
        printf '%-16s %12d %8d %8.2f %12.2f\n' "$side" "${per_epoch[$side]}" "$epochs" "$given" "$used"
    done
    if [ -n "${per_epoch[ours]:-}" ]; then
        for side in rtklib rtklib-notrace rtklib-trace; do
            [ -n "${per_epoch[$side]:-}" ] || continue
            awk -v s="$side" -v a="${per_epoch[ours]}" -v b="${per_epoch[$side]}" \
                'BEGIN { printf "ratio %s / ours: %.2f\n", s, b / a }'
        done
    fi
} | tee "$out/summary.txt"
