"""Solving many recordings as Dask tasks, on one machine or a cluster.

    from distributed import Client
    from qel.dask import solve_many
    results = solve_many(paths, client=Client("tcp://scheduler:8786"), sys="both")

Each recording is one task: a worker opens it by its path (so the paths must be readable on
the workers, e.g. on a shared file system), solves it with qel.Recording(path).to_arrays(),
and returns that table of arrays (a dict of array.array columns, no pandas), or with
write=True writes PATH.solutions.csv next to the recording and returns its path. The library
must be loadable on every worker: an installed libqel.so.0, or QEL_LIBRARY in the workers'
environment. Tasks are pure functions of (path, options): when a worker dies, the scheduler
runs its tasks again elsewhere and the result is the same. Without a client the recordings
are solved one after another in this process, with the same results.
"""
import os

from .recording import COLUMNS, Recording


def solve_file(path, write=False, **options):
    """One recording's solutions (Recording.to_arrays), or with write=True the path of the CSV
    file written next to it."""
    cols = Recording(path).to_arrays(**options)
    if not write:
        return cols
    out = os.fspath(path) + ".solutions.csv"
    names = [n for n, _ in COLUMNS]
    tmp = out + ".part"
    with open(tmp, "w") as f:
        f.write(",".join(names) + "\n")
        for i in range(len(cols["gps_seconds"])):
            f.write(",".join(repr(cols[n][i]) for n in names) + "\n")
    os.replace(tmp, out)  # a task run twice (a lost worker) leaves one whole file
    return out


def solve_many(paths, client=None, write=False, **options):
    """Solves every recording of paths; returns the results in the order of paths.

    client: a distributed.Client (LocalCluster or a real scheduler's), or None for a serial run
    here. options: those of Recording.solve (sys, raim, plausibility, max_pdop, ...)."""
    paths = [os.fspath(p) for p in paths]
    if client is None:
        return [solve_file(p, write=write, **options) for p in paths]
    futures = client.map(solve_file, paths, write=write, pure=True, **options)
    return client.gather(futures)
