#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""molvar-decode against a reference decoder (Debian's python3-canmatrix) on
databases we generate (DBC) and on our sample files (DBC, KCD, SYM): random
frames of every message are decoded by both, and every line must agree.
Each database is also written as a DBC by molvar-convert, and the reference
reading that DBC must decode the frames as molvar-decode did the original.

usage: reference_decode.py MOLVAR_DECODE MOLVAR_CONVERT WORK_DIR DATABASE...
"""
import os
import random
import subprocess
import sys

import canmatrix
import canmatrix.formats


def generated_dbc(rng):
    """A database of 40 messages of random signals that do not overlap, in
    both byte orders, signed and unsigned, with factors and offsets, one
    multiplexed message, and CAN FD messages of up to 64 bytes."""
    lines = ['VERSION ""', '', 'BS_:', '', 'BU_: A B', '']
    used = set()
    for m in range(40):
        while True:
            extended = rng.random() < 0.4
            ident = rng.randrange(0x20000000) if extended else rng.randrange(0x800)
            if (ident, extended) not in used:
                break
        used.add((ident, extended))
        raw = ident | 0x80000000 if extended else ident
        length = rng.choice([12, 16, 20, 24, 32, 48, 64]) if m % 4 == 3 else rng.randint(1, 8)
        lines.append(f'BO_ {raw} Msg{m}: {length} A')
        taken = [False] * (length * 8)
        mux = m == 0 and length >= 2
        if mux:
            lines.append(' SG_ Sel M : 0|2@1+ (1,0) [0|3] "" B')
            taken[0] = taken[1] = True
        for k in range(rng.randint(1, 6)):
            size = rng.choice([1, 2, 3, 4, 7, 8, 12, 16, 20, 24, 32])
            intel = rng.random() < 0.5
            for _ in range(50):
                start = rng.randrange(length * 8)
                bits = []
                p = start
                ok = True
                for _ in range(size):
                    if p < 0 or p >= length * 8 or taken[p]:
                        ok = False
                        break
                    bits.append(p)
                    if intel:
                        p += 1
                    else:
                        p = p + 15 if p % 8 == 0 else p - 1
                if ok:
                    break
            else:
                continue
            for b in bits:
                taken[b] = True
            sign = rng.choice('+-')
            factor = rng.choice(['1', '0.5', '0.1', '0.25', '2', '0.01', '3.5'])
            offset = rng.choice(['0', '-40', '100', '0.5', '-1000'])
            indicator = f' m{rng.randint(0, 3)}' if mux and rng.random() < 0.7 else ''
            order = '1' if intel else '0'
            lines.append(f' SG_ S{m}_{k}{indicator} : {start}|{size}@{order}{sign} ({factor},{offset}) [0|0] "u{k}" B')
        lines.append('')
    return '\n'.join(lines) + '\n'


def reference_lines(db, frames, mux_name):
    out = []
    for ident, extended, data in frames:
        frame = db.frame_by_id(canmatrix.ArbitrationId(ident, extended=extended))
        if frame is None:
            continue
        for name, value in frame.decode(bytes(data)).items():
            # The reference names a SYM file's multiplexer after its frame;
            # the file names it on its "Mux=" line.
            if mux_name and name == frame.name + '_MUX':
                name = mux_name
            text = f'{ident:08X}' if extended else f'{ident:03X}'
            line = f'{text} {frame.name} {name} {"%.10g" % float(value.phys_value)}'
            unit = value.signal.unit
            out.append(line + (f' {unit}' if unit else ''))
    return out


def main():
    decode, convert, work = sys.argv[1], sys.argv[2], sys.argv[3]
    rng = random.Random(20261213)
    generated = f'{work}/generated.dbc'
    with open(generated, 'w') as f:
        f.write(generated_dbc(rng))
    failures = 0
    for path in [generated] + sys.argv[4:]:
        dbs = canmatrix.formats.loadp(path)
        db = next(iter(dbs.values()))
        frames = []
        for frame in db.frames:
            for _ in range(30):
                data = [rng.randrange(256) for _ in range(frame.size)]
                frames.append((frame.arbitration_id.id, bool(frame.arbitration_id.extended), data))
        # Frames of more than 8 bytes as CAN FD frames.
        log = ''.join(f'(1.000000) can0 {(f"{i:08X}" if e else f"{i:03X}")}#{"#0" if len(d) > 8 else ""}'
                      f'{bytes(d).hex().upper()}\n' for i, e, d in frames)
        ours = subprocess.run([decode, path], input=log, capture_output=True, text=True)
        mine = sorted(ours.stdout.splitlines())
        mux_name = None
        if path.endswith('.sym'):
            with open(path, encoding='latin-1') as f:
                for line in f:
                    if line.startswith('Mux='):
                        mux_name = line[4:].split()[0]
        theirs = sorted(reference_lines(db, frames, mux_name))
        if ours.returncode != 0 or mine != theirs:
            failures += 1
            print(f'FAIL {path}: exit {ours.returncode}, {ours.stderr.strip()}')
            for a, b in zip(mine, theirs):
                if a != b:
                    print(f'  molvar-decode: {a}\n  reference:    {b}')
                    break
            print(f'  {len(mine)} lines against {len(theirs)}')
        else:
            print(f'{path}: {len(mine)} signal values agree')
        written = f'{work}/{os.path.basename(path)}.written.dbc'
        done = subprocess.run([convert, path, written], capture_output=True, text=True)
        again = next(iter(canmatrix.formats.loadp(written).values())) if done.returncode == 0 else None
        theirs = sorted(reference_lines(again, frames, None)) if again else []
        if mine != theirs:
            failures += 1
            print(f'FAIL {written}: exit {done.returncode}, {done.stderr.strip()}')
            for a, b in zip(mine, theirs):
                if a != b:
                    print(f'  molvar-decode of the original: {a}\n  reference of the DBC written:  {b}')
                    break
            print(f'  {len(mine)} lines against {len(theirs)}')
        else:
            print(f'{written}: the reference decodes it as molvar-decode did the original')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
