#!/usr/bin/env bash
# The linker holds the layers too: the frame layer's library links whole with
# nothing but Qt Core and nothing left undefined, and the same library with a
# call into the trace layer planted in it does not, the call named.
#   test_link_layers.sh CXX FRAME_LAYER_ARCHIVE QT_CORE_LIBRARY
set -uo pipefail
cxx=$1 archive=$2 qtcore=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
link() { # link ARCHIVE: the archive whole as a shared library
  "$cxx" -shared -o "$work/layer.so" -Wl,--whole-archive "$1" -Wl,--no-whole-archive "$qtcore" \
    -Wl,--no-undefined > "$work/out" 2>&1
}
link "$archive" || { echo "FAIL the frame layer does not link on its own: $(cat "$work/out")"; fail=1; }

cat > "$work/planted.cpp" <<'CPP'
class TTraceStore {
public:
  void Publish(bool last);
};
void PlantedInTheFrameLayer(TTraceStore &store) { store.Publish(true); }
CPP
"$cxx" -fPIC -c "$work/planted.cpp" -o "$work/planted.o" || exit 1
cp "$archive" "$work/planted.a"
ar q "$work/planted.a" "$work/planted.o"
if link "$work/planted.a"; then
  echo "FAIL a call into the trace layer linked"
  fail=1
elif ! grep -q "TTraceStore::Publish" "$work/out"; then
  echo "FAIL the link did not name the call: $(cat "$work/out")"
  fail=1
fi
[ $fail = 0 ] && echo "the layers hold at link time"
exit $fail
