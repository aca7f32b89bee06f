#!/usr/bin/env bash
# Color reduction of a photograph to a standard 8-bit XPM file: xpmhost against ImageMagick's
# `convert -colors 256`, side by side. Prints the best wall time of a few rounds, the CPU time of
# that round, and the PSNR of each result against the photograph.
#
#   bash bench/reduce_colors.sh [BUILD_DIR] [PHOTO.png]
#
# Without PHOTO, a 1920 x 1080 picture of photographic detail is made with ImageMagick (a seeded
# plasma fractal, slightly blurred: smooth gradients, noise, over a million colors). Both results
# are decoded by xpmhost, which reads 8-bit XPM exactly, and compared with ImageMagick's `compare`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
host=$build/xpmhost
convert=/usr/bin/convert-im6.q16
compare=/usr/bin/compare-im6.q16
for program in "$host" "$convert" "$compare"; do
  [[ -x $program ]] || { echo "reduce_colors.sh: $program is missing" >&2; exit 1; }
done
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${2:-}
if [[ -z $photo ]]; then
  photo=$work/photo.png
  "$convert" -seed 7 -size 1920x1080 plasma:fractal -blur 0x1 "$photo"
fi

# The best wall time of `rounds` runs of the command, with the user and system time of that run.
measure() {
  local best="" line
  for ((i = 0; i < rounds; ++i)); do
    line=$(TIMEFORMAT='%R %U %S'; { time "$@" >/dev/null 2>&1; } 2>&1)
    if [[ -z $best ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$best"
}

psnr() {
  "$host" convert "$1" "$1.png" >/dev/null 2>&1
  "$compare" -metric PSNR "$photo" "$1.png" null: 2>&1 || true
}

# name, output, command...: one line of the table; the wall time also as a ratio to
# ImageMagick's, which is measured first.
reference=""
report() {
  local name=$1 out=$2 wall user system
  shift 2
  read -r wall user system <<<"$(measure "$@")"
  reference=${reference:-$wall}
  printf '%-34s %7.3f %7.3f %7.2f %8.2f\n' "$name" "$wall" \
    "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    "$(awk -v w="$wall" -v r="$reference" 'BEGIN { print w / r }')" "$(psnr "$out")"
}
printf '%-34s %7s %7s %7s %8s\n' "$(basename "$photo") ($(identify-im6.q16 -format %wx%h "$photo"))" \
  "wall s" "CPU s" "wall/IM" "PSNR dB"
report "ImageMagick convert -colors 256" "$work/im.xpm" "$convert" "$photo" -colors 256 "$work/im.xpm"
report "xpmhost convert (dithered)" "$work/ours.xpm" "$host" convert "$photo" "$work/ours.xpm"
report "xpmhost convert --no-dither" "$work/flat.xpm" "$host" convert "$photo" "$work/flat.xpm" \
  --no-dither
