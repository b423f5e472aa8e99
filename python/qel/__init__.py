"""qel: GPS + GLONASS processing of 0x0C receiver frames, from Python.

A thin layer over the C library libqel.so.0 (ctypes; numpy is used when present, never
required): the table structures of qel.h (qel.tables), the seven handle families as objects
that release their handle on close() or at the end of a `with` block, and a reader of whole
recordings (qel.Recording).
"""
from . import _tables as tables
from ._lib import lib
from .handles import (Converter, CoordinateService, Filter, Prognosis, Raim, Solver, frame_tag,
                      glonass_almanac_date, tag_to_date)
from .recording import Frame, Recording, RecordingError, Satellite, Signal

__all__ = ["tables", "lib", "Converter", "CoordinateService", "Solver", "Raim", "Filter", "Prognosis",
           "tag_to_date", "glonass_almanac_date", "frame_tag", "Recording", "RecordingError", "Frame",
           "Satellite", "Signal"]
from .solve import Chain, Epoch  # noqa: E402
__all__ += ["Chain", "Epoch"]
