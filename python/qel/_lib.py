"""Loading libqel.so.0 and declaring its functions.

The library is found, in this order: the path in the environment variable QEL_LIBRARY; the
library installed with the package (next to it, in qel/); the system's search path
(libqel.so.0, as `cmake --install` or the Debian package puts it in place).
"""
import ctypes
import os

from . import _tables

SONAME = "libqel.so.0"


def _candidates():
    env = os.environ.get("QEL_LIBRARY")
    if env:
        yield env
        return
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
    if os.path.exists(here):
        yield here
    yield SONAME


def _load():
    errors = []
    for path in _candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            errors.append("%s: %s" % (path, e))
            continue
        for name, (restype, argtypes) in _tables.FUNCTIONS.items():
            f = getattr(lib, name)
            f.restype = restype
            f.argtypes = argtypes
        return lib
    raise OSError("cannot load the qel library (set QEL_LIBRARY to libqel.so.0): " + "; ".join(errors))


lib = _load()
