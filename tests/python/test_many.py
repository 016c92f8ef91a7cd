# SPDX-License-Identifier: GPL-3.0-or-later
"""The many-logs recipe: a folder of logs in several formats decoded on a
local Dask cluster of two worker processes gives the same tables as one
process, as CSV and as HDF5."""
import os

import numpy
import pandas
import pytest

import molvar
import molvar.many

DEMO_DBC = os.environ.get("MOLVAR_DEMO_DBC", os.path.join(os.path.dirname(__file__), "../../packaging/demo.dbc"))


def fleet(folder):
    rng = numpy.random.default_rng(11)
    for k, ext in enumerate(["blf", "log", "asc", "trc", "blf", "mf4"]):
        n = 400
        data = numpy.zeros((n, 64), numpy.uint8)
        data[:, :8] = rng.integers(0, 256, (n, 8))
        ids = numpy.where(numpy.arange(n) % 2 == 0, 0xC8, 0x3E8)
        molvar.write(folder / f"car{k}.{ext}", {
            "time_ns": 1_700_000_000_000_000_000 + k * 10**12 + numpy.arange(n, dtype=numpy.int64) * 10**7,
            "id": ids, "length": numpy.full(n, 8), "data": data})


@pytest.mark.parametrize("form", ["csv", "hdf5"])
def test_a_local_cluster_gives_the_tables_of_one_process(tmp_path, form):
    distributed = pytest.importorskip("distributed")
    logs = tmp_path / "fleet"
    logs.mkdir()
    fleet(logs)
    alone = molvar.many.decode_logs(logs, DEMO_DBC, tmp_path / "alone", form=form)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            client.wait_for_workers(2, timeout=120)
            shared = molvar.many.decode_logs(logs, DEMO_DBC, tmp_path / "shared", client=client, form=form)
    assert [os.path.basename(p) for p in alone] == [os.path.basename(p) for p in shared]
    if form == "csv":
        assert [os.path.basename(p) for p in alone] == ["EngineData.csv", "Temperatures.csv"]
        for a, b in zip(alone, shared):
            assert open(a).read() == open(b).read()
        engine = pandas.read_csv(alone[0], index_col="time")
        assert len(engine) == 6 * 200 and sorted(set(engine["log"])) == [f"car{k}.{e}" for k, e in
                                                                          enumerate(["blf", "log", "asc", "trc", "blf", "mf4"])]
        # Each log's rows in time order, the logs in the order of their names.
        assert list(dict.fromkeys(engine["log"])) == sorted(set(engine["log"]))
        assert all(engine[engine["log"] == name].index.is_monotonic_increasing for name in set(engine["log"]))
    else:
        for key in ["EngineData", "Temperatures"]:
            pandas.testing.assert_frame_equal(pandas.read_hdf(alone[0], key), pandas.read_hdf(shared[0], key))
    with pytest.raises(ValueError, match="form"):
        molvar.many.decode_logs(logs, DEMO_DBC, tmp_path / "x", form="xlsx")
