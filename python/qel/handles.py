"""The library's handle families as Python objects.

Each object owns one handle and releases it with close() (or on leaving a `with` block, or when
collected); closing twice is harmless, and a closed object refuses further calls with
ValueError instead of handing the library a null handle (which stops the process).

Tables come back as ctypes structures that live inside the handle, exactly as the C interface
returns them: they stay valid until the next call on the same handle, or its close(). Copy what
must outlive that (copy.copy() of a structure copies its values; pointers inside still point into
the handle).
"""
import ctypes

from ._lib import lib
from ._tables import (lsttblCrdSat_t, lsttblSat_t, lsttblPrgSat_t, tblCrdPnt_t, tblGpsUtc_t, tblSpdPnt_t,
                      tblAlmGlo_t, tblAlmGps_t, lsttblKalmanObs_t)

# The longest frame a 16-bit length field can declare.
MAX_FRAME = 65535


def _table(pointer, cls):
    """The structure a returned void* points at, or None for a null pointer."""
    if not pointer:
        return None
    return cls.from_address(pointer)


def _doubles(values, n):
    values = list(values)
    if len(values) != n:
        raise ValueError("expected %d values, got %d" % (n, len(values)))
    return (ctypes.c_double * n)(*values)


class _Handle:
    _family = None  # the functions' prefix: <family>_init, <family>_finit

    def __init__(self):
        self._h = getattr(lib, self._family + "_init")()
        if not self._h:
            raise MemoryError("cannot create a %s handle" % self._family)

    @property
    def handle(self):
        if not self._h:
            raise ValueError("the %s handle is closed" % self._family)
        return self._h

    def close(self):
        if self._h:
            getattr(lib, self._family + "_finit")(self._h)
            self._h = None

    @property
    def closed(self):
        return not self._h

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class Converter(_Handle):
    """Frame converter (cnvx0c_): 0x0C frames in, satellite lists out."""
    _family = "cnvx0c"

    def __init__(self):
        super().__init__()
        # The library writes corrected bits into the frame: it gets a private copy.
        self._frame = ctypes.create_string_buffer(MAX_FRAME)

    def unpack(self, frame):
        """Unpacks one frame (bytes-like, exactly its length field long, or longer); returns its
        lsttblSat_t."""
        data = bytes(frame[:MAX_FRAME])
        if len(data) < 3:
            raise ValueError("a frame needs at least 3 bytes (its length field)")
        length = data[1] | (data[2] << 8)
        if length > len(data):
            raise ValueError("frame length field %d exceeds the %d bytes given" % (length, len(data)))
        ctypes.memmove(self._frame, data, length)
        return _table(lib.cnvx0c_upx0c(self.handle, self._frame), lsttblSat_t)

    def gps_utc(self):
        return _table(lib.cnvx0c_getTblGpsUtc(self.handle), tblGpsUtc_t)

    def clear(self):
        lib.cnvx0c_clear(self.handle)


class CoordinateService(_Handle):
    """Satellite coordinate service (crdsat_)."""
    _family = "crdsat"

    def set_point(self, point, kind=0, frame=0):
        """Reference point: kind 0 Cartesian X, Y, Z in m, 1 latitude, longitude (degrees) and
        height; frame 0 WGS-84, 1 PZ-90."""
        lib.crdsat_setPnt(self.handle, _doubles(point, 3), kind, frame)

    def get(self, lst, tag, leap):
        return _table(lib.crdsat_get(self.handle, ctypes.byref(lst), tag, leap), lsttblCrdSat_t)

    def get_glonass(self, lst, tag, k, s2):
        return _table(lib.crdsat_getGlo(self.handle, ctypes.byref(lst), tag, k, s2), lsttblCrdSat_t)

    def get_gps(self, lst, tag, leap):
        return _table(lib.crdsat_getGps(self.handle, ctypes.byref(lst), tag, leap), lsttblCrdSat_t)

    def clear(self):
        lib.crdsat_clear(self.handle)


class Solver(_Handle):
    """Position and clock solution (crdpnt_)."""
    _family = "crdpnt"

    def __init__(self, mode=None):
        super().__init__()
        if mode is not None:
            self.set(mode)

    def set(self, mode):
        """0 GLONASS, 1 GPS, 10 both."""
        lib.crdpnt_set(self.handle, mode)

    def solve(self, crd):
        return _table(lib.crdpnt_get(self.handle, ctypes.byref(crd)), tblCrdPnt_t)

    def speed(self):
        return _table(lib.crdpnt_getSpd(self.handle), tblSpdPnt_t)

    def solve_tau(self, crd, tau):
        return _table(lib.crdpnt_getTau(self.handle, ctypes.byref(crd), tau), tblCrdPnt_t)

    def clear(self):
        lib.crdpnt_clear(self.handle)


class Raim(_Handle):
    """Integrity monitoring (raim)."""
    _family = "raim"

    def screen(self, lst, prg, min_epochs, mask, dt, sys):
        lib.raimSat(self.handle, ctypes.byref(lst), ctypes.byref(prg) if prg is not None else None,
                    min_epochs, mask, dt, sys)

    def combined(self, crd, pnt, speed_max, sys):
        return lib.raimComb(self.handle, ctypes.byref(crd), ctypes.byref(pnt), speed_max, sys)

    def stats(self, crd, pnt):
        return lib.raimStats(self.handle, ctypes.byref(crd), ctypes.byref(pnt))

    def tau(self, crd, pnt):
        return lib.raimTau(self.handle, ctypes.byref(crd), ctypes.byref(pnt))


class Filter(_Handle):
    """Observation smoothing, position filtering and static averaging (filter_)."""
    _family = "filter"

    def smooth(self, lst):
        return _table(lib.KalmanFilterObs(self.handle, ctypes.byref(lst)), lsttblKalmanObs_t)

    def smooth_in_place(self, lst):
        lib.KalmanFilterObs0(self.handle, ctypes.byref(lst))

    def position(self, tag, pnt):
        return _table(lib.KalmanFilterCrdPnt0(self.handle, tag, ctypes.byref(pnt)), tblCrdPnt_t)

    def init_static(self, pos, tag, weights, n_max, pdop_max, sys):
        return lib.initStatic(self.handle, _doubles(pos, 3), tag, _doubles(weights, 3), n_max, pdop_max, sys)

    def static(self, pnt, tag):
        return lib.staticFilter(self.handle, ctypes.byref(pnt), tag)


class Prognosis(_Handle):
    """Almanac collection and visibility prognosis (prgns_)."""
    _family = "prgns"

    def set(self, point, kind=0, frame=0, mask=5):
        lib.prgns_set(self.handle, _doubles(point, 3), kind, frame, mask)

    def clear(self):
        lib.prgns_clear(self.handle)

    def almanac_glonass(self, lst):
        return _table(lib.prgns_getAlmanGlo(self.handle, ctypes.byref(lst)), tblAlmGlo_t)

    def almanac_gps(self, lst, tp=None):
        if tp is None:
            return _table(lib.prgns_getAlmanGps0(self.handle, ctypes.byref(lst)), tblAlmGps_t)
        return _table(lib.prgns_getAlmanGps(self.handle, ctypes.byref(lst), ctypes.byref(tp)), tblAlmGps_t)

    def almanac_counts(self):
        return lib.prgns_getnumalmglo(self.handle), lib.prgns_getnumalmgps(self.handle)

    def from_almanacs(self, glo, gps, tag, leap):
        return _table(lib.prgns_get2(self.handle, ctypes.byref(glo) if glo is not None else None,
                                     ctypes.byref(gps) if gps is not None else None, tag, leap), lsttblPrgSat_t)

    def from_list(self, lst):
        return _table(lib.prgns_get1(self.handle, ctypes.byref(lst)), lsttblPrgSat_t)


def tag_to_date(tag):
    """A time tag (s since 2000-01-01 in GLONASS time) as (year, month, day, hour, minute,
    second), or None for the tag 0."""
    date = (ctypes.c_uint * 6)()
    if not lib.tmQelToDate(tag, date):
        return None
    return tuple(date)


def glonass_almanac_date(n4, na):
    """A GLONASS almanac's four-year interval N4 and day NA as (year, month, day)."""
    date = (ctypes.c_uint * 3)()
    lib.DateAlmGloToDate(n4, na, date)
    return tuple(date)


def frame_tag(lst):
    """The time tag of the frame a satellite list came from."""
    return lib.getTmQel(ctypes.byref(lst))
