#!/usr/bin/env bash
# molvar-decode as a user runs it: a log on standard input, the demo
# database, lines that are not frames counted, a damaged database refused
# with its line number.
#   test_decode_binary.sh MOLVAR_DECODE DEMO_DBC MOLVAR_CONVERT
set -u
decode=$1
dbc=$2
convert=$3
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\n' '(1700000000.000000) can0 0C8#401F3003000005AB' 'not a frame' \
  '(1700000000.000100) can0 3E8#00644B' '(1700000000.000200) can0 3E8#01413A' \
  '(1700000000.000300) vcan0 18FEF100#0000780000393000 R' '(1700000000.000400) can0 123#11' \
  '(1700000000.000500) can0 0C8##1401F' '' > "$work/in.log"
"$decode" "$dbc" < "$work/in.log" > "$work/out" 2> "$work/err"; rc=$?
cat > "$work/expected" <<'OUT'
0C8 EngineData EngineSpeed 2000 rpm
0C8 EngineData EngineTorque 8 Nm
0C8 EngineData RollingCounter 5
0C8 EngineData Checksum 171
3E8 Temperatures Page 0
3E8 Temperatures CoolantTemp 60 degC
3E8 Temperatures OilTemp 35 degC
3E8 Temperatures Page 1
3E8 Temperatures IntakeTemp 25 degC
3E8 Temperatures AmbientTemp 18 degC
18FEF100 VehicleMotion VehicleSpeed 120 km/h
18FEF100 VehicleMotion Odometer 1459.2 km
0C8 EngineData EngineSpeed 2000 rpm
OUT
check "the signals of every frame the database describes, an FD frame's too, exit 0 (rc $rc)" \
  '[ $rc -eq 0 ] && diff "$work/expected" "$work/out"'
check "the lines that are not frames are counted and said: $(cat "$work/err")" \
  'grep -qx "molvar-decode: standard input: 1 lines or objects skipped" "$work/err" &&
   grep -qx "molvar-decode: standard input:2: not a candump frame line" "$work/err"'

# Conditions over signals and fields: frames chosen by what they say, in
# molvar-decode and molvar-convert alike; a mistake named by its place.
"$decode" --where 'IntakeTemp < 30 || id == 18FEF100 && VehicleSpeed >= 120' "$dbc" "$work/in.log" > "$work/out" 2> /dev/null; rc=$?
check "--where: the frames that meet it (rc $rc): $(cut -d' ' -f3 "$work/out" | tr '\n' ' ')" \
  '[ $rc -eq 0 ] && [ "$(cut -d" " -f3 "$work/out" | tr "\n" " ")" = "Page IntakeTemp AmbientTemp VehicleSpeed Odometer " ]'
"$decode" --where 'EngineSpeed > ' "$dbc" "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "--where: a mistake, exit 2: $(head -1 "$work/err")" \
  '[ $rc -eq 2 ] && grep -qx "molvar-decode: --where: position 15: the condition ends where a value should follow" "$work/err"'
for i in $(seq 0 49); do
  printf '(%d.%06d) can0 2F0#0%d00000000000000\n' $((10 + i / 10)) $((i % 10 * 100000)) $((i >= 20 && i < 25 || i >= 40 ? 4 : 2))
done > "$work/gears.log"
"$convert" --database "$dbc" --where 'Gear == 4' "$work/gears.log" "$work/fourth.log" > "$work/summary"; rc=$?
check "molvar-convert --where (rc $rc): $(head -1 "$work/summary")" '[ $rc -eq 0 ] && [ "$(wc -l < "$work/fourth.log")" -eq 15 ]'
"$convert" -d "$dbc" --trigger 'Gear == 4' --before 0.25 --after 0.2 "$work/gears.log" "$work/t.blf" > "$work/summary"; rc=$?
check "molvar-convert --trigger: each occurrence in a file of its own (rc $rc): $(tail -1 "$work/summary")" \
  '[ $rc -eq 0 ] && grep -q "^2 occurrences: .*/t.blf, .*/t-2.blf$" "$work/summary" &&
   [ "$("$convert" --to candump "$work/t.blf" - 2> /dev/null | wc -l)" -eq 5 ] &&
   [ "$("$convert" --to candump "$work/t-2.blf" - 2> /dev/null | wc -l)" -eq 5 ]'
# Two logs compared: the gears' log against itself with one message's
# period doubled and an identifier of its own.
awk 'NR % 2 == 1' "$work/gears.log" > "$work/slow.log"
echo '(20.000000) can0 7E8#0641' >> "$work/slow.log"
"$decode" --compare -d "$dbc" "$work/gears.log" "$work/slow.log" > "$work/out" 2> "$work/err"; rc=$?
check "--compare: what differs, line by line (rc $rc): $(tr '\n' '|' < "$work/out")" \
  '[ $rc -eq 0 ] && grep -qx "1 2F0 Transmission 50 25 100.000 200.000 period 100.0 -> 200.0 ms" "$work/out" &&
   grep -qx "1 7E8 DiagResponse 0 1 - - only in B" "$work/out"'
"$convert" --trigger 'Gear == 4' "$work/gears.log" "$work/x.log" > /dev/null 2> "$work/err"; rc=$?
check "a signal without a database: exit 2 (rc $rc)" '[ $rc -eq 2 ] && grep -q "no database is loaded" "$work/err"'

# The same log as a file argument, in other formats, told by content.
for ext in blf asc trc; do
  "$convert" "$work/in.log" "$work/in.$ext" > /dev/null
  cp "$work/in.$ext" "$work/noname"
  "$decode" "$dbc" "$work/noname" > "$work/out" 2> /dev/null; rc=$?
  check "a $ext file as an argument decodes the same (rc $rc)" '[ $rc -eq 0 ] && diff -q "$work/expected" "$work/out"'
done
"$decode" "$dbc" - < "$work/in.blf" > "$work/out" 2> /dev/null; rc=$?
check "a BLF on standard input decodes the same (rc $rc)" '[ $rc -eq 0 ] && diff -q "$work/expected" "$work/out"'
"$decode" "$dbc" "$work/missing.log" 2> "$work/err"; rc=$?
check "a missing log: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "cannot read" "$work/err"'

# The figures per identifier, with and without the database.
"$decode" --stats "$work/in.blf" "$dbc" > "$work/out" 2> /dev/null; rc=$?
cat > "$work/expected-stats" <<'OUT'
# identifier message count period_ms shortest_ms longest_ms expected_ms
0C8 EngineData 2 0.500 0.500 0.500 10
123 - 1 - - - -
3E8 Temperatures 2 0.100 0.100 0.100 500
18FEF100 VehicleMotion 1 - - - 100
OUT
check "--stats: a line per identifier with the database's names and periods (rc $rc)" \
  '[ $rc -eq 0 ] && diff "$work/expected-stats" "$work/out"'
LC_ALL=de_DE.UTF-8 "$decode" --stats "$work/in.log" > "$work/out" 2> /dev/null; rc=$?
check "--stats without a database, under a decimal comma (rc $rc)" \
  '[ $rc -eq 0 ] && grep -qx "3E8 - 2 0.100 0.100 0.100 -" "$work/out" && [ "$(wc -l < "$work/out")" -eq 5 ]'
"$decode" --stats --channel 1=2 "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "--channel renumbers nothing here: exit 2 (rc $rc)" '[ $rc -eq 2 ] && grep -q "not renumbered" "$work/err"'
"$decode" --stats 2> /dev/null; rc=$?
check "--stats without a log: exit 2 (rc $rc)" '[ $rc -eq 2 ]'
printf '%s\n' '(1700000000.000000) can0 100#01' '(1700000000.500000) can1 18FEF100#02' \
  '(1700000001.000000) can1 200#R2' '(1700000001.500000) can1 100#03' > "$work/buses.log"
"$decode" --stats --channel 2 "$work/buses.log" > "$work/out" 2> /dev/null; rc=$?
check "--stats of one bus: can1's frames alone (rc $rc)" \
  '[ $rc -eq 0 ] && [ "$(grep -vc "^#" "$work/out")" -eq 3 ] && grep -q "^18FEF100 - 1 " "$work/out" && grep -q "^100 - 1 " "$work/out"'
"$decode" --stats "$work/buses.log" > "$work/out" 2> /dev/null; rc=$?
cat > "$work/expected-buses" <<'OUT'
# identifier message count period_ms shortest_ms longest_ms expected_ms
1:100 - 1 - - - -
2:100 - 1 - - - -
2:200 - 1 - - - -
2:18FEF100 - 1 - - - -
# channel frames extended remote fd errors first_s last_s
1 1 0 0 0 0 0.000000 0.000000
2 3 1 1 0 0 0.500000 1.500000
OUT
check "--stats of a log of two buses: an identifier on each bus apart, each bus's share after (rc $rc)" \
  '[ $rc -eq 0 ] && diff "$work/expected-buses" "$work/out"'

printf 'BO_ 100 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|1] "" X\n SG_ T 0|8@1+ (1,0) [0|1] "" X\n' > "$work/bad.dbc"
echo "(1.000000) can0 064#05" | "$decode" "$work/bad.dbc" > "$work/out" 2> "$work/err"; rc=$?
check "a damaged database: its line said, the rest used, exit 0: $(cat "$work/err")" \
  '[ $rc -eq 0 ] && grep -q "bad.dbc:3: SG_" "$work/err" && [ "$(cat "$work/out")" = "064 A S 5" ]'
"$decode" "$work/missing.dbc" < /dev/null 2> "$work/err"; rc=$?
check "a missing database: exit 1 (rc $rc)" '[ $rc -eq 1 ] && grep -q "cannot read" "$work/err"'
"$decode" 2> /dev/null; rc=$?
check "no database: usage, exit 2 (rc $rc)" '[ $rc -eq 2 ]'
"$decode" -x 2> "$work/err"; rc=$?
check "an unknown option: exit 2 (rc $rc)" '[ $rc -eq 2 ] && grep -q "unknown option -x" "$work/err"'
"$decode" "$work" < /dev/null 2> "$work/err"; rc=$?
check "a directory: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "is a directory" "$work/err"'
# A database that is no regular file or beyond any database's size is
# refused at once, never read without end.
"$decode" /dev/zero "$work/in.log" 2> "$work/err"; rc=$?
check "a device as the database: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "no regular file" "$work/err"'
truncate -s 300M "$work/huge.dbc"
"$decode" "$work/huge.dbc" "$work/in.log" 2> "$work/err"; rc=$?
check "a database beyond the size read: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "300 MB, more than any" "$work/err"'
rm -f "$work/huge.dbc"
"$decode" /etc/passwd < /dev/null 2> "$work/err"; rc=$?
check "a file that is no database: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "no CAN database" "$work/err"'
if [ -w /dev/full ]; then
  "$decode" "$dbc" < "$work/in.log" > /dev/full 2> "$work/err"; rc=$?
  check "a full disk: exit 1 and the reason (rc $rc)" '[ $rc -eq 1 ] && grep -q "No space left on device" "$work/err"'
fi
tr '\n' '\r' < "$dbc" > "$work/cr.dbc"
"$decode" "$work/cr.dbc" < "$work/in.log" > "$work/out" 2> /dev/null; rc=$?
check "a database with CR line ends reads as with LF (rc $rc)" '[ $rc -eq 0 ] && diff -q "$work/expected" "$work/out"'
LC_ALL=de_DE.UTF-8 "$decode" "$dbc" < "$work/in.log" > "$work/out" 2> /dev/null; rc=$?
check "a decimal-comma locale reads and writes the same (rc $rc)" '[ $rc -eq 0 ] && diff -q "$work/expected" "$work/out"'

# The transport protocols: a UDS exchange with a multi-frame answer and a
# broken one, OBD-II, and a J1939 broadcast, from a log file.
printf '%s\n' '(1700000000.000000) can0 7E0#0322F19055555555' '(1700000000.010000) can0 7E8#101462F190574442' \
  '(1700000000.011000) can0 7E0#3004050000000000' '(1700000000.016000) can0 7E8#2131323334354142' \
  '(1700000000.021000) can0 7E8#2243444546474849' '(1700000000.100000) can0 7E8#037F227800000000' \
  '(1700000000.200000) can0 7E8#101462F190574442' '(1700000000.210000) can0 7E8#2331323334354142' \
  '(1700000001.000000) can0 7E8#0443020123000000' '(1700000002.000000) can0 18FEF100#FF00100000FFFFFF' \
  '(1700000002.100000) can0 1CECFF00#2014000300CAFE00' '(1700000002.150000) can0 1CEBFF00#0101020304050607' \
  '(1700000002.200000) can0 1CEBFF00#0208090A0B0C0D0E' '(1700000002.250000) can0 1CEBFF00#030F101112131415' > "$work/diag.log"
"$decode" --isotp "$work/diag.log" > "$work/out" 2> "$work/err"; rc=$?
cat > "$work/expected" <<'OUT'
0.000000 7E0 Rx 3: 22 F1 90
0.010000 7E8 Rx 20: 62 F1 90 57 44 42 31 32 33 34 35 41 42 43 44 45 46 47 48 49 (block size 4, STmin 5 ms)
0.100000 7E8 Rx 3: 7F 22 78
0.200000 7E8 Rx 6 broken (consecutive frame 3 where 1 was due): 62 F1 90 57 44 42
1.000000 7E8 Rx 4: 43 02 01 23
OUT
check "ISO-TP messages reassembled, a broken one said (rc $rc)" '[ $rc -eq 0 ] && diff "$work/expected" "$work/out"'
"$decode" --uds "$work/diag.log" > "$work/out" 2> "$work/err"; rc=$?
cat > "$work/expected" <<'OUT'
0.000000 7E0 Rx 3 ReadDataByIdentifier F190 VIN
0.010000 7E8 Rx 20 ReadDataByIdentifier response F190 VIN = "WDB12345ABCDEFGHI"
0.100000 7E8 Rx 3 negative response to ReadDataByIdentifier: requestCorrectlyReceivedResponsePending (78)
0.200000 7E8 Rx 6 broken (consecutive frame 3 where 1 was due): 62 F1 90 57 44 42
1.000000 7E8 Rx 4 OBD stored trouble codes response: 1 code: P0123
OUT
check "UDS and OBD-II said by name (rc $rc)" '[ $rc -eq 0 ] && diff "$work/expected" "$work/out"'
"$decode" --uds --ids 100-1FF "$work/diag.log" > "$work/out" 2> "$work/err"; rc=$?
check "identifiers of another range carry none of them (rc $rc)" '[ $rc -eq 0 ] && [ ! -s "$work/out" ]'
"$decode" --j1939 - < "$work/diag.log" > "$work/out" 2> "$work/err"; rc=$?
cat > "$work/expected" <<'OUT'
2.000000 6 0FEF1 CCVS1 00 FF Rx 8: FF 00 10 00 00 FF FF FF
2.100000 7 0FECA DM1 00 FF Rx BAM 20: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14
OUT
check "J1939 groups, a broadcast reassembled (rc $rc)" '[ $rc -eq 0 ] && diff "$work/expected" "$work/out"'
"$decode" --uds --ids 7ZZ "$work/diag.log" 2> "$work/err"; rc=$?
check "a mistyped identifier filter: exit 2, one line and where to look (rc $rc)" \
  '[ $rc -eq 2 ] && grep -q "^molvar-decode: --ids: " "$work/err" && grep -qx "Try '"'"'molvar-decode --help'"'"'." "$work/err" &&
   [ "$(wc -l < "$work/err")" = 2 ]'
"$decode" --j1939 --extended-addressing "$work/diag.log" 2> "$work/err"; rc=$?
check "an option of another mode: exit 2 (rc $rc)" '[ $rc -eq 2 ] && grep -q "goes with --isotp or --uds" "$work/err"'
"$decode" --isotp < /dev/null > "$work/out"; rc=$?
check "no log: standard input (rc $rc)" '[ $rc -eq 0 ] && [ ! -s "$work/out" ]'
# One way of giving options: anywhere, --name=value, --database, --ids in
# every mode, "--" before the files.
"$decode" "$work/in.log" --database="$dbc" --ids=3E8 > "$work/out" 2> /dev/null; rc1=$?
"$decode" --stats --ids 3E8 -- "$work/in.log" > "$work/out2" 2> /dev/null; rc2=$?
check "options anywhere and in either spelling (rc $rc1 $rc2)" \
  '[ $rc1 -eq 0 ] && [ "$(wc -l < "$work/out")" = 6 ] && ! grep -qv "^3E8 " "$work/out" &&
   [ $rc2 -eq 0 ] && [ "$(wc -l < "$work/out2")" = 2 ]'
# Two buses using one identifier for two messages: each bus's frames by its
# own database, what that does not describe by the one for every bus.
printf '%s\n' 'VERSION ""' 'BU_: BODY' 'BO_ 200 BodyData: 2 BODY' \
  ' SG_ DoorOpen : 0|1@1+ (1,0) [0|1] "" BODY' ' SG_ Lamp : 8|8@1+ (0.5,0) [0|127] "%" BODY' > "$work/body.dbc"
printf '%s\n' '(1.000000) can0 0C8#401F3003000005AB' '(1.000100) can1 0C8#0104' \
  '(1.000200) can1 3E8#00644B' '(1.000300) can2 0C8#01' > "$work/two.log"
"$decode" --database 2=$work/body.dbc -d "$dbc" "$work/two.log" > "$work/out" 2> "$work/err"; rc=$?
cat > "$work/expected-buses" <<'OUT'
1:0C8 EngineData EngineSpeed 2000 rpm
1:0C8 EngineData EngineTorque 8 Nm
1:0C8 EngineData RollingCounter 5
1:0C8 EngineData Checksum 171
2:0C8 BodyData DoorOpen 1
2:0C8 BodyData Lamp 2 %
2:3E8 Temperatures Page 0
2:3E8 Temperatures CoolantTemp 60 degC
2:3E8 Temperatures OilTemp 35 degC
OUT
check "a database of bus 2 decodes bus 2's frames, the other buses' by the one for all (rc $rc)" \
  '[ $rc -eq 0 ] && diff "$work/expected-buses" "$work/out"'
"$decode" --stats "$work/two.log" -d 2=$work/body.dbc -d "$dbc" > "$work/out" 2> /dev/null; rc=$?
check "the figures name each bus's message (rc $rc)" \
  '[ $rc -eq 0 ] && grep -q "^1:0C8 EngineData 1 " "$work/out" && grep -q "^2:0C8 BodyData 1 " "$work/out" &&
   grep -q "^3:0C8 EngineData 1 " "$work/out"'
"$decode" --database 0=$work/body.dbc "$work/two.log" 2> "$work/err"; rc=$?
check "a bus 0 is a mistake: exit 2 (rc $rc)" '[ $rc -eq 2 ] && grep -q "counted from 1" "$work/err"'
# A live pipe: each frame's signals arrive while the writer still holds the
# pipe open and pauses (it waits for them before it writes the next line).
mkfifo "$work/live"
"$decode" "$dbc" "$work/live" > "$work/live.out" 2> /dev/null &
pid=$!
exec 3> "$work/live"
seen=0
for i in 1 2 3; do
  printf '(1700000000.00000%d) can0 3E8#00644B\n' "$i" >&3
  for t in $(seq 300); do [ "$(grep -c CoolantTemp "$work/live.out")" -ge $i ] && break; sleep 0.1; done
  [ "$(grep -c CoolantTemp "$work/live.out")" -ge $i ] && seen=$i
done
exec 3>&-
wait $pid
check "a live pipe's frames decoded as they come: $seen of 3 before the pipe closed" '[ $seen -eq 3 ]'
# Rows for scripts, read back by Python's own CSV and JSON readers: a unit
# with a comma, a value name with quotes, values held in the wide form, a
# decimal-comma locale.
printf '%s\n' 'BO_ 256 Speed: 2 X' ' SG_ Kmh : 0|8@1+ (0.5,0) [0|0] "km/h, est." X' ' SG_ Mode : 8|8@1+ (1,0) [0|0] "" X' \
  'BO_ 512 Door: 1 X' ' SG_ Open : 0|1@1+ (1,0) [0|0] "" X' 'VAL_ 256 Mode 1 "the \"eco\" mode" ;' > "$work/rows.dbc"
printf '%s\n' '(1700000000.000000) can0 100#1501' '(1700000000.250000) can1 200#01' '(1700000000.500000) can0 100#1600' \
  > "$work/rows.log"
for form in csv json; do
  LC_ALL=de_DE.UTF-8 "$decode" --format $form "$work/rows.dbc" "$work/rows.log" > "$work/rows.$form" 2>&1
  LC_ALL=de_DE.UTF-8 "$decode" --format $form --wide "$work/rows.dbc" "$work/rows.log" > "$work/wide.$form" 2>&1
done
check "CSV and JSON rows as Python reads them" '/usr/bin/python3 - "$work" <<"PY"
import csv, json, sys
w = sys.argv[1]
long_csv = list(csv.DictReader(open(f"{w}/rows.csv")))
long_json = [json.loads(l) for l in open(f"{w}/rows.json")]
assert len(long_csv) == len(long_json) == 5, (long_csv, long_json)
first = long_json[0]
assert first == {"time": 0, "wall_time": "2023-11-14T22:13:20.000000Z", "channel": 1, "id": "100", "message": "Speed",
                 "signal": "Kmh", "raw": 21, "value": 10.5, "unit": "km/h, est.", "value_name": None}, first
assert long_csv[0]["unit"] == "km/h, est." and long_csv[0]["value"] == "10.5"
assert long_json[1]["value_name"] == "the \"eco\" mode" and long_csv[1]["value_name"] == "the \"eco\" mode"
assert long_json[2]["channel"] == 2 and long_json[2]["time"] == 0.25
wide = list(csv.DictReader(open(f"{w}/wide.csv")))
assert [r["Speed.Kmh"] for r in wide] == ["10.5", "10.5", "11"], wide
assert [r["Door.Open"] for r in wide] == ["", "1", "1"], wide
wide_json = [json.loads(l) for l in open(f"{w}/wide.json")]
assert wide_json[0]["Door.Open"] is None and wide_json[2]["Speed.Mode"] == 0, wide_json
PY'
"$decode" --stats --format csv "$work/rows.log" "$work/rows.dbc" > "$work/stats.csv" 2>&1
check "--stats as CSV: $(tr '\n' '|' < "$work/stats.csv")" \
  '[ "$(sed -n 1p "$work/stats.csv")" = "channel,id,message,count,period_ms,shortest_ms,longest_ms,expected_ms" ] &&
   [ "$(sed -n 2p "$work/stats.csv")" = "1,100,Speed,2,500,500,500," ]'
# Several logs and a folder as one log, in time order.
mkdir "$work/split"
sed -n 2p "$work/rows.log" > "$work/split/b.log"
sed -n '1p;3p' "$work/rows.log" > "$work/split/a.log"
"$decode" "$work/rows.dbc" "$work/split/b.log" "$work/split/a.log" > "$work/merged" 2>&1
"$decode" -d "$work/rows.dbc" "$work/split" > "$work/folder" 2>&1
"$decode" "$work/rows.dbc" "$work/rows.log" > "$work/whole" 2>&1
check "several logs and a folder decode as the whole log: $(tr '\n' '|' < "$work/merged")" \
  'diff "$work/whole" "$work/merged" && diff "$work/whole" "$work/folder"'
"$decode" --wide "$work/rows.dbc" "$work/rows.log" > /dev/null 2> "$work/err"; rc=$?
check "--wide without --format is a mistake (rc $rc)" '[ $rc -eq 2 ] && grep -q "goes with --format" "$work/err"'
exit $fail
