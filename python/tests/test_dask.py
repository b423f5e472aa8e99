"""qel.dask.solve_many on a LocalCluster of four worker processes: the same results as the
serial run, bit for bit, and still all of them when a worker is killed in the middle."""
import os
import shutil
import signal
import subprocess
import time

import pytest

distributed = pytest.importorskip("distributed")

from conftest import CLI, DATA, SAMPLE  # noqa: E402
from qel.dask import solve_many, solve_file  # noqa: E402

SMARTLOC = "rinex/smartloc_berlin_2016158/"


def _same(a, b):
    assert a.keys() == b.keys()
    for k in a:
        assert a[k].tobytes() == b[k].tobytes(), k


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    d = tmp_path_factory.mktemp("recordings")
    paths = []
    for i in range(6):
        p = d / ("sample%d.x0c" % i)
        shutil.copy(SAMPLE, p)
        paths.append(str(p))
    car = d / "car.x0c"
    subprocess.run([str(CLI), "compose", "-q", "--mask", "15", str(DATA / (SMARTLOC + "smartLoc_Berlin_Potsdamer_Platz_GR.obs")),
                    str(DATA / (SMARTLOC + "brdc1580.16n")), str(DATA / (SMARTLOC + "brdc1580.16g")), "-o", str(car)],
                   check=True)
    paths.append(str(car))
    return paths


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as c, distributed.Client(c) as client:
        yield client


def test_a_local_cluster_gives_the_serial_results(recordings, cluster):
    serial = solve_many(recordings)
    t = time.perf_counter()
    parallel = solve_many(recordings, client=cluster)
    seconds = time.perf_counter() - t
    assert len(parallel) == len(serial) == len(recordings)
    for a, b in zip(parallel, serial):
        _same(a, b)
    epochs = sum(len(r["gps_seconds"]) for r in parallel)
    print("LocalCluster, 4 workers: %d recordings, %d epochs in %.2f s, %.0f epochs/s"
          % (len(recordings), epochs, seconds, epochs / seconds))


def test_writing_next_to_the_recordings(recordings, cluster):
    out = solve_many(recordings[:2], client=cluster, write=True, sys="gps")
    assert out == [p + ".solutions.csv" for p in recordings[:2]]
    with open(out[0]) as f:
        assert f.readline().startswith("gps_seconds,leap_seconds,fix,")
        assert sum(1 for _ in f) == len(solve_file(recordings[0], sys="gps")["gps_seconds"])


def test_a_killed_worker_does_not_lose_a_result(recordings, cluster):
    serial = solve_many(recordings[:1])[0]
    paths = [recordings[i % 6] for i in range(24)]
    # 24 tasks over 4 workers; distinct keys, so every task runs.
    futures = [cluster.submit(solve_file, p, pure=False) for p in paths]
    distributed.wait(futures[:1])
    pids = cluster.run(os.getpid)
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    results = cluster.gather(futures)
    assert len(results) == 24
    for r in results:
        _same(r, serial)
