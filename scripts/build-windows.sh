#!/usr/bin/env bash
# Cross-builds the module for 32-bit Windows (xpmfilter.dll, xpmkernel.dll and the Win32 test
# programs) with Debian's MinGW-w64 toolchain into build-win32/.
# With --test it also checks the DLLs' export and import tables and runs the Win32 tests under
# Wine, headless, in a fresh Wine prefix.
# Usage: scripts/build-windows.sh [--test] [--no-install]   (JOBS=n sets the parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
install=1
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=1 ;;
    --no-install) install=0 ;;
    *) echo "usage: $0 [--test] [--no-install]" >&2; exit 2 ;;
  esac
done
if [[ $install -eq 1 ]]; then bash scripts/install-deps.sh --windows; fi

build=build-win32
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_BUILD_HOST=OFF >/dev/null
jobs=${JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
echo "built $build/bin/xpmfilter.dll and $build/bin/xpmkernel.dll"
[[ $run_tests -eq 1 ]] || exit 0

# A Wine prefix of this run's own, so that no earlier state takes part; no display is needed.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/xpm-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1
bash tests/check_pe_tables.sh "$build/bin/xpmfilter.dll" "$build/bin/xpmkernel.dll" \
  "$build/xpmfilter.map" "$build/kernel_services.txt"
ctest --test-dir "$build" --output-on-failure -j"$jobs" -E '^module_pe_tables$'
