#!/usr/bin/env bash
# Color reduction of photographs to 256 colors, dithered and not: xpmhost against pngquant and
# ImageMagick's `convert -colors 256`, side by side. For each photograph and tool it prints the
# best wall time of a few rounds, the CPU time of that round, the ratio to ImageMagick's dithered
# wall time and the PSNR of the result against the photograph; then whether xpmhost reached its
# goals (at least pngquant's PSNR in each mode, in no more wall time than ImageMagick's).
#
#   bash bench/reduce_colors.sh [BUILD_DIR] [PHOTO.png...]
#
# Without photographs named, it uses four photographs of Debian's mate-backgrounds package
# (1680 x 1050 to 2560 x 1600), fetched once with `apt-get download` into $XPM_BENCH_CACHE (default
# ~/.cache/xpmfilter-bench), unpacked there and never installed. PHOTOS=synthetic, or a failed
# download, uses instead a 1920 x 1080 picture of photographic detail made with ImageMagick (a
# seeded plasma fractal, slightly blurred: smooth gradients, noise, over a million colors).
# ROUNDS (default 3) sets the rounds. The XPM results are decoded by xpmhost, which reads 8-bit XPM
# exactly, and every result is compared with ImageMagick's `compare -metric PSNR`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
host=$build/xpmhost
convert=/usr/bin/convert-im6.q16
compare=/usr/bin/compare-im6.q16
for program in "$host" "$convert" "$compare"; do
  [[ -x $program ]] || { echo "reduce_colors.sh: $program is missing" >&2; exit 1; }
done
pngquant=$(command -v pngquant || true)
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The photographs of mate-backgrounds used, as PNG files in the cache (converted from its JPEGs).
fetch_photos() {
  local cache=${XPM_BENCH_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/xpmfilter-bench} name
  local names=(Dune Aqua Garden YellowFlower)
  local missing=0
  for name in "${names[@]}"; do [[ -s $cache/$name.png ]] || missing=1; done
  if ((missing)); then
    mkdir -p "$cache"
    (cd "$cache" && apt-get download -q mate-backgrounds >/dev/null 2>&1) || return 1
    dpkg-deb -x "$cache"/mate-backgrounds_*.deb "$work/deb" || return 1
    for name in "${names[@]}"; do
      "$convert" "$work/deb/usr/share/backgrounds/mate/nature/$name.jpg" "$cache/$name.png" ||
        return 1
    done
    rm -rf "$work/deb" "$cache"/mate-backgrounds_*.deb
  fi
  for name in "${names[@]}"; do echo "$cache/$name.png"; done
}

photos=("$@")
if [[ ${#photos[@]} -eq 0 && ${PHOTOS:-} != synthetic ]]; then
  mapfile -t photos < <(fetch_photos || true)
fi
if [[ ${#photos[@]} -eq 0 ]]; then
  photos=("$work/plasma.png")
  "$convert" -seed 7 -size 1920x1080 plasma:fractal -blur 0x1 "${photos[0]}"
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

# The PSNR of a result against the photograph; an XPM result is decoded to PNG first.
psnr() {
  local result=$1
  if [[ $result == *.xpm ]]; then
    "$host" convert "$result" "$result.png" >/dev/null 2>&1
    result=$result.png
  fi
  "$compare" -metric PSNR "$photo" "$result" null: 2>&1 || true
}

# name, output, command...: one line of the table, and its wall time and PSNR in `wall` and `db`.
reference=""
report() {
  local name=$1 out=$2 user system
  shift 2
  read -r wall user system <<<"$(measure "$@")"
  reference=${reference:-$wall}
  db=$(psnr "$out")
  printf '  %-38s %7.3f %7.3f %7.2f %8.2f\n' "$name" "$wall" \
    "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    "$(awk -v w="$wall" -v r="$reference" 'BEGIN { print w / r }')" "$db"
}

at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

goals=()
for photo in "${photos[@]}"; do
  reference=""
  printf '%-40s %7s %7s %7s %8s\n' "$(basename "$photo") ($(identify-im6.q16 -format %wx%h "$photo"))" \
    "wall s" "CPU s" "wall/IM" "PSNR dB"
  report "ImageMagick convert -colors 256" "$work/im.xpm" "$convert" "$photo" -colors 256 \
    "$work/im.xpm"
  im_wall=$wall
  report "ImageMagick convert +dither -colors 256" "$work/im-flat.xpm" "$convert" "$photo" \
    +dither -colors 256 "$work/im-flat.xpm"
  pq_db="" pq_flat_db=""
  if [[ -n $pngquant ]]; then
    report "pngquant (dithered)" "$work/pq.png" "$pngquant" --force --output "$work/pq.png" \
      "$photo"
    pq_db=$db
    report "pngquant --nofs" "$work/pq-flat.png" "$pngquant" --nofs --force --output \
      "$work/pq-flat.png" "$photo"
    pq_flat_db=$db
  else
    echo "  pngquant: not installed (scripts/install-deps.sh --tests installs it)"
  fi
  report "xpmhost convert (dithered)" "$work/ours.xpm" "$host" convert "$photo" "$work/ours.xpm"
  ours_wall=$wall ours_db=$db
  report "xpmhost convert --no-dither" "$work/flat.xpm" "$host" convert "$photo" \
    "$work/flat.xpm" --no-dither
  flat_wall=$wall flat_db=$db
  verdict="$(basename "$photo"):"
  at_least "$im_wall" "$ours_wall" && verdict+=" dithered in time" || verdict+=" dithered SLOWER"
  at_least "$im_wall" "$flat_wall" && verdict+=", undithered in time" ||
    verdict+=", undithered SLOWER"
  if [[ -n $pq_db ]]; then
    at_least "$ours_db" "$pq_db" && verdict+=", dithered PSNR >= pngquant" ||
      verdict+=", dithered PSNR BELOW pngquant"
    at_least "$flat_db" "$pq_flat_db" && verdict+=", undithered PSNR >= pngquant --nofs" ||
      verdict+=", undithered PSNR BELOW pngquant --nofs"
  fi
  goals+=("$verdict")
done
echo
echo "xpmhost against its goals (time: ImageMagick's dithered wall time):"
printf '  %s\n' "${goals[@]}"
