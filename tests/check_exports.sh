#!/usr/bin/env bash
# The module exports exactly its four entry points and imports the kernel services undefined, and
# it needs no C library symbol of a version newer than GLIBC_2.17, so that it loads on every glibc
# from 2.17 on (RHEL 7, Debian 8 and later).
# Usage: check_exports.sh libxpmfilter.so kernel_services.txt   (the build writes the second,
# "number name" per service, from the boundary header's list)
set -euo pipefail
lib="$1"
services="$2"
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
expected="DllMain fltInfo fltLoad fltSave "
if [[ "$defined" != "$expected" ]]; then
  echo "exported functions: '$defined', expected '$expected'"
  exit 1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}')
for service in $(awk '{ print $2 }' "$services"); do
  if ! grep -qx "$service" <<<"$undefined"; then
    echo "$service is not an undefined import of $lib"
    exit 1
  fi
done
# Every versioned C library symbol the module needs, "version name", from its dynamic symbol table.
floor=2.17
too_new=$(objdump -T "$lib" | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^\(?GLIBC_[0-9.]+\)?$/) {
                                       version = $i; gsub(/[()]|GLIBC_/, "", version); print version, $NF } }' |
          while read -r version name; do
            if [[ $(printf '%s\n%s\n' "$floor" "$version" | sort -V | tail -1) != "$floor" ]]; then
              echo "  $name@GLIBC_$version"
            fi
          done)
if [[ -n "$too_new" ]]; then
  echo "$lib needs C library symbols newer than GLIBC_$floor:"
  echo "$too_new"
  exit 1
fi
echo "exports and imports as expected; no C library symbol newer than GLIBC_$floor"
