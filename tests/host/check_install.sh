#!/usr/bin/env bash
# Installs the build into an empty prefix, or with "deb" makes its Debian packages with cpack and
# unpacks them with dpkg-deb -x (nothing goes into the system), and uses what is there: the
# installed xpmhost converts a file with the installed module and kernel, its compressed man page
# is in place, the kernel library has its SONAME, and the README's C program and the C host of
# examples/ build against the prefix (readme_program.sh, example_host.sh).
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR [deb]   (LIBDIR as GNUInstallDirs
# gives it, lib/x86_64-linux-gnu on Debian)
set -euo pipefail
cmake=$1 build=$2 source=$3 libdir=$4 form=${5:-prefix}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [[ $form == deb ]]; then
  "$(dirname "$cmake")/cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; exit 1; }
  # Each package and what it must depend on: the libraries that its files link, from Debian's
  # packages, and the project's own packages at this version.
  while read -r package needs; do
    deb=$(echo "$scratch"/deb/"${package}"_*.deb)
    [[ -f $deb ]] || { echo "cpack made no package $package" >&2; exit 1; }
    depends=$(dpkg-deb -f "$deb" Depends)
    names=" $(sed 's/ ([^)]*)//g; s/,//g' <<<"$depends") "
    for needed in $needs; do
      [[ $names == *" $needed "* ]] ||
        { echo "$package does not depend on $needed: $depends" >&2; exit 1; }
    done
    dpkg-deb -x "$deb" "$scratch/root"
  done <<'PACKAGES'
libxpmkernel1 libc6 libstdc++6
xpmfilter libc6 libstdc++6
libxpmfilter-dev libxpmkernel1 xpmfilter
xpmhost libxpmkernel1 xpmfilter libc6 libstdc++6 libpng16-16 libimagequant0
PACKAGES
  [[ $(dpkg-deb -f "$(echo "$scratch"/deb/libxpmkernel1_*.deb)" Section) == libs ]] ||
    { echo "libxpmkernel1 is not in section libs" >&2; exit 1; }
  prefix=$scratch/root/usr
else
  prefix=$scratch/prefix
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
fi
for f in bin/xpmhost "$libdir/xpmfilter/libxpmfilter.so" "$libdir/libxpmkernel.so.1" \
         "$libdir/libxpmkernel.so" include/xpmfilter/xpmfilter.h include/xpmfilter/xpmkernel.h \
         share/man/man1/xpmhost.1.gz "$libdir/pkgconfig/xpmfilter.pc" \
         "$libdir/cmake/xpmfilter/xpmfilterConfig.cmake"; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
# Hosts link the kernel by its SONAME; the link name is only the -dev package's symbolic link.
[[ $(readelf -d "$prefix/bin/xpmhost" | sed -n 's/.*(NEEDED).*\[\(libxpmkernel.*\)\]/\1/p') == \
   libxpmkernel.so.1 ]] || { echo "xpmhost does not link libxpmkernel.so.1" >&2; exit 1; }
# No path of the build tree is needed: run from elsewhere, with nothing on the library path.
cd "$scratch"
env -u LD_LIBRARY_PATH "$prefix/bin/xpmhost" convert "$source/examples/icon.xpm" icon.png
[[ -s icon.png ]] || { echo "no output from the installed xpmhost" >&2; exit 1; }
if command -v man >/dev/null 2>&1; then
  page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/xpmhost.1.gz" 2>/dev/null)
  for heading in NAME SYNOPSIS EXAMPLES "SEE ALSO"; do
    grep -q "^$heading\$" <<<"$page" || { echo "the man page has no $heading section" >&2; exit 1; }
  done
  grep -Eq "xpmhost +- +show" <<<"$page" || { echo "man -l does not show the page" >&2; exit 1; }
fi
bash "$here/readme_program.sh" "$prefix" "$source" "$scratch/program" "$libdir"
bash "$here/example_host.sh" "$prefix" "$source" "$scratch/example" "$libdir"
echo "installed ($form) and ran from $prefix"
