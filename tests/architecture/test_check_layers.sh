#!/usr/bin/env bash
# The layer check catches what it is there for: an include that climbs to a
# higher layer, however its text is written (a "../" path from a lower
# folder among them), and an include of the adapter's object (and so of the
# USB transport) or of its wire records into the frame layer or the formats.
# Each is planted in a copy of src/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
plant() { # plant WHAT FILE LINE: the check must fail on the copy
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
  sed -i "0,/^#include/s||$3\n#include|" "$work/src/$2"
  if "$here/check_layers.sh" "$work/src" > "$work/out" 2>&1; then
    echo "FAIL the check passed $1"
    fail=1
  elif ! grep -q "$2" "$work/out"; then
    echo "FAIL the check did not name $2 for $1: $(cat "$work/out")"
    fail=1
  fi
}
plant "an upward ../ include in the frame layer" frame/Frame.h '#include "../mainwindow/UnitMain.h"'
plant "the adapter's object in the frame layer" frame/LogLine.h '#include "adapter/Vni_if.h"'
plant "the adapter's wire records in the frame layer" frame/FrameText.h '#include "adapter/Records.h"'
plant "the adapter's wire records in a log format" formats/Asc.cpp '#include "adapter/Records.h"'
plant "the adapter's wire records in a window" mainwindow/UnitMain.h '#include "adapter/Records.h"'
plant "the adapter's communication thread in a dialog" dialogs/UnitFilter.h '#include "comm/UnitComm.h"'
plant "a database in a transport protocol, rooms apart" protocol/IsoTp.h '#include "database/Database.h"'
plant "the main window in the trace window's room" tracewindow/TraceModel.h '#include "mainwindow/UnitMain.h"'
plant "the window in a header of the frame layer without includes of ours" frame/Numbers.h '#include "mainwindow/UnitMain.h"'
"$here/check_layers.sh" "$src" > "$work/out" 2>&1 || { echo "FAIL the tree as it is: $(cat "$work/out")"; fail=1; }
exit $fail
