#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those already present.
# Usage: scripts/install-deps.sh [--multilib] [--fuzz] [--valgrind] [--tidy] [--windows]
#   --multilib  the 32-bit compilers and libraries
#   --fuzz      clang with libFuzzer and the sanitizer runtimes (scripts/fuzz.sh)
#   --valgrind  valgrind, for the memcheck leg of CI
#   --tidy      clang-tidy and clang-format, for scripts/tidy.sh
#   --windows   the MinGW-w64 cross compilers for 32-bit Windows and Wine to run their programs
#               (wine32 needs the i386 architecture, which this adds to dpkg)
set -euo pipefail

# libimagequant for the host's color reduction; ImageMagick and libXpm as peers in the host tests
# and in bench/xpmbench.
packages=(build-essential cmake googletest libgtest-dev libgmock-dev libpng-dev pkg-config
          libimagequant-dev imagemagick libxpm-dev)
# Other XPM tools that the module's tests compare with (tests/peers): gdk-pixbuf with its XPM
# loader, ImageMagick's library, netpbm's ppmtoxpm, and X11's color names (rgb.txt).
packages+=(libgdk-pixbuf-2.0-dev libmagickcore-6.q16-dev netpbm x11-common)
# man-db, so that the install test shows the installed man page with man -l.
packages+=(man-db)
for option in "$@"; do
  case "$option" in
    --multilib) packages+=(gcc-multilib g++-multilib) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --valgrind) packages+=(valgrind) ;;
    --tidy) packages+=(clang-tidy clang-format) ;;
    --windows) packages+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these Debian packages are missing; as root, install them with" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
