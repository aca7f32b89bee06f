#!/usr/bin/env bash
# Runs the tests of a build directory under valgrind's memcheck. Each GoogleTest executable runs
# once for all its selected tests, split into as many shards as there are cores, instead of once
# per test as ctest would start it: valgrind's start-up is most of the cost. Other tests run as
# ctest would run them. The xpmhost processes that the host tests start run under memcheck too.
# An error or a definite leak in any process sets its exit status to 99, which fails its part;
# each failing part is printed.
# Usage: scripts/memcheck.sh [build directory, default build] [ctest selection, e.g. -LE peers]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/parallel.sh
build=${1:-build}
shift || true
jobs=$(nproc)
bash scripts/install-deps.sh --valgrind
# Only definite leaks are errors, and only they are shown: a host test that reads what an xpmhost
# child wrote on standard error sees nothing of blocks that the child still reaches when it ends.
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
          --show-leak-kinds=definite --trace-children=yes "--trace-children-skip=/usr/*,/bin/*")

# "directory<TAB>command" for every test, as ctest would run it.
listing=$(ctest --test-dir "$build" -N -V "$@" | awk '
  /^[0-9]+: Test command: / { sub(/^[0-9]+: Test command: /, ""); command = $0 }
  /^[0-9]+: Working Directory: / { sub(/^[0-9]+: Working Directory: /, ""); print $0 "\t" command }')
[[ -n "$listing" ]] || { echo "memcheck.sh: no tests in $build" >&2; exit 1; }

out="$build/memcheck"
rm -rf "$out"
mkdir -p "$out"
# One line per GoogleTest executable with the filters of its selected tests joined by ':', and
# one per other test.
parts=()  # "directory<TAB>index/shards<TAB>command"; "-" for a command as ctest gives it
while IFS=$'\t' read -r dir exe filter; do
  if [[ -n "$filter" ]]; then
    separators=${filter//[^:]/}
    shards=$((${#separators} + 1 < jobs ? ${#separators} + 1 : jobs))
    for ((i = 0; i < shards; i++)); do
      parts+=("$dir"$'\t'"$i/$shards"$'\t'"$exe --gtest_filter=$filter")
    done
  else
    parts+=("$dir"$'\t'"-"$'\t'"$exe")
  fi
done < <(printf '%s\n' "$listing" | awk -F'\t' '
  match($2, /"--gtest_filter=[^"]*"/) {
    split($2, w, " ")
    f = substr($2, RSTART + 16, RLENGTH - 17)
    if (!(w[1] in filters)) { order[++n] = w[1]; dirs[w[1]] = $1; filters[w[1]] = f }
    else filters[w[1]] = filters[w[1]] ":" f
    next
  }
  { print $1 "\t" $2 "\t" }
  END { for (i = 1; i <= n; i++) print dirs[order[i]] "\t" order[i] "\t" filters[order[i]] }')

runPart() {
  local n=$1 dir shard command status=0
  IFS=$'\t' read -r dir shard command <<<"${parts[$n]}"
  if [[ "$shard" == "-" ]]; then
    (cd "$dir" && eval "${memcheck[*]@Q} $command") >"$out/$n.log" 2>&1 || status=$?
  else
    (cd "$dir" && GTEST_SHARD_INDEX=${shard%/*} GTEST_TOTAL_SHARDS=${shard#*/} \
       "${memcheck[@]}" ${command%% *} "${command#* }" --gtest_brief=1) >"$out/$n.log" 2>&1 ||
      status=$?
  fi
  echo "$status" >"$out/$n.status"
}

inParallel "$jobs" runPart "${!parts[@]}"

failed=0
for n in "${!parts[@]}"; do
  status=$(cat "$out/$n.status" 2>/dev/null || echo missing)
  if [[ "$status" != 0 ]]; then
    failed=1
    part=${parts[$n]//$'\t'/ }
    echo "== memcheck FAILED (status $status): ${part:0:200}"
    cat "$out/$n.log"
  fi
done
((failed == 0)) && echo "memcheck: ${#parts[@]} parts clean"
exit "$failed"
