#!/usr/bin/env bash
# Builds the README's C program ("Loading the module from a host") against an installed prefix,
# once through its pkg-config file and once through its CMake package, and runs each build on
# examples/icon.xpm: it must load the prefix's module and report the picture's size. Only the
# prefix's own files are used: pkg-config searches nothing else, CMake is given the package's
# folder. CC and CFLAGS, where set, choose the compiler and add to its flags, for both builds;
# SANITIZED_DLOPEN=1 when they build with AddressSanitizer.
# Usage: readme_program.sh PREFIX SOURCE_DIR WORK_DIR LIBDIR   (LIBDIR: lib/x86_64-linux-gnu ...)
set -euo pipefail
prefix=$1 source=$2 work=$3 libdir=$4
mkdir -p "$work"
awk '/^### Loading the module from a host/ { section = 1 }
     section && /^```c$/ { code = 1; next }
     code && /^```$/ { exit }
     code' "$source/README.md" >"$work/host.c"
[[ -s $work/host.c ]] || { echo "no C program in $source/README.md" >&2; exit 1; }
expected="16 x 16, 8 bits"

check_run() {  # PROGRAM HOW
  local said library_path=()
  # Under AddressSanitizer the loader sees its dlopen interceptor as the caller and searches
  # that library's run path, not the program's: SANITIZED_DLOPEN names the module's folder then.
  [[ -z ${SANITIZED_DLOPEN:-} ]] || library_path=(LD_LIBRARY_PATH="$prefix/$libdir/xpmfilter")
  said=$(env -u LD_LIBRARY_PATH "${library_path[@]}" "$1" "$source/examples/icon.xpm") ||
    { echo "the README's program built $2 failed" >&2; exit 1; }
  [[ $said == "$expected" ]] ||
    { echo "the README's program built $2 said '$said', not '$expected'" >&2; exit 1; }
}

# pkg-config, with the prefix where the files lie (a package unpacked elsewhere than its prefix,
# too).
pc() {
  PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" pkg-config --define-variable=prefix="$prefix" "$@" \
    xpmfilter
}
# As the README builds it: run paths to the kernel's folder and to the module's, where dlopen
# finds the module by its name.
# shellcheck disable=SC2046,SC2086  # the flags are words
"${CC:-cc}" ${CFLAGS:-} -Wall -Wextra -Werror -o "$work/host-pkg-config" "$work/host.c" \
  $(pc --cflags --libs) -Wl,-rpath,"$(pc --variable=libdir)" -Wl,-rpath,"$(pc --variable=moduledir)"
check_run "$work/host-pkg-config" "with pkg-config"
[[ -e $(pc --variable=module) ]] || { echo "pkg-config's module is not a file" >&2; exit 1; }

# The CMake package: imported targets, the kernel linked and the module's path given.
mkdir -p "$work/cmake"
cat >"$work/cmake/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(readme_host C)
find_package(xpmfilter 1.0 REQUIRED CONFIG)
add_executable(host-cmake $work/host.c)
target_compile_options(host-cmake PRIVATE -Wall -Wextra -Werror)
target_link_libraries(host-cmake PRIVATE xpmfilter::kernel \${CMAKE_DL_LIBS})
set_target_properties(host-cmake PROPERTIES BUILD_RPATH \$<TARGET_FILE_DIR:xpmfilter::module>)
file(GENERATE OUTPUT module-path CONTENT "\$<TARGET_FILE:xpmfilter::module>")
CMAKE
cmake -S "$work/cmake" -B "$work/cmake/build" -Dxpmfilter_DIR="$prefix/$libdir/cmake/xpmfilter" \
  >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; echo "the README's program does not build with CMake" >&2; exit 1; }
check_run "$work/cmake/build/host-cmake" "with CMake"
[[ $(cat "$work/cmake/build/module-path") == "$prefix/$libdir/xpmfilter/libxpmfilter.so" ]] ||
  { echo "xpmfilter::module is not $prefix/$libdir/xpmfilter/libxpmfilter.so" >&2; exit 1; }
echo "the README's program builds against $prefix with pkg-config and CMake and runs"
