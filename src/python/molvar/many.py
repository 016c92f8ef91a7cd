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
are written here, each message's rows in the order of their logs and
times, the same tables as one process writes without a client.
"""
import os

from . import Database, _molvar, read

__all__ = ["decode_logs"]


def _decode(path, database, names):
    """One log's tables: per message a DataFrame, with the log's name."""
    tables = Database(database).decode(read(path), names=names)
    name = os.path.basename(path)
    for table in tables.values():
        table.insert(0, "log", name)
    return tables


def decode_logs(logs, database, out, *, client=None, form="csv", names=False):
    """Decodes every log in logs (files, or folders of them) by the database
    (a path the workers can read) and writes a table per message under out:
    MESSAGE.csv each (form="csv"), or one tables.h5 with a key per message
    (form="hdf5", PyTables). With a Dask client, the logs are decoded on its
    workers; without, here, one after the other. Returns the files written."""
    if form not in ("csv", "hdf5"):
        raise ValueError('form: "csv" or "hdf5", not %r' % (form,))
    import pandas
    paths = _molvar.log_files([os.fspath(p) for p in (logs if isinstance(logs, (list, tuple)) else [logs])])
    database = os.fspath(database)
    if client is None:
        results = [_decode(p, database, names) for p in paths]
    else:
        results = client.gather(client.map(_decode, paths, database=database, names=names, pure=False))
    by_message = {}
    for tables in results:
        for message, table in tables.items():
            by_message.setdefault(message, []).append(table)
    os.makedirs(out, exist_ok=True)
    written = []
    store = os.path.join(out, "tables.h5")
    if form == "hdf5" and os.path.exists(store):
        os.remove(store)
    for message in sorted(by_message):
        table = pandas.concat(by_message[message]).sort_index(kind="stable")
        if form == "csv":
            path = os.path.join(out, message + ".csv")
            table.to_csv(path)
            written.append(path)
        else:
            table.to_hdf(store, key=message, format="table")
    if form == "hdf5" and by_message:
        written.append(store)
    return written
