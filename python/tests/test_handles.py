"""The handle families: closing, closed handles, and how long returned tables stay valid."""
import ctypes
import pytest

import qel
from conftest import SAMPLE

FAMILIES = [qel.Converter, qel.CoordinateService, qel.Solver, qel.Raim, qel.Filter, qel.Prognosis]


@pytest.mark.parametrize("family", FAMILIES, ids=lambda f: f.__name__)
def test_closing_twice_is_harmless_and_a_closed_handle_refuses_calls(family):
    h = family()
    assert not h.closed
    h.close()
    h.close()
    assert h.closed
    with pytest.raises(ValueError):
        h.handle


@pytest.mark.parametrize("family", FAMILIES, ids=lambda f: f.__name__)
def test_a_with_block_closes_its_handle(family):
    with family() as h:
        assert not h.closed
    assert h.closed


def _frames(n):
    frames = []
    for f in qel.Recording(SAMPLE).raw_frames():
        frames.append(f.data)
        if len(frames) == n:
            return frames
    return frames


def test_a_list_lives_in_its_handle_until_the_next_call():
    first, second = _frames(2)
    with qel.Converter() as conv:
        a = conv.unpack(first)
        tag_a = qel.frame_tag(a)
        address = ctypes.addressof(a)
        b = conv.unpack(second)
        # The same table in the handle, now holding the second frame.
        assert ctypes.addressof(b) == address
        assert qel.frame_tag(a) == qel.frame_tag(b) == tag_a + 1


def test_the_callers_frame_is_not_written():
    (frame,) = _frames(1)
    data = bytearray(frame)
    with qel.Converter() as conv:
        conv.unpack(data)
    assert bytes(data) == frame


def test_a_frame_shorter_than_its_length_field_is_refused_before_the_library_sees_it():
    (frame,) = _frames(1)
    with qel.Converter() as conv:
        with pytest.raises(ValueError):
            conv.unpack(frame[:-1])
        with pytest.raises(ValueError):
            conv.unpack(frame[:2])


def test_calendar_conversions():
    assert qel.tag_to_date(0) is None
    # 2000-01-01 00:00:00 plus one day, one hour, one minute and one second.
    assert qel.tag_to_date(86400 + 3661) == (2000, 1, 2, 1, 1, 1)
    assert qel.glonass_almanac_date(7, 1) == (2020, 1, 1)
