#!/usr/bin/env bash
# Builds the module and the reference host, then shows what the host does with a bundled
# example: what fltInfo reports, a conversion to PNG, and the picture in the terminal. Installs only
# what the module, the kernel and the host need, so a build/ that it configures first leaves the
# tests out (scripts/test.sh installs their packages and turns them on); one that is configured
# already keeps its options, so that the two scripts do not turn the tests off and on in turn and
# rebuild them each time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [[ -f build/CMakeCache.txt ]]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_BUILD_TESTS=OFF >/dev/null
fi
if ! cmake --build build -j"$(nproc)" --target xpmhost xpmfilter >build/build.log 2>&1; then
  cat build/build.log
  echo "example.sh: the build failed (build/build.log)" >&2
  exit 1
fi
example=examples/icon.xpm
echo "\$ xpmhost info $example"
build/xpmhost info "$example"
echo "\$ xpmhost convert $example build/icon.png"
build/xpmhost convert "$example" build/icon.png && echo "wrote build/icon.png"
echo "\$ xpmhost view $example"
build/xpmhost view --color "$example"
