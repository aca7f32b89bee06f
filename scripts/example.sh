#!/usr/bin/env bash
# Builds the module and the reference host, then shows what the host does with a bundled
# example: what fltInfo reports, a conversion to PNG, and the picture in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
