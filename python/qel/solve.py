"""The host's chain of `qel solve`, in Python over the library: the same calls in the same
order, so that every epoch is exactly what `qel solve` computes and writes.

Per frame the converter unpacks it; GPS - UTC comes from its GPS-UTC record (else the last one
seen, else `leap`); screening and smoothing run when asked; then for each system setting
chosen (GPS, GLONASS or both) the coordinate service gets the setting's last accepted position as its reference point, the solver solves,
and the solution is judged: PDOP limit, time advancing, integrity monitoring (raimComb, then
raimStats, solving again without a satellite the windows exclude), plausibility (height and
speed), then the position filter or the static averager. The epoch of the chosen setting is
yielded.
"""
import ctypes
import dataclasses
import math

from ._lib import lib
from ._tables import lsttblCrdSat_t, tblCrdPnt_t, tblCrdSat_t, tblSpdPnt_t
from .handles import Converter, MAX_FRAME

SETTINGS = (1, 0, 10)  # the library's settings of "gps", "glo", "both"
SYSTEMS = {"gps": 0, "glo": 1, "both": 2}
PZ90_TO_WGS84 = (-0.36, 0.08, 0.18)
GPS_SECONDS_AT_2000 = 630720000
GLONASS_MINUS_UTC = 10800
MIN_HEIGHT, MAX_HEIGHT = -500.0, 100000.0
STATIC_RADIUS, STATIC_SPEED = 30.0, 1.0

_A = 6378137.0
_F = 1.0 / 298.257223563
_E2 = _F * (2.0 - _F)
_DEG = math.pi / 180.0


def ecef_to_geodetic(xyz):
    """WGS-84 latitude and longitude in degrees and height in m, as the tool computes them."""
    x, y, z = xyz
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1.0 - _E2))
    h = 0.0
    for _ in range(20):
        s = math.sin(lat)
        n = _A / math.sqrt(1.0 - _E2 * s * s)
        c = math.cos(lat)
        h = p / c - n if abs(c) > 1e-12 else abs(z) - n * (1.0 - _E2)
        nxt = math.atan2(z, p * (1.0 - _E2 * n / (n + h)))
        done = abs(nxt - lat) < 1e-14
        lat = nxt
        if done:
            break
    return lat / _DEG, math.atan2(y, x) / _DEG, h


def ecef_to_enu(lat_deg, lon_deg, d):
    b, l = lat_deg * _DEG, lon_deg * _DEG
    sb, cb, sl, cl = math.sin(b), math.cos(b), math.sin(l), math.cos(l)
    return (-sl * d[0] + cl * d[1],
            -sb * cl * d[0] - sb * sl * d[1] + cb * d[2],
            cb * cl * d[0] + cb * sl * d[1] + sb * d[2])


def _copy(dst, src):
    ctypes.memmove(ctypes.byref(dst), ctypes.byref(src), ctypes.sizeof(dst))


def _finite3(v):
    return all(math.isfinite(v[k]) for k in range(3))


def _hypot3(v):
    return math.hypot(v[0], v[1], v[2])


def _distance3(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _invert(a, n):
    """Gauss-Jordan inverse of the n x n row-major list a, as the tool's; None when singular."""
    a = list(a)
    inv = [0.0] * (n * n)
    for k in range(n):
        inv[k * n + k] = 1.0
    for c in range(n):
        pivot = c
        for r in range(c + 1, n):
            if abs(a[r * n + c]) > abs(a[pivot * n + c]):
                pivot = r
        if not abs(a[pivot * n + c]) > 1e-12:
            return None
        for k in range(n):
            a[c * n + k], a[pivot * n + k] = a[pivot * n + k], a[c * n + k]
            inv[c * n + k], inv[pivot * n + k] = inv[pivot * n + k], inv[c * n + k]
        d = a[c * n + c]
        for k in range(n):
            a[c * n + k] /= d
            inv[c * n + k] /= d
        for r in range(n):
            if r == c:
                continue
            f = a[r * n + c]
            for k in range(n):
                a[r * n + k] -= f * a[c * n + k]
                inv[r * n + k] -= f * inv[c * n + k]
    return inv


def _used(pnt, sat):
    nums, count = (pnt.satGps, pnt.numGps) if sat.sys == 1 else (pnt.satGlo, pnt.numGlo)
    return any(nums[k] == sat.num for k in range(min(count, 24)))


def _dilutions(pnt, lst):
    lat, lon, _ = ecef_to_geodetic(pnt.crd)
    both = pnt.numGps > 0 and pnt.numGlo > 0
    n = 5 if both else 4
    normal = [0.0] * 25
    rows = 0
    for j in range(min(lst.num, 24)):
        c = lst.tbl[j]
        if c.onExcl != 0 or not _used(pnt, c):
            continue
        e, nn, u = ecef_to_enu(lat, lon, (c.crd[0] - pnt.crd[0], c.crd[1] - pnt.crd[1], c.crd[2] - pnt.crd[2]))
        r = math.hypot(e, nn, u)
        if not r > 0.0 or not math.isfinite(r):
            continue
        row = (e / r, nn / r, u / r, 1.0, 1.0 if c.sys == 1 else 0.0)
        for i in range(n):
            for k in range(n):
                normal[i * n + k] += row[i] * row[k]
        rows += 1
    if rows < n:
        return 0.0, 0.0
    inv = _invert(normal[:n * n], n)
    if inv is None:
        return 0.0, 0.0
    qh, qv = inv[0] + inv[n + 1], inv[2 * n + 2]
    if not (qh >= 0.0 and qv >= 0.0):
        return 0.0, 0.0
    h, v = math.sqrt(qh), math.sqrt(qv)
    return (h, v) if math.isfinite(h) and math.isfinite(v) else (0.0, 0.0)


@dataclasses.dataclass
class Epoch:
    """One epoch of the chosen setting, as `qel solve` writes it."""
    gps_seconds: int            # continuous GPS seconds since 1980-01-06
    leap_seconds: int           # GPS - UTC in force
    fix: bool = False
    refused: bool = False
    refusal: str = ""           # "pdop", "raim", "height", "time", "speed", "moved" when refused
    raim: str = "unchecked"     # "accepted", "excluded", "refused", "unchecked"
    excluded: tuple = ()        # ("G05", "R12"): satellites integrity monitoring excluded
    system: int = 10            # satellites used: 1 GPS, 0 GLONASS, 10 both
    ecef: tuple = (0.0, 0.0, 0.0)       # m, WGS-84
    latitude: float = 0.0       # degrees
    longitude: float = 0.0
    height: float = 0.0         # m above the ellipsoid
    clock_offset: float = 0.0   # s
    gps_offset: float = 0.0     # s, combined solutions
    pdop: float = 0.0
    hdop: float = 0.0
    vdop: float = 0.0
    used_gps: int = 0
    used_glonass: int = 0
    velocity: tuple = None      # (east, north, up) m/s when known
    velocity_ecef: tuple = None
    clock_drift: float = 0.0    # s/s

    @property
    def utc(self):
        """(year, month, day, hour, minute, second) UTC."""
        import datetime
        t = datetime.datetime(1980, 1, 6) + datetime.timedelta(seconds=self.gps_seconds - self.leap_seconds)
        return (t.year, t.month, t.day, t.hour, t.minute, t.second)


class _Setting:
    def __init__(self, mode, chain):
        self.mode = mode
        self.solver = lib.crdpnt_init()
        lib.crdpnt_set(self.solver, mode)
        self.monitor = lib.raim_init() if chain["raim"] else None
        self.filter = lib.filter_init() if chain["filter"] else None
        self.entries = (tblCrdSat_t * 24)()
        self.coords = lsttblCrdSat_t(ctypes.sizeof(lsttblCrdSat_t), self.entries, 0, 0)
        self.sol = tblCrdPnt_t()
        self.point = None
        self.accepted = None
        self.accepted_at = 0
        self.have_accepted = False
        self.static_started = False
        self.average = [0.0, 0.0, 0.0]
        self.verdict = "unchecked"
        self.excluded = []

    def close(self):
        if self.filter:
            lib.filter_finit(self.filter)
        if self.monitor:
            lib.raim_finit(self.monitor)
        lib.crdpnt_finit(self.solver)


class Chain:
    """The chain over frames; `process(frame)` returns the chosen setting's Epoch or None."""

    def __init__(self, sys="both", raim=True, plausibility=True, max_pdop=30.0, max_speed=100.0, leap=None,
                 mask=0.0, min_track=0, smooth=False, filter=None, static_start=None, static_epochs=300,
                 static_weight=0.01, static_pdop=10):
        if sys not in SYSTEMS:
            raise ValueError("sys: expected 'gps', 'glo' or 'both'")
        if filter not in (None, "kalman", "static"):
            raise ValueError("filter: expected None, 'kalman' or 'static'")
        self.chosen = SYSTEMS[sys]
        self.chain = dict(raim=raim, plausibility=plausibility, max_speed=float(max_speed), mask=float(mask),
                          min_track=int(min_track), smooth=smooth, filter=filter, static_start=static_start,
                          static_epochs=static_epochs, static_weight=static_weight, static_pdop=static_pdop)
        self.max_pdop = float(max_pdop) if max_pdop and max_pdop > 0 and math.isfinite(max_pdop) else 0.0
        self.leap = 18 if leap is None else int(leap)
        self.leap_fixed = leap is not None
        self.conv = Converter()
        self.service = lib.crdsat_init()
        self.settings = [_Setting(SETTINGS[self.chosen], self.chain)]
        for s in self.settings:
            lib.crdpnt_get(s.solver, None)
        screening = self.chain["mask"] > 0.0 or self.chain["min_track"] > 0
        self.screen = lib.raim_init() if screening else None
        self.smoother = lib.filter_init() if smooth else None
        self.prev_tag = 0
        self.tag = 0

    def close(self):
        for s in self.settings:
            s.close()
        self.settings = []
        if self.smoother:
            lib.filter_finit(self.smoother)
            self.smoother = None
        if self.screen:
            lib.raim_finit(self.screen)
            self.screen = None
        if self.service:
            lib.crdsat_finit(self.service)
            self.service = None
        self.conv.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def gps_seconds(self):
        return GPS_SECONDS_AT_2000 + self.tag - GLONASS_MINUS_UTC + self.leap

    # ---- one frame

    def process(self, frame):
        data = bytes(frame[:MAX_FRAME])
        lst = self.conv.unpack(data)
        utc = self.conv.gps_utc()
        if not self.leap_fixed and utc.actual == 1:
            self.leap = utc.dtGpsUtc
        self.tag = lib.getTmQel(ctypes.byref(lst))
        if not (len(data) >= 3 and (data[0] & 0x0F) == 12 and (data[0] & 0x80) == 0):
            self.tag = 0
            return None
        if self.tag == 0:
            return None
        self.advanced = self.prev_tag == 0 or self.tag > self.prev_tag
        self.prev_tag = self.tag
        if self.screen:
            lib.raimSat(self.screen, ctypes.byref(lst), None, self.chain["min_track"], self.chain["mask"], 0.0, 10)
        if self.smoother and self.advanced:
            lib.KalmanFilterObs0(self.smoother, ctypes.byref(lst))
        self.lst = lst
        return self._solve_setting(self.settings[0])

    def _solve_list(self, s, point):
        frame = 0 if s.mode == 1 else 1
        if point is not None:
            lib.crdsat_setPnt(self.service, (ctypes.c_double * 3)(*point), 0, frame)
        out = lsttblCrdSat_t.from_address(lib.crdsat_get(self.service, ctypes.byref(self.lst), self.tag, self.leap))
        num = min(out.num, 24)
        ctypes.memmove(s.entries, out.tbl, num * ctypes.sizeof(tblCrdSat_t))
        s.coords.num = num
        s.coords.tmQel = out.tmQel
        return tblCrdPnt_t.from_address(lib.crdpnt_get(s.solver, ctypes.byref(s.coords)))

    def _solved(self, p):
        return p.actual == 1 and _finite3(p.crd)

    def _pdop_refused(self, p):
        return self._solved(p) and self.max_pdop > 0.0 and p.pdop / 10.0 > self.max_pdop

    def _speed(self, s):
        return tblSpdPnt_t.from_address(lib.crdpnt_getSpd(s.solver))

    def _solve_setting(self, s):
        had = s.point is not None
        pnt = self._solve_list(s, s.point)
        if not had and self._solved(pnt) and not self._pdop_refused(pnt):
            first = (pnt.crd[0], pnt.crd[1], pnt.crd[2])
            pnt = self._solve_list(s, first)
        _copy(s.sol, pnt)
        why = self._judge(s)
        if why is None and self._solved(s.sol):
            s.point = tuple(s.accepted)
        elif not had:
            s.point = None
        return self._epoch(s, why)

    def _judge(self, s):
        s.verdict, s.excluded = "unchecked", []
        p = s.sol
        if not self._solved(p):
            return None
        if self._pdop_refused(p):
            return "pdop"
        if self.chain["plausibility"] and not self.advanced:
            return "time"
        if self.chain["raim"]:
            r = self._integrity(s)
            if r is not None:
                return r
            if self._pdop_refused(p):
                return "pdop"
        if self.chain["plausibility"]:
            r = self._plausible(s)
            if r is not None:
                return r
        s.have_accepted = True
        s.accepted_at = self.gps_seconds()
        s.accepted = [p.crd[0], p.crd[1], p.crd[2]]
        return self._filter(s)

    def _integrity(self, s):
        p, lst = s.sol, s.coords
        before = [lst.tbl[j].onExcl for j in range(lst.num)]

        def collect():
            s.excluded = [("G%02d" if lst.tbl[j].sys == 1 else "R%02d") % lst.tbl[j].num
                          for j in range(lst.num) if before[j] == 0 and lst.tbl[j].onExcl != 0]

        unchecked = tblCrdPnt_t()
        _copy(unchecked, p)
        spd = self._speed(s)
        velocity = spd.actual == 1 and spd.sys == p.sys and _finite3(spd.spd)
        r = lib.raimComb(s.monitor, ctypes.byref(lst), ctypes.byref(p), self.chain["max_speed"], s.mode)
        if r == -128 and p.actual == 1:
            s.verdict = "unchecked"
        elif r == 0 and p.actual != 1 and not velocity:
            _copy(p, unchecked)
            for j in range(lst.num):
                lst.tbl[j].onExcl = before[j]
            s.verdict = "unchecked"
        elif r != 0 or not self._solved(p):
            collect()
            s.verdict = "refused"
            return "raim"
        after = [lst.tbl[j].onExcl for j in range(lst.num)]
        lib.raimStats(s.monitor, ctypes.byref(lst), ctypes.byref(p))
        now_excluded = any(after[j] == 0 and lst.tbl[j].onExcl != 0 and _used(p, lst.tbl[j]) for j in range(lst.num))
        if now_excluded:
            _copy(p, tblCrdPnt_t.from_address(lib.crdpnt_get(s.solver, ctypes.byref(lst))))
        collect()
        if not self._solved(p):
            s.verdict = "refused"
            return "raim"
        if s.excluded:
            s.verdict = "excluded"
        elif r == 0:
            s.verdict = "accepted"
        return None

    def _plausible(self, s):
        p = s.sol
        wgs = s.mode == 1
        ecef = [p.crd[k] + (0.0 if wgs else PZ90_TO_WGS84[k]) for k in range(3)]
        height = ecef_to_geodetic(ecef)[2]
        if not (MIN_HEIGHT <= height <= MAX_HEIGHT):
            return "height"
        spd = self._speed(s)
        if spd.actual == 1 and spd.sys == p.sys and _finite3(spd.spd) and _hypot3(spd.spd) > self.chain["max_speed"]:
            return "speed"
        now = self.gps_seconds()
        if s.have_accepted and now > s.accepted_at:
            if _distance3(p.crd, s.accepted) / float(now - s.accepted_at) > self.chain["max_speed"]:
                return "speed"
        return None

    def _filter(self, s):
        p = s.sol
        if self.chain["filter"] == "kalman":
            lib.KalmanFilterCrdPnt0(s.filter, self.tag, ctypes.byref(p))
            return None
        if self.chain["filter"] != "static":
            return None
        wgs = s.mode == 1
        spd = self._speed(s)
        if spd.actual == 1 and spd.sys == p.sys and _finite3(spd.spd) and _hypot3(spd.spd) > STATIC_SPEED:
            return "moved"
        if not s.static_started:
            given = self.chain["static_start"]
            start = [(given[k] - (0.0 if wgs else PZ90_TO_WGS84[k])) if given is not None else p.crd[k]
                     for k in range(3)]
            w = (ctypes.c_double * 5)(*([self.chain["static_weight"]] * 5))
            s.static_started = lib.initStatic(s.filter, (ctypes.c_double * 3)(*start), self.tag - 1, w,
                                              self.chain["static_epochs"], self.chain["static_pdop"], s.mode) == 0
            s.average = start
        if _distance3(p.crd, s.average) > STATIC_RADIUS:
            return "moved"
        r = lib.staticFilter(s.filter, ctypes.byref(p), self.tag)
        if r == 0:
            s.average = [p.crd[0], p.crd[1], p.crd[2]]
            return None
        if r == -7:
            return "pdop"
        if r == -8:
            return "moved"
        return None

    def _epoch(self, s, why):
        p = s.sol
        e = Epoch(self.gps_seconds(), self.leap)
        e.refused = why is not None
        e.refusal = why or ""
        e.fix = self._solved(p) and not e.refused
        e.raim = s.verdict
        e.excluded = tuple(s.excluded)
        wgs = s.mode == 1
        if e.refused:
            e.system, e.pdop, e.used_gps, e.used_glonass = p.sys, p.pdop / 10.0, p.numGps, p.numGlo
        if e.fix:
            e.system = p.sys
            e.ecef = tuple(p.crd[k] + (0.0 if wgs else PZ90_TO_WGS84[k]) for k in range(3))
            e.latitude, e.longitude, e.height = ecef_to_geodetic(e.ecef)
            e.clock_offset = p.dt
            e.gps_offset = p.dtGps if p.sys == 10 else 0.0
            e.pdop = p.pdop / 10.0
            e.used_gps, e.used_glonass = p.numGps, p.numGlo
            e.hdop, e.vdop = _dilutions(p, s.coords)
            spd = self._speed(s)
            if spd.actual == 1 and spd.sys == p.sys and _finite3(spd.spd):
                e.velocity_ecef = tuple(spd.spd)
                e.velocity = ecef_to_enu(e.latitude, e.longitude, spd.spd)
                e.clock_drift = spd.drift
        return e
