"""Recordings: files of receiver frames written back to back, read frame by frame.

Every frame says its own total size, header included, in bytes 1-2 (little-endian); that field
alone delimits it. The reader stops at the first place where the data cannot be delimited and
raises RecordingError with the same message `qel dump` prints (frame index and byte offset).
"""
import array
import dataclasses
import math
import os

from .handles import Converter, frame_tag, tag_to_date

LENGTH_FIELD_END = 3
FRAME_HEADER_SIZE = 25
MEASUREMENT_FRAME_TYPE = 12
SIGNAL_LABELS = ("C1", "C2", "B1", "B2")


class RecordingError(ValueError):
    """The recording cannot be delimited past a point; the frames before it were read."""


@dataclasses.dataclass
class Signal:
    pseudorange: float  # m
    doppler: float      # Hz
    phase: float        # cycles
    amplitude: int      # as reported


@dataclasses.dataclass
class Satellite:
    system: str          # "R" GLONASS or "G" GPS
    number: int          # GLONASS slot or GPS PRN
    channel: int         # GLONASS frequency channel (-7..6), 0 for GPS
    elevation: float     # degrees, as the receiver reports it
    signals: dict        # label ("C1", "C2", "B1", "B2") -> Signal, for the signals present
    status: tuple        # navigation status bytes: standard accuracy / GPS, high accuracy, L3
    tables: dict         # "ephemeris", "time", "almanac" (and "ionosphere" for GPS) -> decoded


@dataclasses.dataclass
class Frame:
    index: int           # 0 for the first frame of the recording
    offset: int          # of byte 0 in the recording
    data: bytes          # the whole frame, exactly its length field long
    tag: int = 0         # time tag (s since 2000-01-01, GLONASS time); 0: no time
    satellites: list = dataclasses.field(default_factory=list)  # GLONASS first, then GPS
    meteo: tuple = None  # (temperature C, pressure hPa, humidity %) when valid
    gps_utc: int = None  # GPS - UTC, s, when the frame's record is valid

    @property
    def type(self):
        return self.data[0] & 0x0F

    @property
    def is_measurement(self):
        return self.type == MEASUREMENT_FRAME_TYPE

    @property
    def glonass_time(self):
        """(year, month, day, hour, minute, second) in GLONASS time, or None."""
        return tag_to_date(self.tag) if self.tag else None


def _channel(lit):
    return lit - 32 if lit > 24 else lit


def _satellite(system, entry):
    hdr, obs = entry.hdr.contents, entry.obs.contents
    signals = {}
    for i, label in enumerate(SIGNAL_LABELS):
        if obs.actual[i]:
            signals[label] = Signal(obs.psvd[i], obs.dop[i], obs.faze[i], obs.ampl[i])
    if system == "R":
        tables = {"ephemeris": (entry.oprGlo[0].contents.actual, entry.oprGlo[1].contents.actual),
                  "time": (entry.tmPrmGlo[0].contents.actual, entry.tmPrmGlo[1].contents.actual),
                  "almanac": (entry.almGlo[0].contents.actual, entry.almGlo[1].contents.actual)}
    else:
        tables = {"ephemeris": entry.oprGps.contents.actual, "time": entry.tmPrmGps.contents.actual,
                  "almanac": entry.almGps.contents.actual, "ionosphere": entry.ionGps.contents.actual}
    return Satellite(system, hdr.num, _channel(hdr.lit) if system == "R" else 0, hdr.elevation, signals,
                     (hdr.badNavInfCt, hdr.badNavInfVt, hdr.badNavInfL3), tables)


class Recording:
    """A recording file ("-" is not taken: give a path). Iterating yields its frames, each
    unpacked by the library (satellites, time, meteorological and GPS-UTC records)."""

    def __init__(self, path):
        self.path = os.fspath(path)

    def raw_frames(self):
        """The frames as delimited, without unpacking: Frame objects with index, offset, data."""
        with open(self.path, "rb") as f:
            index = offset = 0
            while True:
                head = f.read(LENGTH_FIELD_END)
                at = "frame %d at byte %d: " % (index, offset)
                if not head:
                    if index == 0:
                        raise RecordingError("empty file, no frame at byte 0")
                    return
                if len(head) < LENGTH_FIELD_END:
                    total = offset + len(head)
                    left = len(head)
                    raise RecordingError(at + "%d leftover byte%s at end of file (%d bytes), too few for a length "
                                         "field" % (left, "" if left == 1 else "s", total))
                length = head[1] | (head[2] << 8)
                if length == 0:
                    raise RecordingError(at + "length field is 0")
                if length < FRAME_HEADER_SIZE:
                    raise RecordingError(at + "length %d is below the %d-byte frame header" % (length, FRAME_HEADER_SIZE))
                body = f.read(length - LENGTH_FIELD_END)
                if LENGTH_FIELD_END + len(body) < length:
                    raise RecordingError(at + "length %d runs past end of file (%d bytes)"
                                         % (length, offset + LENGTH_FIELD_END + len(body)))
                yield Frame(index, offset, head + body)
                index += 1
                offset += length

    def __iter__(self):
        with Converter() as conv:
            for frame in self.raw_frames():
                if frame.is_measurement and not frame.data[0] & 0x80:
                    lst = conv.unpack(frame.data)
                    frame.tag = frame_tag(lst)
                    frame.satellites = ([_satellite("R", lst.glo[i]) for i in range(lst.numGlo)] +
                                        [_satellite("G", lst.gps[i]) for i in range(lst.numGps)])
                    m = lst.meteo.contents
                    frame.meteo = (m.temp, m.press, m.humid) if m.actual else None
                    utc = conv.gps_utc()
                    frame.gps_utc = utc.dtGpsUtc if utc is not None and utc.actual else None
                yield frame


# Columns of Recording.to_arrays(), with their array type codes.
COLUMNS = (("gps_seconds", "q"), ("leap_seconds", "q"), ("fix", "b"), ("refused", "b"), ("latitude", "d"),
           ("longitude", "d"), ("height", "d"), ("x", "d"), ("y", "d"), ("z", "d"), ("clock_offset", "d"),
           ("gps_offset", "d"), ("pdop", "d"), ("hdop", "d"), ("vdop", "d"), ("used_gps", "b"),
           ("used_glonass", "b"), ("vel_e", "d"), ("vel_n", "d"), ("vel_u", "d"), ("clock_drift", "d"))


def _row(e):
    v = e.velocity or (math.nan, math.nan, math.nan)
    return (e.gps_seconds, e.leap_seconds, int(e.fix), int(e.refused), e.latitude, e.longitude, e.height,
            e.ecef[0], e.ecef[1], e.ecef[2], e.clock_offset, e.gps_offset, e.pdop, e.hdop, e.vdop, e.used_gps,
            e.used_glonass, v[0], v[1], v[2], e.clock_drift)


def _solve(self, **options):
    """The epochs `qel solve` writes for this recording with the same options (qel.solve.Chain:
    sys, raim, plausibility, max_pdop, max_speed, leap, mask, min_track, smooth, filter and the
    static averager's), as qel.solve.Epoch objects: every epoch with a fix or a refused solution.
    Reading stops at the first damaged place (RecordingError), as `qel solve --strict` does."""
    from .solve import Chain
    with Chain(**options) as chain:
        for frame in self.raw_frames():
            e = chain.process(frame.data)
            if e is not None and (e.fix or e.refused):
                yield e


def _to_records(self, **options):
    """The solutions as a list of dicts (the columns of to_arrays, plus raim, excluded, refusal)."""
    names = [c for c, _ in COLUMNS]
    out = []
    for e in self.solve(**options):
        d = dict(zip(names, _row(e)))
        d.update(raim=e.raim, excluded=" ".join(e.excluded), refusal=e.refusal)
        out.append(d)
    return out


def _to_arrays(self, **options):
    """The solutions as a table of arrays (standard-library array.array per column, no pandas):
    a dict from column name to array; unknown velocities are NaN."""
    cols = {name: array.array(code) for name, code in COLUMNS}
    for e in self.solve(**options):
        for (name, _), v in zip(COLUMNS, _row(e)):
            cols[name].append(v)
    return cols


def _to_numpy(self, **options):
    """The solutions as a numpy structured array (numpy is needed for this one only)."""
    import numpy
    cols = self.to_arrays(**options)
    dtype = [(name, {"q": "i8", "b": "i1", "d": "f8"}[code]) for name, code in COLUMNS]
    out = numpy.zeros(len(cols["gps_seconds"]), dtype=dtype)
    for name, _ in COLUMNS:
        out[name] = numpy.frombuffer(cols[name], dtype=out.dtype[name])
    return out


Recording.solve = _solve
Recording.to_records = _to_records
Recording.to_arrays = _to_arrays
Recording.to_numpy = _to_numpy
