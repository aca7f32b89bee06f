#!/usr/bin/env bash
# Builds the module, the kernel, the host and the tests, and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_BUILD_TESTS=ON >/dev/null
# Quiet unless something fails: the build's output only when it fails, the suite's summary, every
# skipped test with its reason (whether the suite passed or not), and for failed tests ctest's own
# output of each, from a second run of only those.
if ! cmake --build build -j"$(nproc)" >build/build.log 2>&1; then
  cat build/build.log
  echo "test.sh: the build failed (build/build.log)" >&2
  exit 1
fi

# The skipped tests of build/ctest.log, each with the reason it gave: they run once more, alone
# and verbose (build/skipped.log); the reason is what the test printed after GoogleTest's
# "Skipped", or else its last line of output.
show_skips() {
  local skipped number name
  skipped=$(sed -nE 's/^\s+([0-9]+) - (.*) \(Skipped\)$/\1 \2/p' build/ctest.log)
  [[ -n $skipped ]] || return 0
  ctest --test-dir build -V -I "0,0,0,$(cut -d' ' -f1 <<<"$skipped" | paste -sd, -)" \
    >build/skipped.log 2>&1 || true
  echo "skipped:"
  while read -r number name; do
    echo "  $name: $(sed -n "s/^$number: //p" build/skipped.log | awk '
      /: Skipped$/ { on = 1; next }
      /^\[  SKIPPED \]/ { on = 0 }
      on { reason = reason (reason == "" ? "" : " ") $0 }
      NF { last = $0 }
      END { print reason != "" ? reason : last }')"
  done <<<"$skipped"
}

# What every test printed is kept in build/test-output.log (ctest's own record of the run, which
# the runs below would replace).
status=0
ctest --test-dir build -j"$(nproc)" >build/ctest.log 2>&1 || status=$?
cp build/Testing/Temporary/LastTest.log build/test-output.log
if [[ $status -eq 0 ]]; then
  grep -E "tests passed|Total Test time" build/ctest.log
  show_skips
else
  ctest --test-dir build --rerun-failed --output-on-failure -j"$(nproc)" || true
  # The failed tests, then the skipped ones with their reasons.
  grep -E "tests passed|^\s+[0-9]+ - " build/ctest.log | grep -v ' (Skipped)$' || true
  show_skips
  echo "test.sh: some tests failed (full log: build/ctest.log)" >&2
  exit 1
fi
