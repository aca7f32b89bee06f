#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those already present. apt's output goes
# to build/install-deps.log; the terminal gets one line, or the log's end if apt fails.
# Usage: scripts/install-deps.sh [--tests] [--multilib] [--fuzz] [--valgrind] [--tidy]
#                                [--fresh-root] [--windows]
#   (none)      what the module, the kernel and the host need to build
#   --tests     GoogleTest and the programs and libraries that the tests compare with or run
#   --multilib  the 32-bit compilers and libraries
#   --fuzz      clang with libFuzzer, the sanitizer runtimes, clang's OpenMP headers and zlib
#               (scripts/fuzz.sh)
#   --valgrind  valgrind, for the memcheck leg of CI
#   --tidy      clang-tidy and clang-format with clang's OpenMP headers, and git, which lists the
#               sources to format (scripts/tidy.sh)
#   --fresh-root  debootstrap and git, which scripts/fresh-root.sh makes its root and clone with
#   --windows   the MinGW-w64 cross compilers for 32-bit Windows and Wine to run their programs
#               (wine32 needs the i386 architecture, which this adds to dpkg)
set -euo pipefail
cd "$(dirname "$0")/.."

# The module and kernel need a C++ compiler and CMake; the host libpng and libimagequant.
packages=(build-essential cmake pkg-config libpng-dev libimagequant-dev)
# GoogleTest as a package and as sources: the sources are built where the package does not suit
# the target (-m32, Windows).
gtest=(googletest libgtest-dev libgmock-dev)
# valgrind's client-request header: the coroutine tests tell valgrind of the stacks they switch to,
# and skip what it cannot follow, only when the test programs were compiled with it, so the tests
# are built with it wherever they may later run under valgrind (scripts/memcheck.sh).
valgrind=(valgrind)
# The tests' peers: ImageMagick, libXpm and gdk-pixbuf with its XPM loader (host tests, tests/peers,
# bench/xpmbench), ImageMagick's library and netpbm's ppmtoxpm (tests/peers), X11's color names
# (rgb.txt), man-db, so that the install test shows the installed man page with man -l, file,
# which cpack -G DEB needs to find the libraries that the packages depend on, lintian, which
# checks those packages (scripts/check-deb.sh), and pngquant, which bench/reduce_colors.sh compares
# the host's color reduction with.
peers=(imagemagick libxpm-dev libgdk-pixbuf-2.0-dev libmagickcore-6.q16-dev netpbm x11-common
       man-db file lintian pngquant)
for option in "$@"; do
  case "$option" in
    --tests) packages+=("${gtest[@]}" "${valgrind[@]}" "${peers[@]}") ;;
    --multilib) packages+=(gcc-multilib g++-multilib "${gtest[@]}") ;;
    # The host uses OpenMP: clang finds omp.h only in its own OpenMP package, not in GCC's.
    --fuzz) packages+=(clang libclang-rt-14-dev libomp-14-dev zlib1g-dev) ;;
    --valgrind) packages+=("${valgrind[@]}") ;;
    --fresh-root) packages+=(debootstrap git) ;;
    --tidy) packages+=(clang-tidy clang-format libomp-14-dev git) ;;
    --windows) packages+=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386
                          googletest) ;;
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
mkdir -p build
log=build/install-deps.log
echo "install-deps.sh: installing ${#missing[@]} Debian packages (apt's output: $log)"
if ! { $sudo apt-get update -q &&
       DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
         "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "install-deps.sh: apt-get failed (full output: $log)" >&2
  exit 1
fi
