#!/usr/bin/env bash
# Installs the build into an empty prefix and uses what is there: the installed xpmhost
# converts a file with the installed module and kernel, and its man page is in place.
# Usage: check_install.sh CMAKE BUILD_DIR EXAMPLES_DIR
set -euo pipefail
cmake=$1 build=$2 examples=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/xpmhost lib/libxpmfilter.so lib/libxpmkernel.so include/xpmfilter/xpmfilter.h \
         share/man/man1/xpmhost.1; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
# No path of the build tree is needed: run from elsewhere, with nothing on the library path.
cd "$prefix"
env -u LD_LIBRARY_PATH "$prefix/bin/xpmhost" convert "$examples/icon.xpm" icon.png
[[ -s icon.png ]] || { echo "no output from the installed xpmhost" >&2; exit 1; }
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/xpmhost.1" 2>/dev/null | grep -Eq "xpmhost +- +show" ||
    { echo "man -l does not show the page" >&2; exit 1; }
fi
echo "installed and ran from $prefix"
