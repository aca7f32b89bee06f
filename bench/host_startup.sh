#!/usr/bin/env bash
# Start-up of xpmhost: one icon converted from XPM to PNG, the way a script or a build converts
# many, against netpbm's two-process pipeline `xpmtoppm | pnmtopng` on the same icon. Prints the
# best of a few rounds of RUNS conversions each, per conversion, and the ratio of the two. Every
# conversion writes a new file: replacing one costs what the file system makes it cost (ext4
# flushes a file renamed over another at once), which is not start-up.
#
#   bash bench/host_startup.sh [BUILD_DIR] [ICON.xpm]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
icon=${2:-examples/icon.xpm}
host=${HOST:-$build/xpmhost}
for program in "$host" /usr/bin/xpmtoppm /usr/bin/pnmtopng; do
  [[ -x $program ]] || { echo "host_startup.sh: $program is missing" >&2; exit 1; }
done
runs=${RUNS:-200}
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The best wall time in milliseconds of `rounds` rounds of `runs` times the shell command, which
# writes "$out/$i.png".
best() {
  local command=$1 fastest="" start end elapsed out
  for ((round = 0; round < rounds; ++round)); do
    out=$work/$round
    mkdir "$out"
    start=$(date +%s%N)
    for ((i = 0; i < runs; ++i)); do eval "$command"; done
    end=$(date +%s%N)
    rm -rf "$out"
    elapsed=$(((end - start) / 1000))
    [[ -z $fastest || $elapsed -lt $fastest ]] && fastest=$elapsed
  done
  awk -v us="$fastest" -v n="$runs" 'BEGIN { printf "%.3f", us / n / 1000 }'
}

"$host" convert "$icon" "$work/check.png" || { echo "host_startup.sh: $host cannot convert $icon" >&2; exit 1; }
ours=$(best '"$host" convert "$icon" "$out/$i.png"')
theirs=$(best '/usr/bin/xpmtoppm "$icon" 2>/dev/null | /usr/bin/pnmtopng >"$out/$i.png" 2>/dev/null')
printf '%-32s %8s\n' "$(basename "$icon") XPM to PNG" "ms each"
printf '%-32s %8s\n' "xpmhost convert" "$ours"
printf '%-32s %8s\n' "xpmtoppm | pnmtopng" "$theirs"
printf '%-32s %8s\n' "ratio (goal at most 0.80)" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
