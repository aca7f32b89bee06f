#!/usr/bin/env bash
# Fetches a corpus of real XPM files for the comparison tests against other XPM readers: a few
# dozen Debian 12 packages that ship many varied XPM pictures (window-manager and desktop icon
# sets, X11 program images, toolkit examples and documentation) are downloaded with
# `apt-get download`, unpacked with `dpkg-deb -x`, and only their XPM files are kept (gzip'ed
# ones decompressed). Nothing of it belongs in the repository: it is cached in
# ${XPM_CORPUS_DIR:-$HOME/.cache/xpm-corpus}/files (/tmp for an unset HOME), one folder per
# package, and a second run fetches nothing that is already there.
#
# Usage: scripts/fetch-corpus.sh          then: ctest --test-dir build -R Corpus
set -euo pipefail

corpus="${XPM_CORPUS_DIR:-${HOME:-/tmp}/.cache/xpm-corpus}"
files="$corpus/files"
debs="$corpus/debs"
mkdir -p "$files" "$debs"

packages=(
  # window managers and desktops: icon sets, themes, button images
  fvwm-icons afterstep-data wmaker-common icewm-common ctwm fluxbox tkdesk
  # X11 programs and games with their own images
  emacs-common xboard xgalaga xpaint xterm mlterm-common gkrellm xfe gv ddd xbill xpat2 lincity
  xshisen xblast-tnt-images xsoldier xmpuzzles xpenguins xsane-common
  # toolkits: examples and documentation
  wx3.2-examples
)

# One apt-get call for every package not yet downloaded; should it fail (a package this release
# does not have), each one is tried on its own, and one that still fails is skipped with a note.
have_deb() { compgen -G "$debs/${1}_*.deb" >/dev/null; }
missing=()
for p in "${packages[@]}"; do
  [[ -f "$files/$p/.done" ]] || have_deb "$p" || missing+=("$p")
done
download() { (cd "$debs" && apt-get download -qq "$@" >/dev/null 2>&1); }
if [[ ${#missing[@]} -gt 0 ]] && ! download "${missing[@]}"; then
  # Package lists that are missing or old: fetch them once and try again.
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq || true
fi
if [[ ${#missing[@]} -gt 0 ]] && ! download "${missing[@]}"; then
  for p in "${missing[@]}"; do
    have_deb "$p" || download "$p" ||
      echo "skipped $p: apt-get download failed" >&2
  done
fi

fetched=0
for p in "${packages[@]}"; do
  if [[ -f "$files/$p/.done" ]] || ! have_deb "$p"; then continue; fi
  rm -rf "$files/$p"
  unpacked=$(mktemp -d)
  dpkg-deb -x "$(compgen -G "$debs/${p}_*.deb" | head -n 1)" "$unpacked"
  mkdir -p "$files/$p"
  # Keep the path inside the package, so that files of one name in several folders stay apart.
  (cd "$unpacked" && find . -type f \( -iname '*.xpm' -o -iname '*.xpm.gz' \) -print0) |
    while IFS= read -r -d '' f; do
      target="$files/$p/${f#./}"
      mkdir -p "$(dirname "$target")"
      if [[ "$f" == *.gz || "$f" == *.GZ ]]; then
        gzip -dc "$unpacked/$f" > "${target%.*}" 2>/dev/null || rm -f "${target%.*}"
      else
        cp "$unpacked/$f" "$target"
      fi
    done
  rm -rf "$unpacked"
  rm -f "$debs/${p}"_*.deb
  touch "$files/$p/.done"
  fetched=$((fetched + 1))
done

count=$(find "$files" -type f \( -iname '*.xpm' \) | wc -l)
echo "XPM corpus: $count files from ${#packages[@]} packages in $files ($fetched fetched now)"
