#!/usr/bin/env bash
# Throughput of `qel solve` over many recordings at once: epochs per second for 1, 2, 4, 8 and
# 16 threads (-j), each run over the same COPIES copies of one recording.
#
#   bench/solve_many.sh            (from a checkout; builds the release tool when needed)
#
# Environment: REC (default: the embedded sample, 900 epochs), COPIES (default 64), THREADS
# (default "1 2 4 8 16"), REPEAT (default 3, best wall time kept). Writes only under
# build/bench-many/. Prints one table row per thread count: wall time, epochs per second, and
# the speed-up over one thread.
set -euo pipefail
cd "$(dirname "$0")/.."

copies=${COPIES:-64}
threads=${THREADS:-1 2 4 8 16}
repeat=${REPEAT:-3}
out=build/bench-many
qel=build/release/bin/qel

cmake --preset release >/dev/null
cmake --build --preset release --target qel_cli qel_sample >/dev/null
rec=${REC:-build/release/sample/sample.x0c}

rm -rf "$out" && mkdir -p "$out/in"
for i in $(seq 1 "$copies"); do ln -s "$(cd "$(dirname "$rec")" && pwd)/$(basename "$rec")" "$out/in/r$i.x0c"; done

echo "recording $(basename "$rec"), $copies copies, $(nproc) cores"
printf '%8s %10s %12s %9s\n' threads "wall s" "epochs/s" speed-up
base=
for j in $threads; do
  best=
  for _ in $(seq 1 "$repeat"); do
    rm -rf "$out/out"
    line=$("$qel" solve -j "$j" -o "$out/out" "$out"/in/*.x0c 2>&1 >/dev/null | grep '^qel: total:')
    secs=$(sed -E 's/.* in ([0-9.]+) s .*/\1/' <<<"$line")
    epochs=$(sed -E 's/.*\), ([0-9]+) epochs.*/\1/' <<<"$line")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
  done
  rate=$(awk -v e="$epochs" -v s="$best" 'BEGIN { printf "%.0f", e / s }')
  [ -n "$base" ] || base=$rate
  printf '%8s %10s %12s %8.2fx\n' "$j" "$best" "$rate" "$(awk -v r="$rate" -v b="$base" 'BEGIN { print r / b }')"
done
