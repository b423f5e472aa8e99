#!/usr/bin/env bash
# Holds the library's include graph to its layering: dependencies run one
# way, downwards, and only the C face (interface/) sits above everything.
# Each line names a folder of src/ and the folders it may include from.
set -euo pipefail
src=$1
declare -A allowed=(
  [common]=""
  [navinf]="common"
  [unpack]="common navinf"
  [position]="common"
  [integrity]="common position"
  [filter]="common"
  [prognosis]="common"
  [diag]="common navinf unpack"
  [interface]="common unpack navinf position integrity filter prognosis"
)
status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  if [[ ! -v allowed[$layer] ]]; then
    echo "src/$layer: a folder the layering does not know"; status=1; continue
  fi
  while IFS=: read -r file _ target; do
    [ "$target" = "$layer" ] && continue
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "${file#"$src"/} includes from $target/, which $layer/ must not reach"
      status=1
    fi
  done < <(grep -rHnoE '^#include "[a-z_]+/' "$dir" | sed -E 's/#include "([a-z_]+)\//\1/')
done
[ $status -eq 0 ] && echo "every include of src/ follows the layering"
exit $status
