#!/usr/bin/env bash
# Builds the module, the kernel, the host and the tests, and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Quiet unless something fails: the build's output only when it fails, the suite's summary, and
# for failed tests ctest's own output of each, from a second run of only those.
if ! cmake --build build -j"$(nproc)" >build/build.log 2>&1; then
  cat build/build.log
  echo "test.sh: the build failed (build/build.log)" >&2
  exit 1
fi
if ctest --test-dir build -j"$(nproc)" >build/ctest.log 2>&1; then
  grep -E "tests passed|Total Test time" build/ctest.log
else
  ctest --test-dir build --rerun-failed --output-on-failure -j"$(nproc)" || true
  grep -E "tests passed|^\s+[0-9]+ - " build/ctest.log
  echo "test.sh: some tests failed (full log: build/ctest.log)" >&2
  exit 1
fi
