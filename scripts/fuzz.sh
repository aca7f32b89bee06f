#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each from its seed corpus for a while, as many at once as there are cores. Any finding
# fails the run and prints the reproducer (base64 and hex dump) and the fuzzer's report.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [build directory, default build-fuzz]
# Reproduce a finding: build-fuzz/fuzz/fuzz_<target> <crash file>
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/parallel.sh
seconds=${1:-60}
build=${2:-build-fuzz}
jobs=$(nproc)
bash scripts/install-deps.sh --fuzz

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_BUILD_FUZZ=ON -DXPM_SANITIZE=ON -DXPM_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j"$jobs"

# The targets this build made, each with its libFuzzer options (fuzz/CMakeLists.txt).
declare -A options=()
targets=()
while read -r name flags; do
  targets+=("$name")
  options[$name]=$flags
done <"$build/fuzz/targets.txt"

out="$build/fuzz-runs"
rm -rf "$out"
mkdir -p "$out"
run() {
  local name=$1 dir="$out/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  local args
  read -r -a args <<<"${options[$name]}"
  args+=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$dir/findings/")
  # New inputs go to the run's own corpus directory; the seeds in the tree stay as they are.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TMPDIR="$dir" "$build/fuzz/fuzz_$name" "${args[@]}" "$dir/corpus" "fuzz/corpus/$name" \
    >"$dir/log" 2>&1
}
inParallel "$jobs" run "${targets[@]}"

failed=0
for name in "${targets[@]}"; do
  dir="$out/$name"
  stats=$(grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$dir/log" |
          sed 's/^stat:://' | tr -s ' \n' ' ' || true)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "$dir/log" | tail -1 || true)
  findings=("$dir"/findings/*)
  if [[ -e "${findings[0]}" ]] || ! grep -q '^Done [0-9]* runs' "$dir/log"; then
    failed=1
    echo "== fuzz_$name: FINDING"
    # The fuzzer's report: from the sanitizer's or libFuzzer's first error line on, without the
    # shadow memory map.
    sed -n '/ERROR\|runtime error\|deadly signal\|Timeout\|out-of-memory/,$p' "$dir/log" |
      sed '/^Shadow bytes around/,/^  Right alloca redzone/d' | head -n 150 || true
    for f in "${findings[@]}"; do
      [[ -e "$f" ]] || continue
      echo "-- $f ($(stat -c %s "$f") bytes), base64 (the first 15 KB):"
      base64 -w 100 "$f" | head -n 200
      echo "-- hex dump (first 1 KB):"
      od -A x -t x1z "$f" | head -n 64
    done
  else
    echo "== fuzz_$name: clean, $cov, $stats"
  fi
done
exit "$failed"
