#!/usr/bin/env bash
# Checks that every include of our own headers under src/ follows the layers
# of docs/ARCHITECTURE.md: a file includes only from its own layer and the
# layers below it. An include is resolved as the compiler does: beside the
# including file first, then from src/; the file it names decides its
# layer, wherever the text of the include points. Prints each offending
# include and fails on any.
#   check_layers.sh [SRC_DIR]
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/../../src}" && pwd)

# The layer of a file, by its path below src/.
layer() {
  case $1 in
    adapter/Records.h) echo records ;;
    transport/*) echo transport ;;
    adapter/*) echo adapter ;;
    comm/*) echo comm ;;
    frame/*) echo frame ;;
    database/*) echo database ;;
    protocol/*) echo protocol ;;
    cli/*) echo cli ;;
    files/*) echo files ;;
    formats/*) echo formats ;;
    analysis/*) echo analysis ;;
    trace/*) echo trace ;;
    session/*) echo session ;;
    bridge/*) echo bridge ;;
    decode/*) echo decode ;;
    convert/*) echo convert ;;
    python/*) echo python ;;
    dialogs/*) echo dialogs ;;
    widgets/*) echo widgets ;;
    plot/*) echo plot ;;
    dbeditor/*) echo dbeditor ;;
    transportview/*) echo transportview ;;
    diagnosticswindow/*) echo diagnosticswindow ;;
    tracewindow/*) echo tracewindow ;;
    mainwindow/*) echo mainwindow ;;
    main.cpp) echo program ;;
    *) echo unknown ;;
  esac
}

# What each layer may include.
below_session="frame database protocol cli files formats analysis trace"
device="records transport adapter comm"
# What the units above the session may use of the device side: opening an
# adapter, never its wire records.
device_api="transport adapter comm"
allowed() {
  case $1 in
    records) echo "records" ;;
    transport) echo "transport" ;;
    adapter) echo "records transport adapter" ;;
    comm) echo "records transport adapter comm" ;;
    frame) echo "frame" ;;
    database) echo "frame database" ;;
    protocol) echo "frame protocol" ;;
    cli) echo "cli" ;;
    files) echo "frame files" ;;
    formats) echo "frame formats" ;;
    analysis) echo "frame database protocol formats analysis" ;;
    trace) echo "frame database protocol formats analysis trace" ;;
    session) echo "$device frame database protocol files formats analysis trace session" ;;
    decode) echo "frame database protocol cli formats analysis trace decode" ;;
    convert) echo "frame database cli formats analysis convert" ;;
    python) echo "$device_api $below_session session python" ;;
    bridge) echo "$device_api $below_session session bridge" ;;
    dialogs) echo "frame database protocol files formats analysis trace dialogs" ;;
    widgets) echo "$device_api $below_session session dialogs widgets" ;;
    plot | transportview | diagnosticswindow | dbeditor) echo "$device_api $below_session session dialogs widgets $1" ;;
    tracewindow) echo "$device_api $below_session session dialogs widgets plot transportview dbeditor tracewindow" ;;
    mainwindow) echo "$device_api $below_session session dialogs widgets plot transportview diagnosticswindow dbeditor tracewindow mainwindow" ;;
    program) echo "$device_api $below_session session dialogs widgets plot transportview diagnosticswindow dbeditor tracewindow mainwindow program" ;;
  esac
}

fail=0
cd "$src"
while IFS= read -r file; do
  from=$(layer "$file")
  if [ "$from" = unknown ]; then
    echo "$file: in no layer of docs/ARCHITECTURE.md"
    fail=1
    continue
  fi
  dir=$(dirname "$file")
  while IFS= read -r inc; do
    target=
    for candidate in "$dir/$inc" "$inc"; do
      if [ -e "$candidate" ]; then
        target=$(realpath -m --relative-to="$src" "$candidate")
        break
      fi
    done
    [ -n "$target" ] || continue # not ours (Qt, the system)
    case $target in
      ../*) echo "$file includes $inc, outside src/"; fail=1; continue ;;
    esac
    to=$(layer "$target")
    case " $(allowed "$from") " in
      *" $to "*) ;;
      *) echo "$file ($from) includes $inc ($target, $to)"; fail=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(.*\)".*/\1/p' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
[ $fail = 0 ] && echo "every include follows the layers"
exit $fail
