#!/usr/bin/env bash
# Runs the real molvar binary on the simulated adapter under a virtual X
# server: connects with the keyboard, sends the transmit list, lets frames
# arrive, exports the log through the File menu, exits, and checks what the adapter saw and that a settings file was
# left behind. Exit 77: skipped (no Xvfb or xdotool here).
set -euo pipefail
molvar=$1
simdir=$2
for tool in xvfb-run xdotool xclip; do
  command -v $tool >/dev/null || { echo "needs $tool"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config"
printf '[Main]\r\nLeftPos=0\r\nTopPos=0\r\nWidth=800\r\nHeight=600\r\n[DevConfig]\r\nSpeed=6\r\nLoopbackMode=1\r\n[Messages]\r\nn=1\r\n0=Std\t  321\tAB\tCD\r\n' \
  > "$work/config/vni_Molvar.ini"

cat > "$work/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -euo pipefail
cd "$WORK"   # where the file dialog starts
# In the file dialog titled $1 (its title noted): the name $2 typed over the
# name box's text, then Return.
name_file() {
  local dlg
  dlg=$(timeout 30 xdotool search --sync --name "^$1" | head -n 1)
  xdotool getwindowname "$dlg" >> "$WORK/titles"
  xdotool windowfocus --sync "$dlg"
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  xdotool key Return
}
"$MOLVAR" &
pid=$!
wid=$(timeout 30 xdotool search --sync --name 'Varnell-Interface Molvar' | head -n 1)
xdotool windowfocus --sync "$wid"
xdotool getwindowname "$wid" > "$WORK/titles"
xdotool key --window "$wid" alt+c       # Connect: one adapter, no dialog
sleep 2
xdotool key --window "$wid" alt+a       # Tx all
sleep 1
# The first line of the frame log, copied as a user would: click it, Ctrl+C.
read -r x y < <(xdotool getwindowgeometry "$wid" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
xdotool mousemove $((x + 60)) $((y + 112)) click 1
sleep 0.3
xdotool key --window "$wid" ctrl+c
sleep 0.3
xclip -selection clipboard -o > "$WORK/logline" || true
# Export Log... (Ctrl+E), as CSV; the name is typed into the dialog, which
# starts in this folder. No file here begins like the name, so the name
# box's completion list does not open and take a key; and the name has no
# "e", the key of the synthetic Ctrl+E, whose next press the toolkit may
# take for a repeat.
xdotool key --window "$wid" ctrl+e
name_file 'Export Log' out.csv
for i in $(seq 40); do [ -s "$WORK/out.csv" ] && break; sleep 0.25; done
xdotool windowfocus --sync "$wid"
xdotool key --window "$wid" alt+x       # Exit
timeout 30 tail --pid=$pid -f /dev/null
wait $pid

# Again, ended by SIGTERM half a second into a recording: the window closes
# as Exit does. (No file here begins with "z": no completion list opens.)
MOLVAR_SIM_REPORT="$WORK/report2" "$MOLVAR" &
pid=$!
wid=$(timeout 30 xdotool search --sync --name 'Varnell-Interface Molvar' | head -n 1)
xdotool windowfocus --sync "$wid"
xdotool key --window "$wid" alt+c
sleep 1
xdotool key --window "$wid" alt+f
sleep 0.3
xdotool key r
name_file 'Record to File' zz.log
for i in $(seq 40); do [ -e "$WORK/zz.log" ] && break; sleep 0.05; done
sleep 0.5
kill -TERM $pid
timeout 30 tail --pid=$pid -f /dev/null
status=0
wait $pid || status=$?
echo $status > "$WORK/term-status"

# A log file named on the command line opens in a trace window of its own;
# started again with a file while it runs, Molvar hands the file to the
# running one and ends; --new-window gives a main window of its own.
MOLVAR_SIM_REPORT="$WORK/report3" "$MOLVAR" "$WORK/zz.log" &
pid=$!
trace=$(timeout 30 xdotool search --sync --name '^zz\.log' | head -n 1)
xdotool getwindowname "$trace" > "$WORK/trace-title"
cp "$WORK/zz.log" "$WORK/handed.log"
status=0
timeout 30 "$MOLVAR" "$WORK/handed.log" || status=$?
echo $status > "$WORK/handed-status"
handed=$(timeout 30 xdotool search --sync --name '^handed\.log' | head -n 1)
[ -n "$handed" ] && echo handed > "$WORK/handed-window"
MOLVAR_SIM_REPORT="$WORK/report5" "$MOLVAR" --new-window &
second=$!
for i in $(seq 100); do [ "$(xdotool search --name '^Varnell-Interface Molvar$' | wc -l)" -ge 2 ] && break; sleep 0.1; done
xdotool search --name '^Varnell-Interface Molvar$' | wc -l > "$WORK/main-windows"
"$MOLVAR" --version > "$WORK/version"
kill -TERM $second
timeout 30 tail --pid=$second -f /dev/null
wait $second || true
kill -TERM $pid
timeout 30 tail --pid=$pid -f /dev/null
wait $pid || true

# A settings file beyond the size read: said at the start in a message
# box; SIGTERM while the box waits ends the program all the same, and the
# file stays as it was.
cp "$WORK/config/vni_Molvar.ini" "$WORK/kept.ini"
truncate -s 70M "$WORK/config/vni_Molvar.ini"
MOLVAR_SIM_REPORT="$WORK/report4" "$MOLVAR" &
pid=$!
box=$(timeout 30 xdotool search --sync --name '^Molvar$' | head -n 1)
[ -n "$box" ] && echo box > "$WORK/settings-box"
kill -TERM $pid
timeout 30 tail --pid=$pid -f /dev/null
status=0
wait $pid || status=$?
echo $status > "$WORK/box-term-status"
stat -c %s "$WORK/config/vni_Molvar.ini" > "$WORK/box-size"
mv "$WORK/kept.ini" "$WORK/config/vni_Molvar.ini"
DRIVE
chmod +x "$work/drive.sh"

WORK="$work" MOLVAR="$molvar" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  LD_LIBRARY_PATH="$simdir" MOLVAR_SIM_ADAPTERS=E2E0001 MOLVAR_SIM_TRAFFIC_MS=20 \
  MOLVAR_SIM_REPORT="$work/report" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"

cat "$work/report" | grep -v '^request 00 05' | head -n 40
fail=0
grep -q 'request 01 01 00 00' "$work/report" || { echo "no handshake"; fail=1; }
grep -q 'request 01 03 03 00' "$work/report" || { echo "no start command"; fail=1; }
[ "$(grep -c 'request 11 05' "$work/report")" -ge 14 ] || { echo "filters not sent"; fail=1; }
grep -q 'request 00 01 00 00' "$work/report" || { echo "adapter not closed at exit"; fail=1; }
grep -Eq 'adapter E2E0001 delivered [1-9][0-9]* transmitted 1 ' "$work/report" || { echo "frames not exchanged"; fail=1; }
grep -q 'open handles 0' "$work/report" || { echo "device left open"; fail=1; }
echo "first log line: $(tr '\t' ' ' < "$work/logline" 2>/dev/null)"
grep -Pq '^(Rx|Tx)\t(Std|Ext)\t' "$work/logline" 2>/dev/null || { echo "no frame line in the log"; fail=1; }
[ "$(head -n 1 "$work/out.csv" 2>/dev/null)" = "Time,Wall time,Direction,ID,Format,Remote,DLC,Data,Channel,Flags" ] &&
  grep -Eq '^[0-9]+\.[0-9]{6},1[0-9]{9}\.[0-9]{6},Tx,321,std,0,2,AB CD,1,$' "$work/out.csv" || { echo "log not exported:"; head -n 3 "$work/out.csv"; grep ",Tx," "$work/out.csv" | head -3; fail=1; }
# Ended by SIGTERM: exit status 0, the recording's lines written whole, the
# adapter closed and released.
[ "$(cat "$work/term-status" 2>/dev/null)" = 0 ] || { echo "SIGTERM: exit status $(cat "$work/term-status" 2>/dev/null)"; fail=1; }
lines=$(grep -c '^([0-9]*\.[0-9]\{6\}) can0 [0-9A-F]*#[0-9A-F]* [RT]$' "$work/zz.log" 2>/dev/null || true)
[ "${lines:-0}" -ge 5 ] && [ "$(tail -c 1 "$work/zz.log" | od -An -c | tr -d ' ')" = '\n' ] ||
  { echo "SIGTERM: recording not written whole ($lines lines)"; tail -n 2 "$work/zz.log"; fail=1; }
grep -q '^zz.log - ' "$work/trace-title" 2>/dev/null || { echo "no trace window for the file named on the command line"; fail=1; }
[ "$(cat "$work/handed-status" 2>/dev/null)" = 0 ] && [ -s "$work/handed-window" ] ||
  { echo "a second start did not hand its file over (status $(cat "$work/handed-status" 2>/dev/null))"; fail=1; }
[ "$(cat "$work/main-windows" 2>/dev/null)" = 2 ] || { echo "--new-window: $(cat "$work/main-windows" 2>/dev/null) main windows"; fail=1; }
grep -qx "molvar [0-9.]*" "$work/version" || { echo "molvar --version: $(cat "$work/version")"; fail=1; }
grep -q 'request 00 01 00 00' "$work/report2" && grep -q 'open handles 0' "$work/report2" ||
  { echo "SIGTERM: adapter not closed"; tail -n 3 "$work/report2"; fail=1; }
[ -s "$work/settings-box" ] || { echo "no message at the start for a settings file that cannot be read"; fail=1; }
[ "$(cat "$work/box-term-status" 2>/dev/null)" = 0 ] && [ "$(cat "$work/box-size" 2>/dev/null)" = 73400320 ] ||
  { echo "SIGTERM with a message box open: status $(cat "$work/box-term-status" 2>/dev/null), settings $(cat "$work/box-size" 2>/dev/null) bytes"; fail=1; }
# Window titles exactly as the windows give them, nothing appended.
[ "$(cat "$work/titles")" = "$(printf 'Varnell-Interface Molvar\nExport Log\nRecord to File')" ] ||
  { echo "window titles:"; cat "$work/titles"; fail=1; }
# The file dialog was used; the configuration folder holds the settings file
# alone.
[ "$(ls -A "$work/config")" = "vni_Molvar.ini" ] || { echo "configuration folder:"; ls -A "$work/config"; fail=1; }
grep -q 'Messages' "$work/config/vni_Molvar.ini" && grep -q '^State=0' "$work/config/vni_Molvar.ini" ||
  { echo "no settings written at exit"; fail=1; }
exit $fail
