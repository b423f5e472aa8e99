"""qel.Recording beside `qel dump` of the same files."""
import subprocess

import pytest

import qel
from conftest import CLI, SAMPLE


def _dump_frame_lines(path):
    out = subprocess.run([str(CLI), "dump", "-q", str(path)], check=True, capture_output=True, text=True).stdout
    return [l for l in out.splitlines() if l.startswith("frame ")]


def test_frames_and_satellites_as_qel_dump_shows_them():
    frames = list(qel.Recording(SAMPLE))
    lines = _dump_frame_lines(SAMPLE)
    assert len(frames) == len(lines) == 900
    for f, line in zip(frames, lines):
        glo = sum(s.system == "R" for s in f.satellites)
        gps = sum(s.system == "G" for s in f.satellites)
        assert ("glo %2d gps %2d" % (glo, gps)) in line
        assert ("at byte %8d  len %5d" % (f.offset, len(f.data))) in line
    first = frames[0]
    assert first.glonass_time == (2023, 6, 14, 13, 5, 0)
    assert first.gps_utc == 18
    assert all("C1" in s.signals for s in first.satellites)


@pytest.mark.parametrize("cut", [1, 2, 30, 100])
def test_a_damaged_recording_fails_with_qel_dumps_message(tmp_path, cut):
    data = SAMPLE.read_bytes()[:1421 * 2 + cut] if cut > 2 else SAMPLE.read_bytes()[:1421 + cut]
    path = tmp_path / "cut.x0c"
    path.write_bytes(data)
    r = subprocess.run([str(CLI), "dump", "-q", str(path)], capture_output=True, text=True)
    assert r.returncode == 1
    with pytest.raises(qel.RecordingError) as e:
        for _ in qel.Recording(path):
            pass
    assert str(e.value) in r.stderr


def test_an_empty_recording(tmp_path):
    path = tmp_path / "empty.x0c"
    path.write_bytes(b"")
    with pytest.raises(qel.RecordingError, match="empty file"):
        list(qel.Recording(path))
