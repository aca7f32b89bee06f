#!/usr/bin/env bash
# Builds the C host of examples/ (examples/c_host.c) against an installed prefix with its
# pkg-config file, as its comment says, and runs it on every picture of examples/: it must load,
# print and save each one, and the picture it prints must equal, pixel for pixel, what the
# prefix's xpmhost makes of the same file (xpmhost convert --opaque to PNG, read back with
# netpbm's pngtopnm; without netpbm that comparison is skipped, with its reason). CC and CFLAGS
# choose the compiler and add to its flags; SANITIZED_DLOPEN=1 as for readme_program.sh.
# Usage: example_host.sh PREFIX SOURCE_DIR WORK_DIR LIBDIR
set -euo pipefail
prefix=$1 source=$2 work=$3 libdir=$4
mkdir -p "$work"
pc() {
  PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" pkg-config --define-variable=prefix="$prefix" "$@" \
    xpmfilter
}
# shellcheck disable=SC2046,SC2086  # the flags are words
"${CC:-cc}" ${CFLAGS:-} -std=c11 -Wall -Wextra -Werror -o "$work/c_host" \
  "$source/examples/c_host.c" $(pc --cflags --libs) -ldl \
  -Wl,-rpath,"$(pc --variable=libdir)" -Wl,-rpath,"$(pc --variable=moduledir)"
library_path=()
[[ -z ${SANITIZED_DLOPEN:-} ]] || library_path=(LD_LIBRARY_PATH="$prefix/$libdir/xpmfilter")
compare=1
command -v pngtopnm >/dev/null && command -v ppmtoppm >/dev/null ||
  { compare=0; echo "example_host.sh: skipped the comparison with xpmhost: no netpbm (pngtopnm)"; }
count=0
for picture in "$source"/examples/*.xpm; do
  name=$(basename "$picture" .xpm)
  env -u LD_LIBRARY_PATH "${library_path[@]}" "$work/c_host" "$picture" "$work/$name.xpm" \
    "$work/$name.ppm" >"$work/$name.out" ||
    { cat "$work/$name.out"; echo "examples/c_host.c failed on $picture" >&2; exit 1; }
  grep -q "loads again with the same pixels" "$work/$name.out" ||
    { echo "examples/c_host.c did not save $picture" >&2; exit 1; }
  if ((compare)); then
    env -u LD_LIBRARY_PATH "$prefix/bin/xpmhost" convert --opaque "$picture" "$work/$name.png"
    pngtopnm "$work/$name.png" | ppmtoppm >"$work/$name.xpmhost.ppm" 2>/dev/null
    cmp -s "$work/$name.ppm" "$work/$name.xpmhost.ppm" ||
      { echo "examples/c_host.c and xpmhost see other pixels in $picture" >&2; exit 1; }
  fi
  count=$((count + 1))
done
echo "examples/c_host.c builds against $prefix and loads, prints and saves $count pictures" \
     "$( ((compare)) && echo "as xpmhost reads them")"
