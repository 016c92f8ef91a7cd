#!/bin/bash
# Inside the rig's virtual machine: the kernel's own ISO-TP and J1939 stacks
# and Molvar on one bus, through the adapter. The gadget's bus is vcan0,
# molvar-bridge joins the adapter to vcan1. What the kernel sends (and its
# receiver's flow control) is read back from vcan1 by molvar-decode, byte
# for byte; what Molvar segments is played onto vcan1 and must reach the
# kernel's ISO-TP receiver on vcan0 whole. vcan has no bit timing: the
# gadget hands the adapter vcan0's frames at the pace of a 50 kbit/s bus (the link in the machine
# carries about 900 frames a second),
# so that a burst fills its 256-frame receive queue no faster than a bus
# would.
#   guest_transport_test.sh BUILD_DIR
set -u
build=$1
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
modprobe dummy_hcd && modprobe gadgetfs && mkdir -p /dev/gadget && mount -t gadgetfs gadgetfs /dev/gadget
modprobe vcan && modprobe can_raw && modprobe can_isotp && modprobe can_j1939
for i in 0 1; do ip link add dev vcan$i type vcan && ip link set vcan$i up; done
RIG_BUS_KBITS=50 "$build/rig/adapter_gadget" RIG0004 vcan0 /tmp/gadget.trace &
gadget=$!
sleep 2
"$build/src/molvar-bridge" --serial RIG0004 vcan1 > /tmp/bridge.out 2>&1 &
bridge=$!
for i in $(seq 60); do grep -q "^01 03 03 00" /tmp/gadget.trace 2>/dev/null && break; sleep 0.5; done

# N bytes as isotpsend reads them and isotprecv writes them.
payload() { for ((i = 0; i < $1; i++)); do printf '%02X ' $(((i * 7 + 1) & 255)); done; }
same() { [ "$(tr 'a-f' 'A-F' < "$1" | tr -s ' \n' ' ' | sed 's/ $//')" = "$(payload "$2" | sed 's/ $//')" ]; }

# The kernel sends to the kernel; Molvar reassembles what crossed the adapter.
candump -L vcan1 > /tmp/kernel.log &
dump=$!
sleep 1
specs="1:0:0 7:0:0 8:0:0 62:0:0 62:4:5 4095:0:0 4095:4:5"
for spec in $specs; do
  IFS=: read -r n bs st <<< "$spec"
  timeout 30 isotprecv -s 7E8 -d 7E0 -b "$bs" -m "$st" vcan0 > "/tmp/recv.$spec" &
  recv=$!
  sleep 0.5
  payload "$n" | timeout 30 isotpsend -s 7E0 -d 7E8 vcan0
  wait "$recv"
  check "the kernel's receiver got $n bytes (block size $bs, STmin $st ms)" 'same "/tmp/recv.$spec" "$n"'
done
sleep 2
kill "$dump"
"$build/src/molvar-decode" --isotp /tmp/kernel.log > /tmp/ours.txt 2> /tmp/ours.err
for spec in $specs; do
  IFS=: read -r n bs st <<< "$spec"
  flow=""
  [ "$n" -gt 7 ] && flow=" (block size $bs, STmin $st ms)"
  check "molvar-decode reassembled the kernel's $n bytes and its flow control$flow" \
    'grep -qF " 7E0 Rx $n: $(payload "$n" | sed "s/ $//")$flow" /tmp/ours.txt'
done
check "nothing broken: $(grep -c broken /tmp/ours.txt) lines" '! grep -q broken /tmp/ours.txt && [ "$(wc -l < /tmp/ours.txt)" -eq 7 ]'

# Molvar's segmentation, played through the adapter to the kernel's receiver.
for n in 1 7 8 62 4095; do
  "$build/rig/rig_transport_frames" vcan1 7E0 "$n" > "/tmp/ours.$n.log"
  timeout 30 isotprecv -s 7E8 -d 7E0 vcan0 > "/tmp/kernel.$n" &
  recv=$!
  sleep 0.5
  canplayer -I "/tmp/ours.$n.log"
  wait "$recv"
  check "the kernel's receiver reassembled Molvar's $n bytes" 'same "/tmp/kernel.$n" "$n"'
done

# J1939: the kernel's transport protocols from 80 to 90 (RTS/CTS, and the
# extended protocol beyond 1785 bytes), and testj1939's groups, reassembled
# from what crossed the adapter.
candump -L vcan1 > /tmp/j1939.log &
dump=$!
sleep 1
sizes="100 1000 5000"
for n in $sizes; do
  head -c "$n" /dev/urandom > "/tmp/j1939.in.$n"
  timeout 20 j1939cat vcan0:0x90 -r > "/tmp/j1939.out.$n" &
  recv=$!
  sleep 0.5
  timeout 20 j1939cat -i "/tmp/j1939.in.$n" vcan0:0x80 :0x90,0x12300
  sleep 2
  kill "$recv" 2>/dev/null
  check "the kernel's J1939 receiver got $n bytes" 'cmp -s "/tmp/j1939.in.$n" "/tmp/j1939.out.$n"'
done
timeout 10 testj1939 -r -w4 vcan0:0x91 > /tmp/testj1939.out 2>&1 &
recv=$!
sleep 0.5
for n in 8 20; do timeout 5 testj1939 -s$n vcan0:0x81 :0x91,0x0EF00; sleep 0.5; done
wait "$recv"
sleep 1
kill "$dump"
"$build/src/molvar-decode" --j1939 /tmp/j1939.log > /tmp/ours.j1939 2>&1
for n in $sizes; do
  hex=$(od -An -v -tx1 "/tmp/j1939.in.$n" | tr 'a-f' 'A-F' | tr -s ' \n' ' ' | sed 's/ $//')
  kind=CMDT
  [ "$n" -gt 1785 ] && kind=ETP
  check "molvar-decode reassembled the kernel's $n bytes of PGN 12300 from 80 to 90 ($kind)" \
    'grep -qF " 12300 - 80 90 Rx $kind $n:$hex" /tmp/ours.j1939'
done
# testj1939 prints each group it receives as "SA PGN: " and its first 8
# bytes, then rows of 8 after their offset.
awk '/^[0-9a-f]+ [0-9a-f]+: / { if (g) print g; sub(/^[^:]*: */, ""); g = $0; next }
     /^[0-9a-f]+ +[0-9a-f]/ { $1 = ""; g = g $0 } END { if (g) print g }' /tmp/testj1939.out |
  tr 'a-f' 'A-F' | tr -s ' ' > /tmp/testj1939.groups
check "testj1939 received its 2 groups" '[ "$(wc -l < /tmp/testj1939.groups)" -eq 2 ]'
while IFS= read -r hex; do
  hex=$(echo "$hex" | sed 's/^ //; s/ $//')
  n=$(echo "$hex" | wc -w)
  check "molvar-decode has testj1939's $n bytes from 81 to 91" 'grep -qE " 0EF00 - 81 91 Rx (CMDT )?$n: ?$hex$" /tmp/ours.j1939'
done < /tmp/testj1939.groups
grep -q broken /tmp/ours.j1939 && sed 's/^/    /' /tmp/ours.j1939 | grep broken

# Molvar's broadcast (TP.BAM) played through the adapter to the kernel's
# J1939 receiver.
for n in 9 100 1785; do
  "$build/rig/rig_transport_frames" --bam vcan1 80 0FF00 "$n" > "/tmp/bam.$n.log"
  timeout 30 j1939cat -B vcan0:0x90 -r > "/tmp/bam.out.$n" &
  recv=$!
  sleep 0.5
  canplayer -I "/tmp/bam.$n.log"
  sleep 1
  kill "$recv" 2>/dev/null
  check "the kernel's J1939 receiver reassembled Molvar's broadcast of $n bytes" \
    '[ "$(od -An -v -tx1 "/tmp/bam.out.$n" | tr -s " \n" " " | sed "s/ $//")" = "$(payload "$n" | tr "A-F" "a-f" | sed "s/ $//; s/^/ /")" ]'
done

kill -TERM "$bridge"; wait "$bridge"
kill "$gadget"
exit $fail
