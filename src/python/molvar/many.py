# SPDX-License-Identifier: GPL-3.0-or-later
"""Many logs decoded at once: a fleet's folder of logs (any formats Molvar
reads) decoded by a database into a table per message, written to disk, on
the cores of this machine or on the machines of a Dask cluster.

    from dask.distributed import Client, LocalCluster
    import molvar.many

    with Client(LocalCluster(n_workers=4)) as client:
        molvar.many.decode_logs(["fleet/"], "car.dbc", "tables/", client=client)

Each log is decoded on a worker, where the module and the files must be
(a shared folder on a cluster of many machines); the tables come back and
are written here, each message's rows in the order of the logs' names and,
within a log, of time: the same tables as one process writes without a
client.
"""
import os

from . import Database, _molvar, read

__all__ = ["decode_logs"]


def _decode(path, database, names, form):
    """One log's tables: per message a DataFrame with the log's name, or
    for CSV its rows as text (written on the worker, where the time goes)
    and its header."""
    tables = Database(database).decode(read(path), names=names)
    name = os.path.basename(path)
    out = {}
    for message, table in tables.items():
        table.insert(0, "log", name)
        if form == "csv":
            text = table.to_csv()
            header, _, rows = text.partition("\n")
            out[message] = (header + "\n", rows)
        else:
            out[message] = table
    return out


def decode_logs(logs, database, out, *, client=None, form="csv", names=False):
    """Decodes every log in logs (files, or folders of them) by the database
    (a path the workers can read) and writes a table per message under out:
    MESSAGE.csv each (form="csv"), or one tables.h5 with a key per message
    (form="hdf5", PyTables); each table's rows in the order of the logs'
    names and, within a log, of time. With a Dask client, the logs are
    decoded (and written as CSV text) on its workers; without, here, one
    after the other. Returns the files written."""
    if form not in ("csv", "hdf5"):
        raise ValueError('form: "csv" or "hdf5", not %r' % (form,))
    import pandas
    paths = _molvar.log_files([os.fspath(p) for p in (logs if isinstance(logs, (list, tuple)) else [logs])])
    database = os.fspath(database)
    if client is None:
        results = [_decode(p, database, names, form) for p in paths]
    else:
        results = client.gather(client.map(_decode, paths, database=database, names=names, form=form, pure=False))
    messages = sorted({m for r in results for m in r})
    os.makedirs(out, exist_ok=True)
    written = []
    if form == "csv":
        for message in messages:
            path = os.path.join(out, message + ".csv")
            with open(path, "w", newline="") as f:
                parts = [r[message] for r in results if message in r]
                f.write(parts[0][0])
                for _, rows in parts:
                    f.write(rows)
            written.append(path)
        return written
    store = os.path.join(out, "tables.h5")
    if os.path.exists(store):
        os.remove(store)
    for message in messages:
        pandas.concat([r[message] for r in results if message in r]).to_hdf(store, key=message, format="table")
    if messages:
        written.append(store)
    return written
