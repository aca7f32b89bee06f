#!/usr/bin/env bash
# Installs the build into an empty prefix, or with "deb" makes its Debian package with cpack and
# unpacks it with dpkg-deb -x (nothing goes into the system), and uses what is there: the
# installed xpmhost converts a file with the installed module and kernel, its man page is in
# place, and the README's C program builds against the prefix (readme_program.sh).
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR [deb]
set -euo pipefail
cmake=$1 build=$2 source=$3 form=${4:-prefix}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [[ $form == deb ]]; then
  "$(dirname "$cmake")/cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; exit 1; }
  deb=$(echo "$scratch"/deb/xpmfilter_*.deb)
  # The libraries that xpmhost and the module link come from Debian's packages.
  for needed in libc6 libstdc++6 libpng16-16 libimagequant0; do
    dpkg-deb -f "$deb" Depends | grep -q "\b$needed\b" ||
      { echo "$deb does not depend on $needed" >&2; exit 1; }
  done
  dpkg-deb -x "$deb" "$scratch/root"
  prefix=$scratch/root/usr
else
  prefix=$scratch/prefix
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
fi
for f in bin/xpmhost lib/libxpmfilter.so lib/libxpmkernel.so include/xpmfilter/xpmfilter.h \
         share/man/man1/xpmhost.1 lib/pkgconfig/xpmfilter.pc lib/cmake/xpmfilter/xpmfilterConfig.cmake; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
# No path of the build tree is needed: run from elsewhere, with nothing on the library path.
cd "$scratch"
env -u LD_LIBRARY_PATH "$prefix/bin/xpmhost" convert "$source/examples/icon.xpm" icon.png
[[ -s icon.png ]] || { echo "no output from the installed xpmhost" >&2; exit 1; }
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/xpmhost.1" 2>/dev/null | grep -Eq "xpmhost +- +show" ||
    { echo "man -l does not show the page" >&2; exit 1; }
fi
bash "$here/readme_program.sh" "$prefix" "$source" "$scratch/program"
echo "installed ($form) and ran from $prefix"
