#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How fast molvar-decode writes its text lines.

A candump log of random frames of two messages (four signals each: scaled,
offset and fractional values) is decoded to standard output (thrown away),
three times; the best time is told, with lines and frames per second.

usage: decode_text_bench.py MOLVAR_DECODE WORK_DIR [FRAMES]
"""
import os
import random
import subprocess
import sys
import time

DBC = '''VERSION ""
BU_: ECU
BO_ 200 EngineData: 8 ECU
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383] "rpm" ECU
 SG_ Throttle : 16|8@1+ (0.4,0) [0|100] "%" ECU
 SG_ CoolantTemp : 24|8@1+ (1,-40) [-40|215] "degC" ECU
 SG_ Load : 32|8@1+ (0.5,0) [0|127] "%" ECU
BO_ 300 Wheels: 8 ECU
 SG_ FL : 0|16@1+ (0.01,0) [0|655] "km/h" ECU
 SG_ FR : 16|16@1+ (0.01,0) [0|655] "km/h" ECU
 SG_ RL : 32|16@1+ (0.01,0) [0|655] "km/h" ECU
 SG_ RR : 48|16@1+ (0.01,0) [0|655] "km/h" ECU
'''


def main():
    decode, work = sys.argv[1], sys.argv[2]
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    os.makedirs(work, exist_ok=True)
    dbc, log = os.path.join(work, "cars.dbc"), os.path.join(work, "cars.log")
    with open(dbc, "w") as f:
        f.write(DBC)
    rng = random.Random(1)
    with open(log, "w") as f:
        t = 1700000000.0
        for i in range(frames):
            t += 0.0005
            data = "".join("%02X" % rng.randrange(256) for _ in range(8))
            f.write("(%.6f) can0 %03X#%s\n" % (t, 0xC8 if i % 2 == 0 else 0x12C, data))
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([decode, "--database", dbc, log], stdout=subprocess.DEVNULL, check=True)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    lines = 4 * frames
    print(f"| molvar-decode, text lines of {frames} frames ({lines} lines) | {best:.2f} s "
          f"({lines / best / 1e6:.1f} million lines/s) |")


if __name__ == "__main__":
    main()
