#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How much of a known layout molvar-decode --infer finds.

A database of random messages is made (signals of 1 to 16 bits in either
byte order, signed and not, with factors; in half the messages a 4-bit
counter, in half a CRC-8 of the end-to-end protection's first profile or the
XOR of the other bytes), traffic is generated from it (counters stepping,
checksums computed by their rules, each signal moving smoothly as a car's
quantities do, flags toggling now and then), and the findings are compared
with the layout: counters and checksums at the right bits with the right
rule, signals at the right bits in the right byte order.

usage: infer_accuracy.py MOLVAR_DECODE WORK_DIR [MESSAGES [SECONDS [SEED]]]
"""
import math
import random
import re
import subprocess
import sys


def crc8(data, poly=0x1D, start=0xFF, final=0xFF):
    r = start
    for b in data:
        r ^= b
        for _ in range(8):
            r = ((r << 1) ^ poly) & 0xFF if r & 0x80 else (r << 1) & 0xFF
    return r ^ final


def bits_of(start, size, intel):
    """The bit positions (byte * 8 + bit) from the least significant up."""
    if intel:
        return [start + i for i in range(size)]
    out, p = [], start
    for _ in range(size):  # from the most significant down, as a DBC gives it
        out.append(p)
        p = p + 15 if p % 8 == 0 else p - 1
    return list(reversed(out))


def put(data, positions, raw):
    for i, p in enumerate(positions):
        if (raw >> i) & 1:
            data[p // 8] |= 1 << (p % 8)
        else:
            data[p // 8] &= ~(1 << (p % 8))


def layout(rng, count):
    messages = []
    for m in range(count):
        taken = [False] * 64
        msg = {'id': 0x100 + m * 3, 'period': rng.choice([10, 20, 50, 100]), 'signals': [],
               'counter': None, 'checksum': None}
        if rng.random() < 0.5:
            msg['checksum'] = (rng.choice([0, 7]), rng.choice(['crc', 'xor']))
            for p in range(msg['checksum'][0] * 8, msg['checksum'][0] * 8 + 8):
                taken[p] = True
        if rng.random() < 0.5:
            byte = 1 if msg['checksum'] and msg['checksum'][0] == 0 else 0
            nibble = rng.choice([0, 4])
            msg['counter'] = byte * 8 + nibble
            for p in range(byte * 8 + nibble, byte * 8 + nibble + 4):
                taken[p] = True
        for _ in range(rng.randint(2, 5)):
            size = rng.choice([1, 1, 4, 6, 8, 8, 10, 12, 12, 16, 16])
            intel = rng.random() < 0.5
            for _ in range(60):
                start = rng.randrange(64)
                try:
                    pos = bits_of(start, size, intel)
                except Exception:
                    continue
                if all(0 <= p < 64 and not taken[p] for p in pos):
                    break
            else:
                continue
            for p in pos:
                taken[p] = True
            msg['signals'].append({'start': start, 'size': size, 'intel': intel, 'pos': pos,
                                   'signed': size >= 8 and rng.random() < 0.3,
                                   'period': rng.uniform(5, 60), 'phase': rng.uniform(0, 6.3),
                                   'share': rng.uniform(0.3, 0.9)})
        messages.append(msg)
    return messages


def traffic(rng, messages, seconds, path):
    lines = []
    for msg in messages:
        counter = 0
        for k in range(int(seconds * 1000 / msg['period'])):
            t = k * msg['period'] / 1000 + msg['id'] * 1e-6
            data = [0] * 8
            for s in msg['signals']:
                if s['size'] == 1:
                    raw = int(t / s['period']) % 2
                else:
                    full = 1 << s['size']
                    v = math.sin(2 * math.pi * t / s['period'] + s['phase']) * 0.5 * s['share']
                    v += 0.02 * math.sin(t * 1.7 + s['phase'])
                    raw = int(round(v * full)) if s['signed'] else int(round((v + 0.5) * (full - 1)))
                    raw %= full
                put(data, s['pos'], raw)
            if msg['counter'] is not None:
                put(data, list(range(msg['counter'], msg['counter'] + 4)), counter)
                counter = (counter + 1) % 16
            if msg['checksum']:
                at, rule = msg['checksum']
                rest = [b for i, b in enumerate(data) if i != at]
                data[at] = crc8([0x34, 0x12] + rest) if rule == 'crc' else (
                    rest[0] ^ rest[1] ^ rest[2] ^ rest[3] ^ rest[4] ^ rest[5] ^ rest[6])
            lines.append((t, f'({1700000000 + t:.6f}) can0 {msg["id"]:03X}#{bytes(data).hex().upper()}\n'))
    lines.sort()
    with open(path, 'w') as f:
        f.writelines(line for _, line in lines)
    return len(lines)


def main():
    decode, work = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 120
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 20261214)
    messages = layout(rng, count)
    frames = traffic(rng, messages, seconds, f'{work}/infer.log')
    out = subprocess.run([decode, '--infer', f'{work}/infer.log'], capture_output=True, text=True, check=True).stdout
    found, current = {}, None
    for line in out.splitlines():
        head = re.match(r'^([0-9A-F]{3}) on bus', line)
        if head:
            current = int(head.group(1), 16)
            found[current] = []
        elif current is not None and line.startswith('  '):
            found[current].append(line.strip())
    counters = checksums = signals = exact = 0
    want_counters = want_checksums = want_signals = 0
    for msg in messages:
        lines = found.get(msg['id'], [])
        if msg['counter'] is not None:
            want_counters += 1
            counters += any(line.startswith(f'counter: bits {msg["counter"]}-{msg["counter"] + 3} Intel, step 1, 16 ')
                            for line in lines)
        if msg['checksum']:
            want_checksums += 1
            at, rule = msg['checksum']
            name = 'CRC-8 1D' if rule == 'crc' else 'XOR of the other bytes'
            checksums += any(line.startswith(f'checksum: bits {at * 8}-{at * 8 + 7} Intel, {name}') for line in lines)
        for s in msg['signals']:
            if s['size'] < 4:
                continue
            want_signals += 1
            order = 'Intel' if s['intel'] or s['size'] <= 8 and s['start'] // 8 == (s['start'] - s['size'] + 1) // 8 else 'Motorola'
            if s['intel']:
                where = f'bits {s["start"]}-{s["start"] + s["size"] - 1} Intel' if order == 'Intel' else None
            elif order == 'Intel':
                lsb = s['pos'][0]
                where = f'bits {lsb}-{lsb + s["size"] - 1} Intel'
            else:
                where = f'bits {s["start"]} down, {s["size"]} bits Motorola'
            # Right bits and order: the same field; the least significant
            # bit and the order right is counted apart.
            hit = any(line.startswith('signal: ' + where + ',') or line.startswith('signal: ' + where + ' signed,')
                      for line in lines)
            exact += hit
            lsb = s['pos'][0]
            near = False
            for line in lines:
                m = re.match(r'signal: bits (\d+)(?:-(\d+) (Intel)| down, (\d+) bits (Motorola))', line)
                if not m:
                    continue
                if m.group(3):
                    f_lsb, f_order = int(m.group(1)), 'Intel'
                else:
                    f_lsb, f_order = bits_of(int(m.group(1)), int(m.group(4)), False)[0], 'Motorola'
                near = near or (f_lsb == lsb and f_order == order)
            signals += near or hit
    print(f'{frames} frames of {count} identifiers, {seconds:.0f} s')
    print(f'counters at the right bits: {counters} of {want_counters}')
    print(f'checksums at the right bits with the right rule: {checksums} of {want_checksums}')
    print(f'signals of 4 bits or more at the right bits and byte order: {exact} of {want_signals}'
          f' ({100 * exact / max(1, want_signals):.0f} %); from the right least significant bit in the right order:'
          f' {signals} ({100 * signals / max(1, want_signals):.0f} %)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
