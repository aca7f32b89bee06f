#!/usr/bin/env bash
# Checks the export and import tables of the Win32 DLLs with objdump -p:
#   - xpmfilter.dll exports DllMain at 1, fltInfo at 100, fltLoad at 101, fltSave at 102 (names
#     and numbers), nothing else, so 2 to 99 stay empty;
#   - it imports the kernel services from xpmkernel.dll by number only, and nothing from any
#     other DLL but Windows system DLLs (its C and C++ runtimes are linked in);
#   - the DllMain at number 1 is the module's own stdcall DllMain@12, the one that the DLL
#     start-up code calls (the link map shows where DllMain@12 came from);
#   - every function that it imports from KERNEL32.dll is one that Windows XP SP3 has: each name
#     compiles as a declared function against the MinGW-w64 headers at _WIN32_WINNT=0x0501;
#   - xpmkernel.dll exports the services at their numbers and with their names.
# Usage: check_pe_tables.sh xpmfilter.dll xpmkernel.dll xpmfilter.map kernel_services.txt
# (the build writes the last, "number name" per service, from the boundary header's list;
# OBJDUMP may name the tool, MINGW_CC the C compiler)
set -euo pipefail
module="$1"
kernel="$2"
map="$3"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
mingw_cc="${MINGW_CC:-i686-w64-mingw32-gcc}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

services=$(sort -n "$4")

# "number name" per export, sorted by number: the export address table gives the numbers in use,
# the name pointer table the names (its index plus the ordinal base is the number).
exports_of() {
  "$objdump" -p "$1" | awk '
    /^Ordinal Base/ { base = $3 }
    /^Export Address Table -- Ordinal Base/ { section = "address"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
    /^$/ { section = "" }
    section == "address" && /Export RVA/ {
      gsub(/.*\+base\[ */, ""); split($0, f, "]"); used[f[1] + 0] = 1 }
    section == "names" && /^\t\[/ {
      line = $0; sub(/^\t\[ */, "", line); split(line, f, "] "); named[f[1] + base] = f[2] }
    END {
      for (n in used) print n, (n in named ? named[n] : "<none>")
      for (n in named) if (!(n in used)) print n, named[n] " (no address)"
    }' | sort -n
}

# "dll number name" per import; name is <none> for an import by number.
imports_of() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name:/ { dll = tolower($3); inside = 1; next }
    inside && /^\tvma:/ { next }
    inside && /^$/ { inside = 0; next }
    inside && NF >= 3 { print dll, $2, $3 }'
}

module_exports=$(exports_of "$module")
expected_exports="1 DllMain
100 fltInfo
101 fltLoad
102 fltSave"
if [[ "$module_exports" != "$expected_exports" ]]; then
  fail "$module exports"$'\n'"$module_exports"$'\n'"expected"$'\n'"$expected_exports"
fi

module_imports=$(imports_of "$module")
kernel_imports=$(awk '$1 == "xpmkernel.dll" { print $2, $3 }' <<<"$module_imports" | sort -n)
expected_kernel_imports=$(awk '{ print $1, "<none>" }' <<<"$services")
if [[ "$kernel_imports" != "$expected_kernel_imports" ]]; then
  fail "imports from xpmkernel.dll (number, name)"$'\n'"$kernel_imports"$'\n'"expected by number only"$'\n'"$expected_kernel_imports"
fi
# Windows system DLLs that a MinGW-built DLL may import; anything else (libstdc++-6.dll,
# libgcc_s_dw2-1.dll, libwinpthread-1.dll, ...) would have to be shipped beside the module.
system_dlls='^(kernel32|msvcrt|ntdll|user32|advapi32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
for dll in $(awk '{ print $1 }' <<<"$module_imports" | sort -u); do
  [[ "$dll" == "xpmkernel.dll" ]] && continue
  [[ "$dll" =~ $system_dlls ]] || fail "$module imports from $dll, which is no Windows system DLL"
done

# Windows XP SP3 is the oldest Windows the module runs on: every KERNEL32 function it imports must
# be declared by the headers when they are asked for XP's interface (a function that XP lacks,
# GetTickCount64 for one, is then undeclared and fails to compile).
kernel32_imports=$(awk '$1 == "kernel32.dll" && $3 != "<none>" { print $3 }' <<<"$module_imports")
if [[ -z "$kernel32_imports" ]]; then
  fail "$module imports nothing from KERNEL32.dll by name, which no MinGW-built DLL does"
else
  probe=$(mktemp -d "${TMPDIR:-/tmp}/xpm-xp-imports.XXXXXX")
  {
    echo '#include <windows.h>'
    echo 'void* const xpImports[] = {'
    sed 's/.*/    (void*)\&&,/' <<<"$kernel32_imports"
    echo '};'
  } >"$probe/imports.c"
  if ! errors=$("$mingw_cc" -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -std=c11 \
                -Werror=implicit-function-declaration -c "$probe/imports.c" -o "$probe/imports.o" 2>&1); then
    fail "$module imports from KERNEL32.dll what Windows XP SP3 lacks:"$'\n'"$(grep -E 'error' <<<"$errors")"
  fi
  rm -rf "$probe"
fi

# The DllMain of the export table is the module's stdcall DllMain@12 from module/entry.cpp, and
# the runtime's default DllMain is not linked in: so the start-up code calls this one.
image_base=$("$objdump" -p "$module" | awk '/^ImageBase/ { print $2 }')
export_rva=$("$objdump" -p "$module" |
             awk '/\+base\[ *1\] .*Export RVA/ { sub(/.*\+base\[ *1\] */, ""); print $1 }')
definition=$(awk '/^ \.text / { object = $NF } $2 == "DllMain@12" { print $1, object }' "$map")
if [[ $(wc -l <<<"$definition") -ne 1 || "$definition" != *"(entry.cpp.obj)" ]]; then
  fail "DllMain@12 is not defined once, by entry.cpp: '$definition'"
elif (( ${definition%% *} - 0x$image_base != 0x$export_rva )); then
  fail "export 1 (RVA 0x$export_rva) is not DllMain@12 (${definition%% *})"
fi
if grep -q "dllmain\.o" "$map"; then fail "the runtime's default DllMain is linked in"; fi
if "$objdump" -t "$module" 2>/dev/null | grep -qE ' _DllMain$'; then
  fail "a cdecl DllMain is defined beside the stdcall one"
fi

kernel_exports=$(exports_of "$kernel" | awk 'NR == FNR { want[$1] = $2; next } ($1 in want)' \
                   <(echo "$services") - )
if [[ "$kernel_exports" != "$services" ]]; then
  fail "$kernel exports at the service numbers"$'\n'"$kernel_exports"$'\n'"expected"$'\n'"$services"
fi

if (( failures > 0 )); then exit 1; fi
echo "export and import tables as expected"
printf '%s\n' "$module_exports" | sed 's/^/  export /'
printf '%s\n' "$kernel_imports" | sed 's/^/  import xpmkernel.dll /'
echo "  $(wc -l <<<"$kernel32_imports") functions from KERNEL32.dll, all of them in Windows XP SP3"
