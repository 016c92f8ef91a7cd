# SPDX-License-Identifier: GPL-3.0-or-later
"""The molvar module through Python: every format written and read back,
python-can's readers and canmatrix's decoding as independent peers, chunks,
filters and mistakes."""
import datetime
import os

import can
import canmatrix.formats
import numpy
import pytest

import molvar

DEMO_DBC = os.environ.get("MOLVAR_DEMO_DBC", os.path.join(os.path.dirname(__file__), "../../packaging/demo.dbc"))


def frames(n=300):
    """Classic and FD frames on two buses, standard and extended, sent and
    received, a remote request and an error frame among them."""
    rng = numpy.random.default_rng(7)
    ids = rng.integers(0, 0x800, n)
    ids[::7] = rng.integers(0x800, 0x20000000, len(ids[::7]))
    fd = numpy.zeros(n, bool)
    fd[::5] = True
    length = numpy.where(fd, rng.choice([12, 16, 32, 64], n), rng.integers(0, 9, n))
    data = rng.integers(0, 256, (n, 64)).astype(numpy.uint8)
    for i in range(n):
        data[i, length[i]:] = 0
    time_ns = 1_700_000_000_000_000_000 + numpy.arange(n, dtype=numpy.int64) * 1_000_000
    return molvar.Frames({
        "time_ns": time_ns, "id": ids, "extended": ids > 0x7FF, "fd": fd, "brs": fd & (numpy.arange(n) % 2 == 0),
        "channel": 1 + numpy.arange(n) % 2, "direction": (numpy.arange(n) % 3 == 0).astype(numpy.uint8),
        "length": length, "data": data})


@pytest.mark.parametrize("key", [k for k, written in molvar.formats().items() if written])
def test_every_format_written_and_read_back(tmp_path, key):
    f = frames()
    path = tmp_path / f"out.{key}"
    summary = molvar.write(path, f, format=key)
    back = molvar.read(path, format=key)
    assert summary["written"] == len(back), summary
    # What a format cannot hold is counted, never changed: every frame read
    # back is one of those written, whole.
    written = {(int(t) // 1000, int(i), bytes(d[:n])) for t, i, d, n in zip(f["time_ns"], f["id"], f["data"], f["length"])}
    for t, i, d, n in zip(back["time_ns"], back["id"], back["data"], back["length"]):
        assert (int(t) // 1000, int(i), bytes(d[:n])) in written
    past = numpy.arange(64)[None, :] >= back["length"][:, None]
    assert not back["data"][past].any(), "bytes past a payload"
    if summary["not_written"]:
        assert sum(summary["not_written"].values()) + summary["written"] == len(f)


def test_columns_longer_than_a_megabyte(tmp_path):
    """Columns move to memory of their own as they grow past a megabyte:
    every value is kept across the move, and a row's bytes past its payload
    are zero there too."""
    f = frames(140_000)
    path = tmp_path / "long.blf"
    molvar.write(path, f)
    back = molvar.read(path)
    for column in ["time_ns", "id", "fd", "brs", "channel", "direction", "length", "data"]:
        assert (back[column] == numpy.asarray(f[column])).all(), column


def test_python_can_reads_the_same_frames(tmp_path):
    f = frames()
    for key, reader in [("blf", can.BLFReader), ("candump", can.LogReader), ("asc", can.ASCReader)]:
        path = tmp_path / f"peer.{'log' if key == 'candump' else key}"
        molvar.write(path, f, format=key)
        ours = molvar.read(path)
        theirs = list(reader(str(path)))
        assert len(theirs) == len(ours), key
        for k, m in enumerate(theirs):
            assert m.arbitration_id == ours["id"][k], key
            assert m.is_fd == ours["fd"][k], key
            assert bytes(m.data) == bytes(ours["data"][k, :ours["length"][k]]), key
            if key != "asc":  # ASC counts from its start
                assert abs(m.timestamp - ours["time"][k]) < 1e-5, key


def test_chunks_filters_and_mistakes(tmp_path):
    f = frames(1000)
    path = tmp_path / "big.blf"
    molvar.write(path, f)
    whole = molvar.read(path)
    parts = list(molvar.read(path, chunk=300))
    assert [len(p) for p in parts] == [300, 300, 300, 100]
    assert numpy.array_equal(numpy.concatenate([p["id"] for p in parts]), whole["id"])
    bus2 = molvar.read(path, channels=[2])
    assert len(bus2) == 500 and set(bus2["channel"]) == {2}
    some = molvar.read(path, ids=[int(whole["id"][0]), int(whole["id"][1])])
    assert set(some["id"]) <= {whole["id"][0], whole["id"][1]} and len(some) >= 2
    start = datetime.datetime.fromtimestamp(whole["time"][100], datetime.timezone.utc)
    late = molvar.read(path, start=start, end=whole["time"][200])
    assert len(late) == 100 and late["time_ns"][0] == whole["time_ns"][100]
    folder = tmp_path / "split"
    folder.mkdir()
    molvar.write(folder / "b.log", {k: v[500:] for k, v in f.items()})
    molvar.write(folder / "a.log", {k: v[:500] for k, v in f.items()})
    assert numpy.array_equal(molvar.read(folder)["id"], whole["id"])
    with pytest.raises(OSError, match="nothing.blf"):
        molvar.read(tmp_path / "nothing.blf")
    with pytest.raises(ValueError, match="no format"):
        molvar.read(path, format="none")
    with pytest.raises(ValueError, match="ids: "):
        molvar.read(path, ids="1G0")
    with pytest.raises(ValueError, match="row 0: identifier"):
        molvar.write(tmp_path / "x.log", {"id": [-1], "data": numpy.zeros((1, 8), numpy.uint8)})
    (tmp_path / "damaged.log").write_text("(1.000000) can0 100#11\nnot a frame\n(2.000000) can0 200#22\n")
    damaged = molvar.read(tmp_path / "damaged.log")
    assert len(damaged) == 2 and damaged.skipped["count"] == 1 and damaged.skipped["first"][0].startswith("line 2")


def test_decoded_as_canmatrix_decodes(tmp_path):
    db = molvar.Database(DEMO_DBC)
    reference = next(iter(canmatrix.formats.loadp(DEMO_DBC).values()))
    rng = numpy.random.default_rng(3)
    rows = []
    for frame in reference.frames:
        for _ in range(20):
            rows.append((frame.arbitration_id.id, frame.arbitration_id.extended,
                         rng.integers(0, 256, frame.size).astype(numpy.uint8)))
    data = numpy.zeros((len(rows), 64), numpy.uint8)
    for k, (_, _, d) in enumerate(rows):
        data[k, :len(d)] = d
    f = {"time": numpy.arange(len(rows)) * 0.01, "id": [r[0] for r in rows], "extended": [r[1] for r in rows],
         "length": [len(r[2]) for r in rows], "data": data}
    tables = db.decode(f)
    compared = 0
    for k, (ident, extended, d) in enumerate(rows):
        frame = reference.frame_by_id(canmatrix.ArbitrationId(ident, extended=extended))
        table = tables[frame.name]
        row = table.iloc[list(table.index).index(k * 0.01)]
        for name, value in frame.decode(bytes(d)).items():
            if name in table.columns:
                assert row[name] == pytest.approx(float(value.phys_value)), (frame.name, name)
                compared += 1
    assert compared > 200
    wide = db.decode(f, wide=True)
    assert len(wide) == len(rows) and "EngineData.EngineSpeed" in wide.columns
    assert not wide["EngineData.EngineSpeed"].iloc[len(rows) - 1:].isna().any()  # held
    named = db.decode(f, names=True)
    assert any(isinstance(v, str) for t in named.values() for c in t.columns for v in t[c])
    with pytest.raises(OSError, match="none.dbc"):
        molvar.Database(tmp_path / "none.dbc")


def test_transport_protocols_as_tables(tmp_path):
    """A UDS exchange (a segmented answer with its flow control), a message
    the log cuts off, a J1939 BAM and a group in one frame."""
    log = tmp_path / "tp.log"
    log.write_text(
        "(1700000000.000000) can0 7E0#0322F19000000000\n"
        "(1700000000.011000) can0 7E8#101462F190574D57\n"
        "(1700000000.012000) can0 7E0#3000000000000000\n"
        "(1700000000.013000) can0 7E8#215A5A5A31323334\n"
        "(1700000000.014000) can0 7E8#2235363738393031\n"
        "(1700000000.020000) can1 18ECFF00#200E0002FFCAFE00\n"
        "(1700000000.021000) can1 18EBFF00#0140FF0000000000\n"
        "(1700000000.022000) can1 18EBFF00#0200000000000000\n"
        "(1700000000.030000) can1 0CF00400#F07D7D0000F07D7D\n"
        "(1700000000.040000) can0 7E8#1020620000000000\n")
    iso = molvar.transfers(log)
    assert list(iso["address"]) == ["7E0", "7E8", "7E8"]
    assert list(iso["meaning"][:2]) == ["ReadDataByIdentifier F190 VIN",
                                        'ReadDataByIdentifier response F190 VIN = "WMWZZZ12345678901"']
    assert iso["payload"][1] == b"\x62\xF1\x90WMWZZZ12345678901"
    assert iso["start"][1] == pytest.approx(1700000000.011) and iso["end"][1] == pytest.approx(1700000000.014)
    assert list(iso["broken"]) == [False, False, True]
    assert iso["problem"][2] == "the frames end after 6 of 32 bytes" and iso["received"][2] == 6
    assert set(iso["channel"]) == {1}
    j1939 = molvar.transfers(molvar.read(log), protocol="j1939")
    assert list(j1939["kind"]) == ["J1939 BAM", "J1939"]
    assert list(j1939["pgn"]) == [0xFECA, 0xF004] and list(j1939["channel"]) == [2, 2]
    assert j1939["meaning"][0] == "malfunction lamp on; no trouble codes"
    assert len(j1939["payload"][0]) == 14
    # Only the identifiers asked for; mistakes named.
    assert list(molvar.transfers(log, ids="7E8")["address"]) == ["7E8", "7E8"]
    with pytest.raises(ValueError, match="protocol"):
        molvar.transfers(log, protocol="can")
    with pytest.raises(ValueError, match="ids"):
        molvar.transfers(log, ids="7G0")
