#!/usr/bin/env bash
# Captures both ways between Molvar and Debian's Wireshark tools: Molvar's
# pcapng as tshark dissects it (buses, identifiers, flags, lengths, bytes,
# directions, times), and pcap, nanosecond pcap and Linux cooked captures
# written by editcap and text2pcap as Molvar reads them.
#   test_pcap_tshark.sh MOLVAR_CONVERT
set -u
convert=$1
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in tshark editcap text2pcap; do
  command -v $tool > /dev/null || { echo "FAIL $tool is missing (the test packages install it)"; exit 1; }
done

printf '%s\n' '(1700000000.000001) can0 123#1122 R' \
  '(1700000000.000100) can1 18DAF110##1000102030405060708090A0B0C0D0E0F R' \
  '(1700000000.000200) can0 7DF#R3 T' '(1700000000.000300) can2 20000080#0000000000000000 R' \
  '(1700000000.000400) can0 0C8#401F3003000005AB T' '(1700000000.000500) can1 1AB##3AABBCCDDEEFF0011 R' > "$work/in.log"
"$convert" "$work/in.log" "$work/out.pcapng" > /dev/null; rc=$?
tshark -r "$work/out.pcapng" -T fields -E separator=, -e frame.interface_name -e frame.time_epoch -e can.id \
  -e can.flags.xtd -e can.flags.rtr -e can.flags.err -e can.len -e canfd.flags.brs -e canfd.flags.esi -e data.data \
  -e frame.p2p_dir 2> /dev/null > "$work/tshark"
cat > "$work/expected" <<'OUT'
can0,1700000000.000001000,291,0,0,0,2,,,1122,1
can1,1700000000.000100000,417001744,1,,,16,1,0,000102030405060708090a0b0c0d0e0f,1
can0,1700000000.000200000,2015,0,1,0,3,,,000000,0
can2,1700000000.000300000,,,,1,8,,,,1
can0,1700000000.000400000,200,0,0,0,8,,,401f3003000005ab,0
can1,1700000000.000500000,427,0,,,8,1,1,aabbccddeeff0011,1
OUT
check "Molvar's pcapng as tshark reads it (rc $rc): $(tr '\n' '|' < "$work/tshark")" 'diff "$work/expected" "$work/tshark"'
"$convert" --to candump "$work/out.pcapng" - > "$work/back" 2> /dev/null
check "and as Molvar reads it back" 'diff "$work/in.log" "$work/back"'

# pcap has one interface and no directions: the frames, times and bytes.
grep ' can0 ' "$work/in.log" | grep -v '#R' | sed 's/ T$/ R/' > "$work/one.log"
"$convert" "$work/one.log" "$work/one.pcapng" > /dev/null
for format in pcap nsecpcap; do
  editcap -F $format "$work/one.pcapng" "$work/one.pcap"
  "$convert" --to candump "$work/one.pcap" - > "$work/back" 2> /dev/null; rc=$?
  check "editcap's $format read by Molvar (rc $rc)" '[ $rc -eq 0 ] && diff "$work/one.log" "$work/back"'
done

# Linux cooked captures (v1 and v2), the frame in little-endian order: a
# received classic frame and a sent FD one.
printf '0000 00 00 00 01 00 06 00 00 00 00 00 00 00 00 00 0c 23 01 00 00 02 00 00 00 11 22 00 00 00 00 00 00\n' > "$work/sll.txt"
fd=$(for i in $(seq 0 11); do printf ' %02x' $i; done; for i in $(seq 12 63); do printf ' 00'; done)
printf '0000 00 0d 00 00 00 00 00 03 01 18 04 06 00 00 00 00 00 00 00 00 10 f1 da 98 0c 05 00 00%s\n' "$fd" > "$work/sll2.txt"
text2pcap -q -l 113 -t "%s." "$work/sll.txt" "$work/sll.pcap" > /dev/null 2>&1
text2pcap -q -l 276 -t "%s." "$work/sll2.txt" "$work/sll2.pcap" > /dev/null 2>&1
"$convert" --to candump "$work/sll.pcap" - 2> /dev/null | cut -d' ' -f3- > "$work/back"
"$convert" --to candump "$work/sll2.pcap" - 2> /dev/null | cut -d' ' -f3- >> "$work/back"
check "Linux cooked captures read: $(tr '\n' '|' < "$work/back")" \
  '[ "$(tr "\n" "|" < "$work/back")" = "123#1122 R|18DAF110##1000102030405060708090A0B T|" ]'
exit $fail
