#!/usr/bin/env bash
# molvar-decode --infer as a user runs it: a log of undocumented traffic
# with the car's OBD-II answers in it, the findings, the fit to the vehicle
# speed, the skeleton DBC decoding the log (and read by Debian's canmatrix),
# and the mistakes said.
#   test_infer_binary.sh MOLVAR_DECODE
set -u
decode=$1
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 3A0 every 20 ms: a 4-bit counter in byte 0's high nibble, the speed in
# 0.01 km/h (Motorola, bytes 2-3), the XOR of bytes 0-6 in byte 7; the
# tester asks for the speed once a second and the car answers on 7E8.
/usr/bin/python3 - "$work/in.log" <<'PY'
import math, sys
with open(sys.argv[1], 'w') as out:
    for i in range(30000):
        t = i * 0.02
        speed = 50 + 45 * math.sin(t / 30)
        raw = int(speed / 0.01)
        d = [(i % 16) << 4, 0x20, raw >> 8, raw & 0xFF, 0, 0, 0x11, 0]
        for b in d[:7]:
            d[7] ^= b
        out.write(f'({1700000000 + t:.6f}) can0 3A0#{bytes(d).hex().upper()}\n')
        if i % 50 == 25:
            out.write(f'({1700000000 + t + 0.001:.6f}) can0 7DF#02010D0000000000\n')
            out.write(f'({1700000000 + t + 0.002:.6f}) can0 7E8#03410D{round(speed):02X}00000000\n')
PY
LC_ALL=de_DE.UTF-8 "$decode" --infer "$work/in.log" --reference obd:0D --dbc "$work/found.dbc" > "$work/out" 2> "$work/err"; rc=$?
check "--infer exits 0 (rc $rc) $(head -2 "$work/err")" '[ $rc -eq 0 ]'
check "3A0's period, counter and checksum: $(grep -A5 '^3A0' "$work/out" | tr '\n' '|')" \
  'grep -q "^3A0 on bus 1: 8 bytes, 30000 frames, every 20.0 ms$" "$work/out" &&
   grep -q "^  counter: bits 4-7 Intel, step 1, 16 values, 100.0 %$" "$work/out" &&
   grep -q "^  checksum: bits 56-63 Intel, XOR of the other bytes, 100.0 %$" "$work/out"'
check "the speed found by the fit: $(grep -A1 '^# fields' "$work/out" | tail -1)" \
  'grep -A1 "^# fields that follow VehicleSpeed (600 values)" "$work/out" | tail -1 |
   grep -q "^3A0 on bus 1: bits 23 down, 16 bits Motorola, factor 0.0\(099\|100\)[0-9]*, offset "'
"$decode" "$work/found.dbc" "$work/in.log" 2> /dev/null | grep VehicleSpeed | head -1500 | tail -1 > "$work/speed"
check "the skeleton decodes the speed: $(cat "$work/speed")" \
  'awk "{ exit !(\$1 == \"3A0\" && \$2 == \"ID_3A0\" && \$4 > 5 && \$4 < 100) }" "$work/speed"'
check "canmatrix reads the skeleton: its counter and checksum" \
  '/usr/bin/python3 -c "
import canmatrix.formats, sys
db = next(iter(canmatrix.formats.loadp(sys.argv[1]).values()))
f = db.frame_by_id(canmatrix.ArbitrationId(0x3A0))
names = {s.name for s in f.signals}
sys.exit(0 if {\"Counter\", \"Checksum\", \"VehicleSpeed\"} <= names and f.cycle_time == 20 else 1)
" "$work/found.dbc" 2> /dev/null'
"$decode" --reference obd:0D "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "--reference without --infer is a mistake (rc $rc)" '[ $rc -eq 2 ] && grep -q "goes with --infer" "$work/err"'
"$decode" --infer --reference 'Speed >' "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "a reference that is no value is named with its position (rc $rc): $(head -1 "$work/err")" \
  '[ $rc -eq 2 ] && grep -q "^molvar-decode: --reference: position " "$work/err"'
printf '0,1\n2,x\n' > "$work/typed.csv"
"$decode" --infer --reference "$work/typed.csv" "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "a typed reference's bad line is named (rc $rc): $(head -1 "$work/err")" \
  '[ $rc -eq 2 ] && grep -q "typed.csv:2: a time in seconds and a value expected" "$work/err"'
exit $fail
