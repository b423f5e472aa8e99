"""qel.Recording.solve beside `qel solve -f csv` of the same recording: every row, cell for
cell, for the default chain and each further stage."""
import subprocess

import pytest

import qel
from conftest import CLI, DATA, SAMPLE


def _f(fmt, v):
    """As the tool formats a number: a negative value that prints as zero loses its sign."""
    t = fmt % v
    return t[1:] if t.startswith("-") and t[1:].strip("0.") == "" else t


def _csv_row(e):
    """The row `qel solve -f csv` writes for an epoch (with integrity monitoring's columns)."""
    u = e.utc
    time = "%04d-%02d-%02dT%02d:%02d:%02dZ" % u
    pdop = _f("%.1f", e.pdop) if e.pdop > 0 else ""
    raim = [e.raim, " ".join(e.excluded), e.refusal if e.refused else ""]
    if e.refused:
        cells = [time] + [""] * 17
        cells[9], cells[12], cells[13], cells[17] = pdop, str(e.used_gps), str(e.used_glonass), "0"
        return ",".join(cells + raim)
    v = e.velocity
    cells = [time, _f("%.9f", e.latitude), _f("%.9f", e.longitude), _f("%.4f", e.height),
             _f("%.4f", e.ecef[0]), _f("%.4f", e.ecef[1]), _f("%.4f", e.ecef[2]),
             _f("%.3f", e.clock_offset * 1e9), _f("%.3f", e.gps_offset * 1e9), pdop,
             _f("%.1f", e.hdop) if e.hdop > 0 else "", _f("%.1f", e.vdop) if e.vdop > 0 else "",
             str(e.used_gps), str(e.used_glonass)]
    cells += [_f("%.3f", x) for x in v] if v is not None else ["", "", ""]
    cells.append("1")
    return ",".join(cells + raim)


CASES = [
    ("default", [], {}),
    ("gps", ["--sys", "gps"], {"sys": "gps"}),
    ("glo", ["--sys", "glo"], {"sys": "glo"}),
    ("plain_raim", ["--plain", "--raim"], {"plausibility": False}),
    ("screening", ["--mask", "15", "--min-track", "10"], {"mask": 15, "min_track": 10}),
    ("smooth", ["--smooth"], {"smooth": True}),
    ("filter", ["--filter"], {"filter": "kalman"}),
    ("static", ["--static"], {"filter": "static"}),
    ("pdop", ["--max-pdop", "1.8"], {"max_pdop": 1.8}),
]


@pytest.mark.parametrize("name,args,options", CASES, ids=[c[0] for c in CASES])
def test_every_epoch_is_what_qel_solve_writes(name, args, options):
    out = subprocess.run([str(CLI), "solve", "-q", "-f", "csv"] + args + [str(SAMPLE)], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out[0].endswith(",fix,raim,raim_excluded,refusal")
    mine = [_csv_row(e) for e in qel.Recording(SAMPLE).solve(**options)]
    assert len(mine) == len(out) - 1
    for k, (a, b) in enumerate(zip(mine, out[1:])):
        assert a == b, "row %d differs" % (k + 1)


def test_the_plain_chain_has_no_integrity_verdicts():
    epochs = list(qel.Recording(SAMPLE).solve(raim=False, plausibility=False))
    assert len(epochs) == 891
    assert {e.raim for e in epochs} == {"unchecked"}


def test_tables_of_the_solutions():
    rec = qel.Recording(SAMPLE)
    cols = rec.to_arrays()
    assert len(cols["gps_seconds"]) == 891
    assert cols["fix"].count(1) == 891
    records = rec.to_records()
    assert records[0]["raim"] == "accepted"
    assert records[0]["latitude"] == cols["latitude"][0]
    numpy = pytest.importorskip("numpy")
    a = rec.to_numpy()
    assert a.shape == (891,)
    assert numpy.all(a["latitude"] == numpy.frombuffer(cols["latitude"], dtype="f8"))


def test_bad_options():
    with pytest.raises(ValueError):
        list(qel.Recording(SAMPLE).solve(sys="galileo"))
    with pytest.raises(ValueError):
        list(qel.Recording(SAMPLE).solve(filter="median"))


SMARTLOC = "rinex/smartloc_berlin_2016158/"


@pytest.fixture(scope="module")
def car(tmp_path_factory):
    """The smartLoc car's recording (a moving receiver in a city: exclusions and refusals)."""
    path = tmp_path_factory.mktemp("car") / "car.x0c"
    subprocess.run([str(CLI), "compose", "-q", "--mask", "15", str(DATA / (SMARTLOC + "smartLoc_Berlin_Potsdamer_Platz_GR.obs")),
                    str(DATA / (SMARTLOC + "brdc1580.16n")), str(DATA / (SMARTLOC + "brdc1580.16g")), "-o", str(path)],
                   check=True)
    return path


@pytest.mark.parametrize("args,options", [([], {}), (["--filter"], {"filter": "kalman"})], ids=["default", "filter"])
def test_a_moving_receiver_in_a_city_as_qel_solve_writes_it(car, args, options):
    out = subprocess.run([str(CLI), "solve", "-q", "-f", "csv"] + args + [str(car)], check=True,
                         capture_output=True, text=True).stdout.splitlines()[1:]
    mine = [_csv_row(e) for e in qel.Recording(car).solve(**options)]
    assert mine == out
    # The chain's verdicts all occur on this drive.
    kinds = {r.split(",")[18] for r in out} | {r.split(",")[20] for r in out}
    assert {"accepted", "excluded", "speed"} <= kinds, kinds
