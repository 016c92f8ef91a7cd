#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Log files between Molvar and the other tools, both ways: python-can writes
# ASC, BLF, TRC, its CSV and candump's lines, molvar-convert reads them; Molvar
# writes them, python-can reads them; can-utils' log2asc and asc2log convert
# between candump's lines and ASC. Every frame must come out with the same
# identifier, kind, remote flag, length, data and time (to the microsecond,
# counted from the first frame where a format's start time holds only
# milliseconds). Prints "ok"/"FAIL" lines; exits 1 on any failure.
#   peer_logs.py MOLVAR_CONVERT WORK_DIR
import os
import random
import subprocess
import sys
import time

import logging

import can

convert, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
os.environ["TZ"] = "UTC"
time.tzset()
failed = False
logging.getLogger("can").setLevel(logging.ERROR)


def check(name, ok, detail=""):
    global failed
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    failed |= not ok


def frames():
    """Every kind of classic frame, both ways, at stamps a microsecond to a
    second apart."""
    rng = random.Random(7)
    t = 1700000000.123456
    out = []
    for i in range(3000):
        extended = i % 3 == 0
        remote = i % 11 == 0
        dlc = i % 9
        out.append(can.Message(
            timestamp=round(t, 6), arbitration_id=rng.randrange(1 << 29 if extended else 1 << 11),
            is_extended_id=extended, is_remote_frame=remote, dlc=dlc,
            data=None if remote else bytes(rng.randrange(256) for _ in range(dlc)),
            is_rx=i % 4 != 1, channel=i % 2))
        t += rng.choice([0.000001, 0.000137, 0.01, 1.5])
    return out


def key(m, relative_to):
    data = b"" if m.is_remote_frame else bytes(m.data[:m.dlc])
    return (m.arbitration_id, m.is_extended_id, m.is_remote_frame, m.dlc, data,
            round((m.timestamp - relative_to) * 1e6))


def compare(name, expected, got, relative, key_of=None):
    key_of = key_of or key
    e0 = expected[0].timestamp if relative and expected else 0
    g0 = got[0].timestamp if relative and got else 0
    want = [key_of(m, e0) for m in expected]
    have = [key_of(m, g0) for m in got]
    bad = [i for i, (a, b) in enumerate(zip(want, have)) if a != b]
    detail = f"{len(have)} of {len(want)} frames"
    if bad:
        detail += f"; first difference at {bad[0]}: expected {want[bad[0]]}, got {have[bad[0]]}"
    check(name, len(want) == len(have) and not bad, detail)


def molvar(args):
    r = subprocess.run([convert] + args, capture_output=True, text=True)
    if r.returncode != 0:
        check("molvar-convert " + " ".join(args), False, r.stderr + r.stdout)
    return r


def read_candump(path):
    return list(can.CanutilsLogReader(path))


original = frames()
classic = original
no_remote = [m for m in original if not m.is_remote_frame]

# python-can writes, Molvar reads.
writers = {"asc": can.ASCWriter, "blf": can.BLFWriter, "trc": can.TRCWriter,
           "csv": can.CSVWriter, "log": can.CanutilsLogWriter}
for ext, writer_class in writers.items():
    path = os.path.join(work, "python-can." + ext)
    w = writer_class(path)
    for m in original:
        w.on_message_received(m)
    w.stop()
    out = os.path.join(work, "from-python-can-" + ext + ".log")
    molvar([path, out])
    got = read_candump(out)
    # python-can's TRC writer leaves out remote requests, its candump
    # writer their length.
    expected = no_remote if ext == "trc" else classic
    if ext == "log":
        expected = [can.Message(timestamp=m.timestamp, arbitration_id=m.arbitration_id,
                                is_extended_id=m.is_extended_id, is_remote_frame=True, dlc=0)
                    if m.is_remote_frame else m for m in classic]
    # ASC, BLF and TRC hold a start time in milliseconds or worse: times
    # count from the first frame.
    compare(f"python-can's {ext} read by molvar-convert", expected, got, ext in ("asc", "blf", "trc"))

# Molvar writes, python-can reads: from candump lines written here (python-can
# leaves out a remote request's length).
source = os.path.join(work, "source.log")
with open(source, "w") as f:
    for m in original:
        ident = f"{m.arbitration_id:08X}" if m.is_extended_id else f"{m.arbitration_id:03X}"
        payload = f"R{m.dlc}" if m.is_remote_frame else m.data.hex().upper()
        f.write(f"({m.timestamp:.6f}) can{m.channel} {ident}#{payload} {'R' if m.is_rx else 'T'}\n")
readers = {"asc": can.ASCReader, "blf": can.BLFReader, "trc": can.TRCReader, "log": can.CanutilsLogReader}
for ext, reader_class in readers.items():
    path = os.path.join(work, "molvar." + ext)
    molvar([source, path])
    got = list(reader_class(path))
    # python-can's TRC reader passes over remote requests ("RR").
    expected = no_remote if ext == "trc" else classic
    # BLF and candump's lines keep the wall-clock time exactly; python-can
    # reads ASC and TRC stamps as they stand, from the start.
    compare(f"Molvar's {ext} read by python-can", expected, got, ext in ("asc", "trc"))
path = os.path.join(work, "molvar-python-can.csv")
molvar(["--to", "csv-python-can", source, path])
compare("Molvar's python-can CSV read by python-can", classic, list(can.CSVReader(path)), False)

# can-utils: log2asc's ASC read by Molvar, Molvar's ASC by asc2log.
asc = os.path.join(work, "log2asc.asc")
subprocess.run(["log2asc", "-I", source, "-O", asc, "can0", "can1"], check=True)
back = os.path.join(work, "from-log2asc.log")
molvar([asc, back])
compare("log2asc's ASC read by molvar-convert", classic, read_candump(back), True)
candump = os.path.join(work, "asc2log.log")
subprocess.run(["asc2log", "-I", os.path.join(work, "molvar.asc"), "-O", candump], check=True,
               capture_output=True)
compare("Molvar's ASC read by asc2log", classic, read_candump(candump), True)

# CAN FD frames on several buses, with their flags and every length, classic
# ones and error frames among them, both ways through the formats that hold
# them. python-can writes an error frame differently in each format (a bus
# error's class in candump's lines, none in ASC, on its writer's channel
# there), and reads none in candump's with its bus: an error frame is
# compared by its time.
def fd_frames():
    rng = random.Random(11)
    t = 1700000000.5
    out = []
    lengths = [0, 1, 5, 8, 12, 16, 20, 24, 32, 48, 64]
    for i in range(600):
        if i % 50 == 49:
            out.append(can.Message(timestamp=round(t, 6), is_error_frame=True, channel=0, dlc=0))
            t += 0.0003
            continue
        fd = i % 5 != 0
        extended = i % 3 == 0
        n = lengths[i % len(lengths)] if fd else i % 9
        out.append(can.Message(
            timestamp=round(t, 6), arbitration_id=rng.randrange(1 << 29 if extended else 1 << 11),
            is_extended_id=extended, is_fd=fd, bitrate_switch=fd and i % 2 == 0,
            error_state_indicator=fd and i % 7 == 0, dlc=n,
            data=bytes(rng.randrange(256) for _ in range(n)), is_rx=i % 4 != 1, channel=i % 4))
        t += rng.choice([0.000001, 0.000211, 0.02])
    return out


def channel_number(c):
    return int(c[3:]) if isinstance(c, str) else c


def fd_key(m, relative_to):
    if m.is_error_frame:
        return ("error", round((m.timestamp - relative_to) * 1e6))
    return (m.arbitration_id, m.is_extended_id, m.is_fd, m.is_fd and m.bitrate_switch,
            m.is_fd and m.error_state_indicator, bytes(m.data), channel_number(m.channel),
            round((m.timestamp - relative_to) * 1e6))


fd = fd_frames()
fd_source = os.path.join(work, "fd-source.log")
w = can.CanutilsLogWriter(fd_source)
for m in fd:
    w.on_message_received(m)
w.stop()
fd_formats = {"asc": (can.ASCWriter, can.ASCReader, True), "blf": (can.BLFWriter, can.BLFReader, True)}
for ext, (writer_class, reader_class, relative) in fd_formats.items():
    path = os.path.join(work, "python-can-fd." + ext)
    w = writer_class(path)
    for m in fd:
        w.on_message_received(m)
    w.stop()
    out = os.path.join(work, "from-python-can-fd-" + ext + ".log")
    molvar([path, out])
    compare(f"python-can's {ext} with FD frames read by molvar-convert", fd, read_candump(out), relative, fd_key)
    path = os.path.join(work, "molvar-fd." + ext)
    molvar([fd_source, path])
    compare(f"Molvar's {ext} with FD frames read by python-can", fd, list(reader_class(path)), relative, fd_key)

# python-can's CSV has no FD flags: more than 8 bytes make an FD frame, its
# flags lost; up to 8, a classic frame.
path = os.path.join(work, "python-can-fd.csv")
w = can.CSVWriter(path)
for m in fd:
    w.on_message_received(m)
w.stop()
out = os.path.join(work, "from-python-can-fd-csv.log")
molvar([path, out])
as_csv_holds = [can.Message(timestamp=m.timestamp, arbitration_id=m.arbitration_id, is_extended_id=m.is_extended_id,
                            is_fd=len(m.data) > 8, data=m.data, dlc=len(m.data), channel=0) for m in fd]
got = [can.Message(timestamp=m.timestamp, arbitration_id=m.arbitration_id, is_extended_id=m.is_extended_id,
                   is_fd=m.is_fd, bitrate_switch=m.bitrate_switch, error_state_indicator=m.error_state_indicator,
                   data=m.data, dlc=len(m.data), channel=0) for m in read_candump(out)]
compare("python-can's csv with FD frames read by molvar-convert", as_csv_holds, got, False, fd_key)

sys.exit(1 if failed else 0)
