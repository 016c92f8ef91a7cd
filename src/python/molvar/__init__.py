# SPDX-License-Identifier: GPL-3.0-or-later
"""Molvar's engine for scripts: logs of CAN frames of every format Molvar
reads (candump, ASC, BLF, MF4, pcap, pcapng, TRC, CSV) into numpy columns and
back, and CAN databases (DBC, KCD, SYM) decoding them into tables.

    >>> import molvar
    >>> frames = molvar.read("drive.blf")
    >>> frames["id"][:3], frames["data"][0, :8]
    >>> db = molvar.Database("car.dbc")
    >>> tables = db.decode(frames)        # a pandas DataFrame per message
    >>> wide = db.decode(frames, wide=True)

Columns of frames: time (float seconds since the epoch), time_ns, channel
(the bus, from 1), id, extended, remote, fd, brs, esi, error (booleans),
direction (0 received, 1 sent), length (bytes) and data (rows of 64 bytes).
"""
import datetime as _datetime
import os as _os

from . import _molvar

__all__ = ["Frames", "Database", "read", "write", "transfers", "formats"]


class Frames(dict):
    """Frames as numpy columns by name, with what could not be read."""

    def __init__(self, columns, skipped=None):
        super().__init__(columns)
        #: what the reader skipped: count, reasons (by reason), first (places), error
        self.skipped = skipped or {"count": 0, "reasons": {}, "first": [], "error": ""}

    def __len__(self):
        return len(self["id"]) if "id" in self else 0

    def to_pandas(self):
        """A pandas DataFrame, data as a column of bytes objects."""
        import pandas
        columns = {k: v for k, v in self.items() if k != "data"}
        columns["data"] = [bytes(row[:n]) for row, n in zip(self["data"], self["length"])]
        return pandas.DataFrame(columns)


def _paths(path):
    if isinstance(path, (list, tuple)):
        return [_os.fspath(p) for p in path]
    return [_os.fspath(path)]


def _seconds(when):
    if when is None:
        return None
    if isinstance(when, _datetime.datetime):
        return when.timestamp()
    return float(when)


def _ids(ids):
    if ids is None or isinstance(ids, str):
        return ids
    return ", ".join(format(int(i), "X") for i in ids)


def read(path, *, format=None, channels=None, ids=None, start=None, end=None, chunk=None):
    """Reads a log (or a list of logs, or a folder of them, as one log in
    time order) into Frames.

    format: the format's key ("blf", "candump", ...; see formats()), else
    told by the content. channels: buses to keep. ids: identifiers to keep,
    a list of numbers or a filter text ("100-1FF, !1F0"). start, end: times
    (seconds since the epoch, or datetime) from which and before which
    frames are kept. chunk: a number of frames: an iterator of Frames of
    that many at most, for files larger than memory.

    Raises OSError for a file that cannot be read, ValueError for a wrong
    argument. Lines or objects that are not frames are skipped and said in
    the result's skipped.
    """
    reader = _molvar.Reader(_paths(path), format, None if channels is None else [int(c) for c in channels],
                            _ids(ids), _seconds(start), _seconds(end))
    if chunk is None:
        return Frames(reader.read(0), reader.skipped())
    if int(chunk) < 1:
        raise ValueError("chunk: a number of frames above 0")

    def chunks():
        while True:
            columns = reader.read(int(chunk))
            if len(columns["id"]) == 0:
                return
            yield Frames(columns, reader.skipped())
    return chunks()


def write(path, frames, *, format=None):
    """Writes frames (Frames, or a dict of columns: id and data at least)
    to a log file, its format told by its name unless format names it.
    Returns how many were written and what the format could not hold, by
    reason (never changed to fit)."""
    return _molvar.write(_os.fspath(path), dict(frames), format)


def transfers(frames, *, protocol="isotp", ids=None, extended_addressing=False):
    """What a transport protocol carried in the frames (Frames, a dict of
    columns, or a log's path), as a pandas DataFrame, a row per transfer in
    the order they ended: protocol="isotp" for ISO-TP messages (the usual
    diagnostic identifiers, or those ids names, as "7E0-7EF"), their UDS or
    OBD-II meaning in words; protocol="j1939" for J1939's groups, in one
    frame or by BAM, CMDT or the extended protocol, with what they say.
    Columns: start and end (seconds since the epoch), channel, kind, id (or
    pgn, source, destination, priority), transmitted, length (announced),
    received (bytes that came), payload (bytes), broken, problem (why
    broken), meaning."""
    import pandas
    if isinstance(frames, (str, bytes, _os.PathLike)):
        frames = read(frames)
    columns = dict(frames)
    if "time" not in columns and "time_ns" not in columns:
        raise ValueError('frames: no column "time" or "time_ns"')
    return pandas.DataFrame(_molvar.transfers(columns, protocol, extended_addressing, ids))


def formats():
    """Every log format's key, and whether it is written too."""
    return dict(_molvar.formats())


class Database:
    """A CAN database (DBC, KCD or SYM, told by its content). problems lists
    the statements that could not be read; the rest is used."""

    def __init__(self, path):
        self._db = _molvar.Database(_os.fspath(path))

    @property
    def messages(self):
        return self._db.messages

    @property
    def problems(self):
        return self._db.problems

    def decode(self, frames, *, wide=False, names=False):
        """The frames' signals: per message name a pandas DataFrame indexed by
        time (seconds since the epoch) with a column per signal (NaN where a
        frame does not carry it: another page of its multiplexer). wide=True:
        one DataFrame, a row per frame of any message, a column per signal
        (Message.Signal), each value held until its message comes again.
        names=True: value names in place of the numbers they name."""
        import pandas
        columns = dict(frames)
        if "time" not in columns:
            if "time_ns" not in columns:
                raise ValueError('frames: no column "time" or "time_ns"')
            columns["time"] = columns["time_ns"] / 1e9
        tables = {}
        for message, (time, signals) in self._db.decode(columns, names).items():
            table = pandas.DataFrame(signals, index=pandas.Index(time, name="time"))
            tables[message] = table
        if not wide:
            return tables
        parts = [t.add_prefix(m + ".") for m, t in tables.items()]
        if not parts:
            return pandas.DataFrame()
        return pandas.concat(parts).sort_index(kind="stable").ffill()
