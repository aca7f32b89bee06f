#!/usr/bin/env bash
# Makes the Debian package of build/ (cpack -G DEB), installs it with apt-get as a user would,
# and uses it: xpmhost from the PATH with its man page, and the README's C program built against
# /usr with pkg-config and CMake. The package is removed again at the end. Installs into the
# system, so it runs as root (CI does); the test suite checks the same package unpacked instead.
# Usage: scripts/check-deb.sh   (after scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "check-deb.sh: installs a package into the system: run as root" >&2; exit 1; }
# cpack needs file; the check reads the man page with man-db.
bash scripts/install-deps.sh --tests
work=$(mktemp -d)
log=$PWD/build/check-deb.log
trap 'apt-get purge -y xpmfilter >>"$log" 2>&1 || true; rm -rf "$work"' EXIT
cpack -G DEB --config build/CPackConfig.cmake -B "$work" >"$log" 2>&1
deb=$(echo "$work"/xpmfilter_*.deb)
echo "check-deb.sh: $(basename "$deb"), $(du -k "$deb" | cut -f1) KB"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; echo "check-deb.sh: apt-get cannot install $deb" >&2; exit 1; }
cd "$work"
[[ $(command -v xpmhost) == /usr/bin/xpmhost ]] || { echo "check-deb.sh: no /usr/bin/xpmhost" >&2; exit 1; }
xpmhost info "$OLDPWD/examples/icon.xpm"
xpmhost convert "$OLDPWD/examples/icon.xpm" icon.png
[[ -s icon.png ]] || { echo "check-deb.sh: the installed xpmhost wrote no PNG" >&2; exit 1; }
man -w xpmhost >/dev/null
bash "$OLDPWD/tests/host/readme_program.sh" /usr "$OLDPWD" "$work/program"
