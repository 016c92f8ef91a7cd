#!/usr/bin/env bash
# Builds the Debian packages from the build folder and checks them as Debian
# does: molvar-tools (the command-line programs, Qt Core only) and molvar
# (the window, depending on it); every file where it belongs; lintian with
# no error and no warning; the manual pages, the desktop entry, the
# metainfo and the file types validated; the shell completion at work.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
tools=$(ls "$scratch"/out/molvar-tools_*.deb)
gui=$(ls "$scratch"/out/molvar_*.deb)
dpkg-deb -x "$tools" "$scratch/tools"
dpkg-deb -x "$gui" "$scratch/root"
python=$(ls "$scratch"/out/python3-molvar_*.deb 2>/dev/null || true)
[ -n "$python" ] && dpkg-deb -x "$python" "$scratch/python"

fail=0
check() { [ -e "$scratch/$1" ] || { echo "missing in package: $1"; fail=1; }; }
for f in usr/bin/molvar-bridge usr/bin/molvar-decode usr/bin/molvar-convert usr/lib/udev/rules.d/60-molvar.rules \
  usr/share/doc/molvar-tools/copyright usr/share/doc/molvar-tools/changelog.gz \
  usr/share/bash-completion/completions/molvar-convert usr/share/zsh/vendor-completions/_molvar; do
  check tools/$f
done
for page in molvar-bridge molvar-decode molvar-convert; do check tools/usr/share/man/man1/$page.1.gz; done
for f in usr/bin/molvar usr/share/applications/molvar.desktop usr/share/icons/hicolor/scalable/apps/molvar.svg \
  usr/share/man/man1/molvar.1.gz usr/share/doc/molvar/copyright usr/share/doc/molvar/changelog.gz \
  usr/share/doc/molvar/examples/demo.dbc usr/share/doc/molvar/examples/demo.vni usr/share/mime/packages/molvar.xml \
  usr/share/metainfo/io.github.molvar.molvar.metainfo.xml usr/share/bash-completion/completions/molvar; do
  check root/$f
done
for size in 16 22 24 32 48 64 128 256; do
  check root/usr/share/icons/hicolor/${size}x${size}/apps/molvar.png
done
[ -z "$(find "$scratch/root/usr/bin" -name 'molvar-*')" ] || { echo "the window's package holds command-line programs"; fail=1; }
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$scratch/root/usr/share/doc/molvar/copyright" &&
  grep -q '^License: GPL-3.0-or-later' "$scratch/root/usr/share/doc/molvar/copyright" ||
  { echo "copyright file is not machine-readable GPL-3.0-or-later"; fail=1; }

# Debian's own checks: no error, no warning (an override would need its
# reason beside it in the package).
lintian --no-tag-display-limit "$tools" "$gui" $python > "$scratch/lintian" 2>&1 || true
grep -E '^[EW]: ' "$scratch/lintian" && { echo "lintian reports errors or warnings"; fail=1; }
appstreamcli validate --pedantic --no-net "$scratch/root/usr/share/metainfo/io.github.molvar.molvar.metainfo.xml" \
  > "$scratch/appstream" 2>&1 || { cat "$scratch/appstream"; echo "metainfo does not validate"; fail=1; }
grep -q '^[EWIP]:' "$scratch/appstream" && { cat "$scratch/appstream"; echo "metainfo has remarks"; fail=1; }
desktop-file-validate "$scratch/root/usr/share/applications/molvar.desktop" || { echo "desktop entry does not validate"; fail=1; }
grep -q '^Exec=molvar %F$' "$scratch/root/usr/share/applications/molvar.desktop" || { echo "desktop entry takes no files"; fail=1; }
for page in "$scratch"/tools/usr/share/man/man1/*.1.gz "$scratch"/root/usr/share/man/man1/*.1.gz; do
  zcat "$page" > "$scratch/page.1"
  mandoc -T lint "$scratch/page.1" 2>&1 | sed "s|$scratch/page.1|$(basename "$page")|" | grep . && { echo "manual page has remarks"; fail=1; }
done

# The file types in a clean data folder, as a desktop installs them: each
# sample file by its extension and, where it has one, by its first bytes.
export XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/data:/usr/share" XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$scratch/data/mime/packages" "$scratch/samples"
cp "$scratch/root/usr/share/mime/packages/molvar.xml" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime" > /dev/null
printf '[Messages]\r\nn=0\r\n' > "$scratch/samples/bench.vni"
printf 'LOGG\0\0\0\0' > "$scratch/samples/drive.blf"
cp "$scratch/samples/drive.blf" "$scratch/samples/noname"
printf 'date Wed Jan 31 01:02:03 pm 2024\nbase hex  timestamps absolute\n' > "$scratch/samples/drive.asc"
printf ';$FILEVERSION=2.1\n' > "$scratch/samples/drive.trc"
printf 'VERSION ""\n' > "$scratch/samples/car.dbc"
printf '<NetworkDefinition/>\n' > "$scratch/samples/car.kcd"
printf 'FormatVersion=6.0\n' > "$scratch/samples/car.sym"
while read -r file type; do
  got=$(xdg-mime query filetype "$scratch/samples/$file" 2>/dev/null || true)
  [ "$got" = "$type" ] || { echo "$file is taken for $got, not $type"; fail=1; }
done <<'TYPES'
bench.vni application/x-molvar-setup
drive.blf application/x-blf
noname application/x-blf
drive.asc text/x-can-asc
drive.trc text/x-can-trc
car.dbc text/x-can-dbc
car.kcd application/x-can-kcd
car.sym text/x-can-sym
TYPES

# The completion: options, formats by name, an option's value after "=".
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _molvar_'"$2"' "$1"; printf "%s\n" "${COMPREPLY[@]}"' _ "$scratch/tools/usr/share/bash-completion/completions/molvar-convert" "$@"
}
[ "$(complete_words molvar-convert convert --to blf | tr '\n' ' ')" = "blf " ] || { echo "completion: --to's formats"; fail=1; }
options=$(complete_words molvar-convert convert --t)
grep -qx -- '--to=' <<< "$options" || { echo "completion: options"; fail=1; }
[ "$(complete_words molvar-decode decode --database=x | wc -l)" -le 1 ] || { echo "completion: --database="; fail=1; }
zsh -n "$scratch/tools/usr/share/zsh/vendor-completions/_molvar" || { echo "zsh completion does not parse"; fail=1; }

# What each package needs: the tools Qt Core and not the desktop; the
# window the tools and its libraries; no program links the USB library,
# which is loaded at run time.
tools_depends=$(dpkg-deb -f "$tools" Depends)
for dep in libusb-0.1-4 libqt6core6 libdeflate0; do
  grep -q "$dep" <<< "$tools_depends" || { echo "molvar-tools does not depend on $dep: $tools_depends"; fail=1; }
done
grep -qE 'libqt6(gui|widgets|charts)' <<< "$tools_depends" && { echo "molvar-tools needs a desktop: $tools_depends"; fail=1; }
depends=$(dpkg-deb -f "$gui" Depends)
for dep in "molvar-tools (= " libusb-0.1-4 libqt6widgets6 libudev1 qt6-qpa-plugins; do
  grep -qF "$dep" <<< "$depends" || { echo "molvar does not depend on $dep: $depends"; fail=1; }
done
for prog in tools/usr/bin/molvar-bridge tools/usr/bin/molvar-decode tools/usr/bin/molvar-convert root/usr/bin/molvar; do
  grep -q 'libusb' <<< "$(readelf -d "$scratch/$prog")" && { echo "$prog links libusb directly"; fail=1; }
  grep -q '\.debug_info' <<< "$(readelf -S "$scratch/$prog")" && { echo "$prog is not stripped"; fail=1; }
done
grep -q 'ATTR{idVendor}=="20a0", ATTR{idProduct}=="41e8", TAG+="uaccess"' "$scratch/tools/usr/lib/udev/rules.d/60-molvar.rules" ||
  { echo "udev rule does not grant access to the adapter"; fail=1; }
# The Python module where Debian's python3 finds it, imported from the
# package and at work.
if [ -n "$python" ]; then
  check python/usr/lib/python3/dist-packages/molvar/__init__.py
  check python/usr/share/doc/python3-molvar/copyright
  printf '(1700000000.000000) can0 123#1122\n' > "$scratch/one.log"
  PYTHONPATH="$scratch/python/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, molvar
assert molvar.__file__.startswith(sys.argv[2]), molvar.__file__
f = molvar.read(sys.argv[1])
assert list(f["id"]) == [0x123] and bytes(f["data"][0, :2]) == b"\x11\x22"' "$scratch/one.log" "$scratch/python" ||
    { echo "the packaged module does not read a log"; fail=1; }
  grep -q 'python3-numpy' <<< "$(dpkg-deb -f "$python" Depends)" || { echo "python3-molvar does not depend on numpy"; fail=1; }
else
  echo "no python3-molvar package"; fail=1
fi
[ $fail = 0 ] && echo "packages ok: $(basename "$tools") $(basename "$gui") $(basename "$python")"
exit $fail
