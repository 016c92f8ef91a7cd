#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module's speed against the peers: molvar.read into numpy
against python-can's readers making messages, Database.decode against
canmatrix's decoding, and the many-logs recipe on two Dask workers against
one process.

usage: PYTHONPATH=build-bench/python python_bench.py WORK_DIR [FRAMES]
(the peers are timed on a tenth of the frames, their rate compared)
"""
import os
import sys
import time

import can
import canmatrix.formats
import numpy

import molvar
import molvar.many

DBC = os.path.join(os.path.dirname(__file__), "../packaging/demo.dbc")


def timed(what):
    start = time.perf_counter()
    result = what()
    return result, time.perf_counter() - start


def frames(n):
    rng = numpy.random.default_rng(1)
    data = numpy.zeros((n, 64), numpy.uint8)
    data[:, :8] = rng.integers(0, 256, (n, 8))
    ids = numpy.array([0xC8, 0x1A0, 0x3E8, 0x2F0])[numpy.arange(n) % 4]
    return {"time_ns": 1_700_000_000_000_000_000 + numpy.arange(n, dtype=numpy.int64) * 100_000,
            "id": ids, "length": numpy.where(ids == 0x2F0, 4, 8), "data": data}


def main():
    work = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
    few = n // 10
    f = frames(n)
    print(f"| Figure | Measured | Goal |\n|---|---|---|")
    for key, ext, reader in [("blf", "blf", can.BLFReader), ("candump", "log", can.LogReader)]:
        path = f"{work}/bench.{ext}"
        molvar.write(path, f, format=key)
        ours, seconds = timed(lambda: molvar.read(path))
        assert len(ours) == n
        small = f"{work}/small.{ext}"
        molvar.write(small, {k: v[:few] for k, v in f.items()}, format=key)
        _, theirs = timed(lambda: sum(1 for _ in reader(small)))
        print(f"| molvar.read, {n / 1e6:.0f} million frames of {key.upper() if key == 'blf' else key} | "
              f"{seconds:.2f} s ({n / seconds / 1e6:.1f} million frames/s); python-can "
              f"{few / theirs / 1e6:.2f} million/s: {(n / seconds) / (few / theirs):.0f} times | at least 20 times |")
    db = molvar.Database(DBC)
    ours, seconds = timed(lambda: db.decode(f))
    values = sum(t.size for t in ours.values())
    reference = next(iter(canmatrix.formats.loadp(DBC).values()))
    byid = {fr.arbitration_id.id: fr for fr in reference.frames}
    count = few // 10

    def peer():
        got = 0
        for i in range(count):
            fr = byid[int(f["id"][i])]
            got += len(fr.decode(bytes(f["data"][i, :f["length"][i]])))
        return got
    theirs_values, theirs = timed(peer)
    print(f"| Database.decode, {n / 1e6:.0f} million frames, {values / 1e6:.0f} million values | {seconds:.2f} s "
          f"({values / seconds / 1e6:.1f} million values/s); canmatrix {theirs_values / theirs / 1e6:.3f} million/s: "
          f"{(values / seconds) / (theirs_values / theirs):.0f} times | at least 20 times, 2 million values/s |")
    # The recipe: 100 logs, one process against two workers.
    folder = f"{work}/fleet"
    os.makedirs(folder, exist_ok=True)
    per = 50_000
    part = {k: v[:per] for k, v in f.items()}
    for k in range(100):
        molvar.write(f"{folder}/car{k:03}.blf", part)
    _, alone = timed(lambda: molvar.many.decode_logs(folder, DBC, f"{work}/alone"))
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        _, shared = timed(lambda: molvar.many.decode_logs(folder, DBC, f"{work}/shared", client=client))
    print(f"| many logs: 100 BLF files of {per} frames decoded into tables | one process {alone:.1f} s, "
          f"two Dask workers {shared:.1f} s | two workers faster |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
