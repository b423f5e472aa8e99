"""The ctypes structures against the C compiler's layout of qel.h, and against the header
itself: the generated module must be what the generator makes of the header today."""
import ctypes
import os
import pathlib
import subprocess
import sys
import tempfile

from conftest import HEADER, ROOT

import qel
from qel import tables


def _generator():
    sys.path.insert(0, str(ROOT / "python/tools"))
    import gen_tables
    return gen_tables


def test_generated_module_is_up_to_date():
    made = _generator().generate(HEADER.read_text())
    committed = (ROOT / "python/qel/_tables.py").read_text()
    assert made == committed, "python/qel/_tables.py is stale: run python3 python/tools/gen_tables.py include/qel.h"


def test_every_size_and_offset_equals_the_c_compilers():
    lines = ['#include <stddef.h>', '#include <stdio.h>', '#include "qel.h"', "int main(void) {"]
    expected = []
    for s in tables.STRUCTURES:
        lines.append('printf("%%s %%zu\\n", "%s", sizeof(%s));' % (s.__name__, s.__name__))
        expected.append("%s %d" % (s.__name__, ctypes.sizeof(s)))
        for name, _ in s._fields_:
            lines.append('printf("%%s.%%s %%zu\\n", "%s", "%s", offsetof(%s, %s));' % (s.__name__, name, s.__name__, name))
            expected.append("%s.%s %d" % (s.__name__, name, getattr(s, name).offset))
    lines.append("return 0; }")
    with tempfile.TemporaryDirectory() as d:
        src = pathlib.Path(d) / "layout.c"
        src.write_text("\n".join(lines) + "\n")
        exe = pathlib.Path(d) / "layout"
        cc = os.environ.get("CC", "cc")
        subprocess.run([cc, "-std=c99", "-I", str(HEADER.parent), str(src), "-o", str(exe)], check=True)
        got = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.split("\n")
    assert [g for g in got if g] == expected


def test_every_exported_function_is_declared():
    assert len(tables.FUNCTIONS) == 47
    for name in tables.FUNCTIONS:
        assert getattr(qel.lib, name).argtypes is not None
