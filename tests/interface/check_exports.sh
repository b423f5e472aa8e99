#!/usr/bin/env bash
# Compares the dynamic symbols the library defines with the functions its
# public header declares.
set -euo pipefail
header=$1 lib=$2
declared=$(grep -E '^QEL_API ' "$header" | sed -E 's/\(.*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)$/\1/' | sort)
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWiDdBbRrVv]$/ {print $3}' \
           | grep -vE '^(_init|_fini|__bss_start|_edata|_end)$' | sort)
if [ "$declared" != "$exported" ]; then
  echo "declared by the header but not exported:"; comm -23 <(echo "$declared") <(echo "$exported")
  echo "exported but not declared:"; comm -13 <(echo "$declared") <(echo "$exported")
  exit 1
fi
echo "exports match the header: $(echo "$declared" | wc -l) functions"
