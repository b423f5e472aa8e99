"""Where the tests find the library, its header, the qel tool and the sample recording: the
environment the build's test runner sets, else the release build of the checkout."""
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
# Processes this one starts (Dask's workers) import the package from here too.
os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (str(ROOT / "python"), os.environ.get("PYTHONPATH")) if p)
os.environ.setdefault("QEL_LIBRARY", str(ROOT / "build/release/src/libqel.so.0"))

HEADER = pathlib.Path(os.environ.get("QEL_HEADER", ROOT / "include/qel.h"))
CLI = pathlib.Path(os.environ.get("QEL_CLI", ROOT / "build/release/bin/qel"))
SAMPLE = pathlib.Path(os.environ.get("QEL_SAMPLE", ROOT / "build/release/sample/sample.x0c"))
DATA = pathlib.Path(os.environ.get("QEL_TEST_DATA", ROOT / "build/release/testdata"))
