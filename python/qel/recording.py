"""Recordings: files of receiver frames written back to back, read frame by frame.

Every frame says its own total size, header included, in bytes 1-2 (little-endian); that field
alone delimits it. The reader stops at the first place where the data cannot be delimited and
raises RecordingError with the same message `qel dump` prints (frame index and byte offset).
"""
import dataclasses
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
