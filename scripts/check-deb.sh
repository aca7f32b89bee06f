#!/usr/bin/env bash
# Makes the Debian packages of build/ (cpack -G DEB), checks them with lintian (no error and no
# warning may remain), installs them with apt-get as a user would, and uses them: xpmhost from
# the PATH with its man page, and the README's C program and the C host of examples/ built
# against /usr with pkg-config (and CMake), the latter compared pixel for pixel with xpmhost. The
# packages are removed again at the end. Installs into the system, so it runs as root (CI does);
# the test suite checks the same packages unpacked instead.
# Usage: scripts/check-deb.sh   (after scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "check-deb.sh: installs packages into the system: run as root" >&2; exit 1; }
# cpack needs file; the check reads the man page with man-db and checks the packages with lintian.
bash scripts/install-deps.sh --tests
packages=(libxpmkernel1 xpmfilter libxpmfilter-dev xpmhost)
work=$(mktemp -d)
log=$PWD/build/check-deb.log
trap 'apt-get purge -y "${packages[@]}" >>"$log" 2>&1 || true; rm -rf "$work"' EXIT
cpack -G DEB --config build/CPackConfig.cmake -B "$work" >"$log" 2>&1
debs=()
for package in "${packages[@]}"; do
  deb=$(echo "$work/${package}"_*.deb)
  [[ -f $deb ]] || { echo "check-deb.sh: cpack made no package $package" >&2; exit 1; }
  debs+=("$deb")
  echo "check-deb.sh: $(basename "$deb"), $(du -k "$deb" | cut -f1) KB"
done
# lintian's errors (E:) and warnings (W:); its informational tags (I:) are advice.
lintian "${debs[@]}" >"$work/lintian.txt" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
  echo "check-deb.sh: lintian finds errors or warnings in the packages" >&2
  exit 1
fi
echo "check-deb.sh: lintian: no errors and no warnings"
DEBIAN_FRONTEND=noninteractive apt-get install -y "${debs[@]}" >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; echo "check-deb.sh: apt-get cannot install the packages" >&2; exit 1; }
cd "$work"
[[ $(command -v xpmhost) == /usr/bin/xpmhost ]] || { echo "check-deb.sh: no /usr/bin/xpmhost" >&2; exit 1; }
xpmhost info "$OLDPWD/examples/icon.xpm"
xpmhost convert "$OLDPWD/examples/icon.xpm" icon.png
[[ -s icon.png ]] || { echo "check-deb.sh: the installed xpmhost wrote no PNG" >&2; exit 1; }
man -w xpmhost >/dev/null
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
bash "$OLDPWD/tests/host/readme_program.sh" /usr "$OLDPWD" "$work/program" "$libdir"
bash "$OLDPWD/tests/host/example_host.sh" /usr "$OLDPWD" "$work/example" "$libdir"
