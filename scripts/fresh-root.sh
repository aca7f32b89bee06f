#!/usr/bin/env bash
# Runs a command in a new minimal Debian 12 system, as a machine that has nothing but Debian's own
# minimal install would: a root made with `debootstrap --variant=minbase bookworm`, a fresh clone of
# this checkout's committed HEAD in /work/project with ../shared beside it (/work/shared), /proc
# and /dev/pts mounted, and the command started there as root from /work/project with a clean
# environment. The root is removed afterwards; /proc and /dev/pts are unmounted on every way out.
#
# The debootstrapped root is kept as a tar file in ${XPM_FRESH_ROOT_CACHE:-$HOME/.cache/xpm-fresh-root}
# (/tmp for an unset HOME) and made again when it is older than a week, or missing: a machine with an
# empty cache makes it from nothing. Packages come from the Debian mirror this machine's apt uses.
# Needs root, debootstrap and git.
#
# Usage: scripts/fresh-root.sh [--no-pts] [--keep] [--] command [argument...]
#   --no-pts  leave /dev/pts unmounted: no pseudo-terminal can be opened in the root
#   --keep    keep the root afterwards (its path is printed) instead of removing it
# Example: taskset -c 0,1 bash scripts/fresh-root.sh bash .ci/run
set -euo pipefail
# The whole script is read before it runs (the braces, closed by an exit): a run of 40 minutes
# must not read on from a file that a checkout or rebase has changed meanwhile.
{
source="$(cd "$(dirname "$0")/.." && pwd)"

pts=1
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-pts) pts=0 ;;
    --keep) keep=1 ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--no-pts] [--keep] [--] command [argument...]" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--no-pts] [--keep] [--] command [argument...]" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "fresh-root.sh: makes and enters a chroot: run as root" >&2; exit 1; }
for program in debootstrap git; do
  command -v "$program" >/dev/null ||
    { echo "fresh-root.sh: needs $program (apt-get install $program)" >&2; exit 1; }
done

# The first URI of this machine's apt sources that serves the suite, in either source format.
apt_uri() {
  local suite=$1
  {
    awk -v s="$suite" '$1 == "deb" { for (i = 3; i <= NF; i++) if ($i == s) { print $2; exit } }' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -e $f ]] || continue
      awk -v s="$suite" '
        /^[ \t]*$/ { if (found && uri != "") { print uri; exit } found = 0; uri = ""; next }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == s) found = 1 }
        END { if (found && uri != "") print uri }' "$f"
    done
  } | head -n 1
}
mirror=$(apt_uri bookworm)
mirror=${mirror:-http://deb.debian.org/debian}
security=$(apt_uri bookworm-security)

cache="${XPM_FRESH_ROOT_CACHE:-${HOME:-/tmp}/.cache/xpm-fresh-root}"
tarball="$cache/bookworm-minbase-$(dpkg --print-architecture).tar"
mkdir -p "$cache"
if [[ ! -f $tarball ]] || [[ -n $(find "$tarball" -mtime +7) ]]; then
  start=$SECONDS
  made=$(mktemp -d "$cache/debootstrap.XXXXXX")
  if ! debootstrap --variant=minbase bookworm "$made/root" "$mirror" >"$made/log" 2>&1; then
    tail -n 20 "$made/log" >&2
    rm -rf --one-file-system "$made"
    echo "fresh-root.sh: debootstrap failed" >&2
    exit 1
  fi
  rm -rf "$made/root/var/cache/apt/archives/"*.deb
  tar -C "$made/root" -cf "$made/root.tar" .
  mv "$made/root.tar" "$tarball"
  rm -rf --one-file-system "$made"
  echo "fresh-root.sh: debootstrapped Debian 12 from $mirror in $((SECONDS - start)) s"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/fresh-root.XXXXXX")
mounted=()
# Every way out: processes still running in the root ended, its mounts unmounted (lazily when
# something still holds them), and the root removed without crossing into a mount.
cleanup() {
  local status=$? pid link
  for pid in /proc/[0-9]*; do
    link=$(readlink "$pid/root" 2>/dev/null) || continue
    [[ $link == "$root" ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  local i
  # The command may have unmounted one itself (the terminal tests without /dev/pts, in CI).
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    mountpoint -q "${mounted[i]}" || continue
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  if [[ $keep -eq 1 ]]; then
    echo "fresh-root.sh: the root is kept in $root" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

chmod 755 "$root"  # its / as in a system: apt's own user and the tests' must pass through it
tar -C "$root" -xf "$tarball"
# Name resolution for apt, and the suites a Debian 12 install has: its updates and security.
cp /etc/resolv.conf "$root/etc/resolv.conf"
{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [[ -z $security ]] || echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"

# The checkout's HEAD as a clone of its own (no objects shared with this one), and ../shared.
mkdir -p "$root/work"
git clone -q --no-local "$source" "$root/work/project"
git -C "$root/work/project" checkout -q --detach "$(git -C "$source" rev-parse HEAD)"
[[ ! -d $source/../shared ]] || cp -a "$source/../shared" "$root/work/shared"

mount -t proc proc "$root/proc"
mounted+=("$root/proc")
if [[ $pts -eq 1 ]]; then
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  mounted+=("$root/dev/pts")
fi

# In the background, with this script's standard input, so that a signal to the script ends the
# run at once (bash would run the trap only after a command in the foreground).
chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c 'cd /work/project && exec "$@"' bash "$@" <&0 &
wait $!
exit
}
