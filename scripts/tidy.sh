#!/usr/bin/env bash
# Static checks: clang-tidy over the sources of the module (filter/ reader/ color/ writer/
# module/), the stand-in kernel (kernel/) and the host (host/) with the checks of .clang-tidy,
# every finding an error; then clang-format's check that every C and C++ source follows
# .clang-format. Installs what it needs with install-deps.sh --tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tidy
build=build-tidy

# Only the compile commands are needed; nothing is built.
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DXPM_BUILD_HOST=ON \
  -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_BENCH=OFF >/dev/null
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
git ls-files 'filter/*.cpp' 'reader/*.cpp' 'color/*.cpp' 'writer/*.cpp' 'module/*.cpp' 'kernel/*.cpp' \
  'host/*.cpp' |
  xargs -P"$(nproc)" -n1 "$tidy" -p "$build" --quiet 2> >(grep -v ' warnings\? generated\.$' >&2)
echo "clang-tidy: no findings in the module, the kernel and the host"

git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: every source follows .clang-format"
