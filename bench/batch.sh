#!/usr/bin/env bash
# A batch of real icons to PNG in one `xpmhost convert --output-dir`: one file after the other
# (-j 1) against the default of one worker for every core, in one run. Prints the median wall time
# of each over a few rounds, their ratio (the goal is at most 0.25 on 15 cores), and the system
# calls per icon of the batch on every core, counted with `strace -c -f` (the goal is at most 20).
# The two batches' outputs are compared byte for byte.
#
#   bash bench/batch.sh [BUILD_DIR] [ICONS]
#
# ICONS (default 2000) XPM files of at most 64 KB that begin with the XPM comment are taken from
# the corpus that scripts/fetch-corpus.sh fetches (into ~/.cache/xpm-corpus; it is run when the
# corpus is missing) and copied under names of their own into one directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-2000}
host=$build/xpmhost
[[ -x $host ]] || { echo "batch.sh: $host is missing" >&2; exit 1; }
corpus="${XPM_CORPUS_DIR:-${HOME:-/tmp}/.cache/xpm-corpus}/files"
[[ -d $corpus ]] || bash scripts/fetch-corpus.sh
rounds=${ROUNDS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/icons"
python3 - "$corpus" "$work/icons" "$count" <<'PY'
import os, re, shutil, sys
corpus, into, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
found = []
for directory, _, names in os.walk(corpus):
    for name in names:
        path = os.path.join(directory, name)
        if not name.endswith(".xpm") or os.path.getsize(path) > 65536:
            continue
        with open(path, "rb") as f:
            if re.match(rb"[ \t]*/\*[ \t]*xpm[ \t]*\*/", f.read(64), re.I):
                found.append(path)
for i, path in enumerate(sorted(found)[:count]):
    shutil.copy(path, os.path.join(into, "%05d-%s" % (i, re.sub(r"[^\w.-]", "_", os.path.basename(path)))))
PY
icons=$(find "$work/icons" -type f | wc -l)
cores=$(nproc)

# The median wall time in milliseconds of `rounds` batches with the given --jobs into out-JOBS.
median() {
  local jobs=$1 times=() i start end
  for ((i = 0; i < rounds; i++)); do
    rm -rf "$work/out-$jobs"
    start=$(date +%s%N)
    "$host" convert --jobs "$jobs" --to png --output-dir "$work/out-$jobs" "$work"/icons/* \
      2>/dev/null || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((rounds / 2 + 1))p"
}

serial=$(median 1)
parallel=$(median "$cores")
diff -r "$work/out-1" "$work/out-$cores" >/dev/null || { echo "batch.sh: the outputs differ" >&2; exit 1; }

calls=unknown
if command -v strace >/dev/null; then
  rm -rf "$work/out-strace"
  strace -f -c -o "$work/strace.txt" "$host" convert --to png --output-dir "$work/out-strace" \
    "$work"/icons/* 2>/dev/null || true
  calls=$(awk -v t="$(awk '$NF == "total" { print $4 }' "$work/strace.txt")" -v n="$icons" \
    'BEGIN { printf "%.1f", t / n }')
fi

echo "batch of $icons icons to PNG, $cores cores, median of $rounds rounds"
printf '  -j 1:   %6d ms\n' "$serial"
printf '  -j %-3s %6d ms\n' "$cores:" "$parallel"
awk -v p="$parallel" -v s="$serial" 'BEGIN { printf "  ratio:  %.2f of the serial wall time (goal: at most 0.25 on 15 cores)\n", p / s }'
echo "  system calls per icon: $calls (goal: at most 20)"
