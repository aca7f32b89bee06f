#!/usr/bin/env bash
# The stand-in kernel's shared library has a versioned SONAME and exports exactly its C interface:
# the services of the boundary header and the functions that kernel/xpmkernel.h declares, no
# C++ symbol and nothing of the runtime.
# Usage: check_kernel_exports.sh libxpmkernel.so kernel/xpmkernel.h kernel_services.txt
set -euo pipefail
lib=$1 header=$2 services=$3
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname =~ ^libxpmkernel\.so\.[0-9]+$ ]] || { echo "SONAME '$soname' is not libxpmkernel.so.N"; exit 1; }
exported=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort)
declared=$( (sed -nE 's/.* FLT_CDECL \**(krn[A-Za-z]+)\(.*/\1/p' "$header"
             awk '{ print $2 }' "$services") | sort -u)
if [[ $exported != "$declared" ]]; then
  echo "exported but not declared: $(comm -23 <(echo "$exported") <(echo "$declared") | tr '\n' ' ')"
  echo "declared but not exported: $(comm -13 <(echo "$exported") <(echo "$declared") | tr '\n' ' ')"
  exit 1
fi
echo "$soname exports its $(wc -l <<<"$exported") C functions and nothing else"
