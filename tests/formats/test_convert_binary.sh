#!/usr/bin/env bash
# molvar-convert as a user runs it: formats by extension, by content and by
# name, the filters, standard input and output, the summary, mistakes and
# files that cannot be read or written.
#   test_convert_binary.sh MOLVAR_CONVERT
set -u
convert=$1
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

printf '%s\n' '(1700000000.000000) can0 100#11 R' 'damaged' '(1700000000.500000) can1 7E8#0102 T' \
  '(1700000001.000000) can0 12345678#R2 R' '(1700000002.000000) can0 123##1AA R' > "$work/in.log"

"$convert" --to csv-python-can "$work/in.log" "$work/out.csv" > "$work/summary"; rc=$?
check "a conversion to a named format, exit 0 (rc $rc)" '[ $rc -eq 0 ] && head -1 "$work/out.csv" | grep -q "^timestamp,arbitration_id"'
check "the summary counts and says why, an FD frame python-can's CSV does not hold among it: $(tr '\n' '|' < "$work/summary")" \
  'grep -q "^4 frames read, 3 written, 1 not held by the output.s format, 1 skipped$" "$work/summary" &&
   grep -q "^  1 not a candump frame line$" "$work/summary" &&
   grep -A1 "^Not written:$" "$work/summary" | grep -q "^  1 a CAN FD frame, which this format.s writer does not hold$"'
# To BLF, which holds every frame, and back by content, whatever the name,
# to standard output.
"$convert" "$work/in.log" "$work/out.blf" > /dev/null; rc=$?
check "to BLF by extension (rc $rc)" '[ $rc -eq 0 ] && head -c 4 "$work/out.blf" | grep -q LOGG'
cp "$work/out.blf" "$work/noext"
"$convert" --to candump "$work/noext" - > "$work/back" 2> "$work/summary"; rc=$?
check "BLF by its content to standard output, the summary on standard error (rc $rc)" \
  '[ $rc -eq 0 ] && [ "$(grep -v "^(" "$work/back")" = "" ] && grep -q "4 frames read" "$work/summary"'
check "the frames come back with their times and directions, the FD frame's flags too" \
  'diff <(grep -v -e damaged "$work/in.log") "$work/back"'
# MF4 written into a pipe is a logger's unfinished file, read back whole;
# read from a pipe, it is refused with the reason.
"$convert" --to mf4 "$work/in.log" - 2> /dev/null | cat > "$work/piped.mf4"
"$convert" --to candump "$work/piped.mf4" - > "$work/back" 2> /dev/null; rc=$?
check "MF4 through a pipe: unfinished, and its frames come back (rc $rc)" \
  '[ $rc -eq 0 ] && head -c 8 "$work/piped.mf4" | grep -q UnFinMF && diff <(grep -v -e damaged "$work/in.log") "$work/back"'
cat "$work/piped.mf4" | "$convert" --to candump - - > /dev/null 2> "$work/err"; rc=${PIPESTATUS[1]}
check "MF4 from a pipe: exit 1, said (rc $rc) $(head -1 "$work/err")" '[ $rc -eq 1 ] && grep -q "not through a pipe" "$work/err"'
# Buses chosen and renumbered; a bus is a number from 1.
printf '%s\n' '(1.0) can0 100#01' '(1.1) can1 200#02' '(1.2) can2 300#03' '(1.3) vcan1 201#04' > "$work/buses.log"
"$convert" --to candump --channel 2=1,3 "$work/buses.log" - > "$work/out" 2> "$work/summary"; rc=$?
check "--channel keeps buses 2 and 3, 2 written as 1 (rc $rc): $(tr '\n' '|' < "$work/out")" \
  '[ $rc -eq 0 ] && [ "$(cut -d" " -f2,3 "$work/out" | tr "\n" "|")" = "can0 200#02|can2 300#03|can0 201#04|" ] &&
   grep -q "1 left out by the filters" "$work/summary"'
for bad in 0 256 "2,2=3" "x" ""; do
  "$convert" --to candump --channel "$bad" "$work/buses.log" - > /dev/null 2> "$work/err"; rc=$?
  check "--channel '$bad' is a mistake (rc $rc)" '[ $rc -eq 2 ] && grep -q -- "--channel: " "$work/err"'
done
# An error frame's class that ASC has no place for: written, and said.
printf '%s\n' '(1700000000.000000) can1 20000004#0004000000000000' > "$work/errors.log"
"$convert" "$work/errors.log" "$work/errors.asc" > "$work/summary"; rc=$?
check "an error frame's class ASC cannot hold is said (rc $rc): $(tr '\n' '|' < "$work/summary")" \
  '[ $rc -eq 0 ] && grep -q "^1 frames read, 1 written, 1 written in part, 0 skipped$" "$work/summary" &&
   grep -A1 "^Written in part:$" "$work/summary" | grep -q "class and data" && grep -q " 2  ErrorFrame$" "$work/errors.asc"'
"$convert" --ids '7E8' --from-time 0.25 --to-time 2 --to trc - "$work/f.trc" < "$work/in.log" > "$work/summary"; rc=$?
check "filters and standard input (rc $rc): $(head -1 "$work/summary")" \
  '[ $rc -eq 0 ] && grep -q "4 frames read, 1 written, 3 left out by the filters" "$work/summary" && grep -c " DT " "$work/f.trc" | grep -qx 1'
"$convert" --from-time 2023-11-14T22:13:20.5 "$work/in.log" "$work/g.csv" > "$work/summary"; rc=$?
check "a local date as a bound (rc $rc)" '[ $rc -eq 0 ] && grep -q ", 3 written" "$work/summary"'
"$convert" --to csv-savvycan "$work/in.log" "$work/s.csv" > /dev/null; rc=$?
check "a CSV dialect by name (rc $rc)" '[ $rc -eq 0 ] && head -1 "$work/s.csv" | grep -q "^Time Stamp,ID,Extended,Dir,Bus,LEN"'

# Several inputs as one log, in time order; what each skipped is said with
# its name.
printf '%s\n' '(1.000000) can0 100#01' 'junk' '(1.200000) can0 100#03' > "$work/p1.log"
printf '%s\n' '(1.100000) can1 200#02' '(1.300000) can1 200#04' > "$work/p2.log"
"$convert" --to candump "$work/p1.log" "$work/p2.log" - > "$work/out" 2> "$work/summary"; rc=$?
check "two inputs merged in time order (rc $rc): $(cut -d' ' -f3 "$work/out" | tr '\n' ' ')" \
  '[ $rc -eq 0 ] && [ "$(cut -d" " -f3 "$work/out" | tr "\n" " ")" = "100#01 200#02 100#03 200#04 " ] &&
   grep -q "^4 frames read, 4 written, 1 skipped$" "$work/summary" && grep -q "p1.log: line 2: not a candump" "$work/summary"'
# A folder: its log files, in the order of their names, as one log.
mkdir -p "$work/folder" "$work/nologs" && cp "$work/p1.log" "$work/folder/1.LOG" && cp "$work/p2.log" "$work/folder/2.log" &&
  echo notes > "$work/folder/readme.txt"
"$convert" --to candump "$work/folder" - > "$work/out" 2> "$work/summary"; rc=$?
check "a folder's logs merged (rc $rc)" '[ $rc -eq 0 ] && [ "$(cut -d" " -f3 "$work/out" | tr "\n" " ")" = "100#01 200#02 100#03 200#04 " ]'
"$convert" "$work/nologs" "$work/x.log" > /dev/null 2> "$work/err"; rc=$?
check "a folder of no logs: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "holds no log files" "$work/err"'
# Mistakes: exit 2 and said.
for args in "" "$work/in.log" "--to nonsense $work/in.log x.log" "--ids 1G $work/in.log x.log" \
  "--from-time yesterday $work/in.log x.log" "--bogus a b" "$work/in.log -" "--to" "--to candump - - -"; do
  "$convert" $args > /dev/null 2> "$work/err"; rc=$?
  check "a mistake ($args): exit 2 (rc $rc) $(head -1 "$work/err")" '[ $rc -eq 2 ] && grep -q "molvar-convert: " "$work/err"'
done
# An output whose name says no format is a mistake, never candump's text.
for out in out.pcap out.xyz noextension; do
  "$convert" "$work/in.log" "$work/$out" > /dev/null 2> "$work/err"; rc=$?
  check "$out: exit 2, the formats named (rc $rc)" \
    '[ $rc -eq 2 ] && grep -q "cannot be told by its name: give --to (candump, asc, blf" "$work/err" && [ ! -e "$work/$out" ]'
done
# Options in any order and either spelling; "--" ends them; a mistake says
# one line and where to look.
"$convert" "$work/in.log" --ids=7E8 "$work/o1.log" --to=candump > /dev/null; rc1=$?
"$convert" --to candump -- "$work/in.log" "$work/o2.log" > /dev/null; rc2=$?
check "options after the files, --opt=value, and -- (rc $rc1 $rc2)" \
  '[ $rc1 -eq 0 ] && [ $rc2 -eq 0 ] && [ "$(grep -c "^(" "$work/o1.log")" = 1 ] && [ "$(grep -c "^(" "$work/o2.log")" = 4 ] && grep -q " can0 123##1AA R$" "$work/o2.log"'
"$convert" --ids "$work/in.log" > /dev/null 2> "$work/err"; rc=$?
check "a mistake is one line and a pointer to --help (rc $rc)" \
  '[ $rc -eq 2 ] && [ "$(wc -l < "$work/err")" = 2 ] && grep -qx "Try '"'"'molvar-convert --help'"'"'." "$work/err"'
"$convert" --help > "$work/help"; rc=$?
check "--help lists every format (rc $rc)" '[ $rc -eq 0 ] && grep -q csv-python-can "$work/help" && grep -q "  blf" "$work/help"'
# Files that cannot be read or written: exit 1, the output left untouched.
"$convert" "$work/missing.log" "$work/o.log" 2> "$work/err"; rc=$?
check "a missing input: exit 1 (rc $rc)" '[ $rc -eq 1 ] && grep -q "cannot read" "$work/err" && [ ! -e "$work/o.log" ]'
echo "not a log" > "$work/bad.blf"
"$convert" "$work/bad.blf" "$work/o.log" > /dev/null 2> "$work/err"; rc=$?
check "a BLF that is none: exit 1 and said (rc $rc)" '[ $rc -eq 1 ] && grep -q "not a BLF file" "$work/err" && [ ! -e "$work/o.log" ]'
"$convert" "$work/in.log" "$work/nodir/o.log" 2> "$work/err"; rc=$?
check "an output that cannot be made: exit 1 (rc $rc)" '[ $rc -eq 1 ] && grep -q "cannot write" "$work/err"'
if [ -w /dev/full ]; then
  "$convert" --to asc "$work/in.log" - > /dev/full 2> "$work/err"; rc=$?
  check "a full disk: exit 1 and the reason (rc $rc)" '[ $rc -eq 1 ] && grep -q "No space left on device" "$work/err"'
fi
# A device or a FIFO is written where it is, never replaced by a file; a
# directory is refused; a file that cannot be finished keeps the one there
# and counts nothing as written.
"$convert" --to asc "$work/in.log" /dev/null > "$work/summary"; rc=$?
check "to /dev/null in place (rc $rc)" '[ $rc -eq 0 ] && [ -c /dev/null ] && grep -q ", 4 written" "$work/summary"'
mkfifo "$work/fifo"
cat "$work/fifo" > "$work/through" &
reader=$!
"$convert" --to candump "$work/in.log" "$work/fifo" > /dev/null; rc=$?
wait $reader
check "into a FIFO as it is (rc $rc)" '[ $rc -eq 0 ] && [ -p "$work/fifo" ] && [ "$(grep -c "^(" "$work/through")" = 4 ]'
mkdir "$work/adir"
"$convert" --to asc "$work/in.log" "$work/adir" > /dev/null 2> "$work/err"; rc=$?
check "a directory as the output: exit 1 (rc $rc) $(head -1 "$work/err")" \
  '[ $rc -eq 1 ] && grep -q "adir: Is a directory" "$work/err" && [ -d "$work/adir" ]'
python3 -c "import random
for i in range(200000): print('(1700000000.%06d) can0 %03X#%016X' % (i, i % 2048, random.getrandbits(64)))" > "$work/big.log"
echo kept > "$work/full.asc"
(trap '' XFSZ; ulimit -f 1024; exec "$convert" "$work/big.log" "$work/full.asc") > "$work/summary" 2> "$work/err"; rc=$?
check "a file too large for the disk: exit 1, the reason, nothing counted, the old file kept (rc $rc) $(head -1 "$work/err")" \
  '[ $rc -eq 1 ] && grep -q "File too large" "$work/err" && grep -q "^[0-9]* frames read, 0 written" "$work/summary" &&
   [ "$(cat "$work/full.asc")" = kept ] && [ -z "$(ls -A "$work" | grep "^\.full")" ]'
# A live pipe: each frame goes out while the writer still holds the pipe
# open and pauses (it waits for the frame before writing the next).
mkfifo "$work/live"
"$convert" --to asc - - < "$work/live" > "$work/live.asc" 2> /dev/null &
pid=$!
exec 3> "$work/live"
seen=0
for i in 1 2 3; do
  printf '(1700000000.00000%d) can0 123#0%d\n' "$i" "$i" >&3
  for t in $(seq 300); do [ "$(grep -c " 123 " "$work/live.asc")" -ge $i ] && break; sleep 0.1; done
  [ "$(grep -c " 123 " "$work/live.asc")" -ge $i ] && seen=$i
done
exec 3>&-
wait $pid
check "a live pipe's frames converted as they come: $seen of 3 before the pipe closed" '[ $seen -eq 3 ]'
LC_ALL=de_DE.UTF-8 "$convert" "$work/in.log" "$work/de.asc" > /dev/null; rc=$?
check "a decimal-comma locale writes points (rc $rc)" '[ $rc -eq 0 ] && grep -q "^   0.500000 2" "$work/de.asc"'
# A database written as a DBC: what it holds, what was not kept, mistakes.
printf '%s\n' 'BO_ 100 M: 8 X' ' SG_ S : 0|8@1+ (0.5,0) [0|0] "" X' 'SIG_GROUP_ 100 G 1 : S;' > "$work/db.dbc"
LC_ALL=de_DE.UTF-8 "$convert" "$work/db.dbc" "$work/out.DBC" > "$work/out"; rc=$?
check "a DBC written from a DBC, said what it was not kept (rc $rc): $(tr '\n' '|' < "$work/out")" \
  '[ $rc -eq 0 ] && grep -q "^1 message, 1 signal written$" "$work/out" &&
   grep -q "^not kept: 1 SIG_GROUP_ statement$" "$work/out" && grep -q "(0.5,0)" "$work/out.DBC"'
"$convert" --ids 100 "$work/db.dbc" "$work/out2.dbc" > /dev/null 2> "$work/err"; rc=$?
check "--ids with a database is a mistake (rc $rc)" '[ $rc -eq 2 ] && [ ! -e "$work/out2.dbc" ]'
exit $fail
