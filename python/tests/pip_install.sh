#!/usr/bin/env bash
# `pip install ./python` into a fresh virtual environment (Debian's python3, its setuptools, no
# download), then the installed package solves nothing but must import and read the sample.
#   pip_install.sh PYTHON SOURCE_DIR WORK_DIR LIBRARY SAMPLE
set -euo pipefail
python=$1 src=$2 work=$3 library=$4 sample=$5
rm -rf "$work"
"$python" -m venv --system-site-packages "$work/venv"
# From a copy, so that the build leaves nothing in the source tree.
mkdir -p "$work/src"
cp -r "$src/python/pyproject.toml" "$src/python/README.md" "$src/python/qel" "$work/src/"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation --no-deps "$work/src"
cd "$work"   # away from the source tree, so the installed copy is the one imported
QEL_LIBRARY=$library "$work/venv/bin/python" - "$sample" <<'PY'
import sys
import qel
assert "site-packages" in qel.__file__, qel.__file__
frames = sum(1 for _ in qel.Recording(sys.argv[1]).raw_frames())
print("installed qel from", qel.__file__, "read", frames, "frames")
PY
