#!/usr/bin/env bash
# The module exports exactly its four entry points and imports the kernel services undefined.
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
echo "exports and imports as expected"
