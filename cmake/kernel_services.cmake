# The kernel services as the boundary header lists them (KRN_SERVICES in filter/xpmfilter.h),
# expanded by the C compiler's preprocessor at configure time. Sets XPM_KERNEL_SERVICES, a list of
# "number name" entries, and writes them one per line to kernel_services.txt in the build
# directory, where the checks of the built libraries' exports and imports read them.
set(XPM_BOUNDARY_HEADER ${PROJECT_SOURCE_DIR}/filter/xpmfilter.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${XPM_BOUNDARY_HEADER})
set(probe ${PROJECT_BINARY_DIR}/kernel_services.c)
file(WRITE ${probe} [=[
#include "xpmfilter.h"
#define KRN_SERVICE_ENTRY(result, name, parameters, number, numberName) KRN_SERVICE number name
KRN_SERVICES(KRN_SERVICE_ENTRY)
]=])
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -E -P -I${PROJECT_SOURCE_DIR}/filter ${probe}
  OUTPUT_VARIABLE expanded
  RESULT_VARIABLE status)
string(REGEX MATCHALL "KRN_SERVICE [0-9]+ [A-Za-z]+" entries "${expanded}")
list(LENGTH entries count)
if(NOT status EQUAL 0 OR count EQUAL 0)
  message(FATAL_ERROR "No kernel services found in ${XPM_BOUNDARY_HEADER}")
endif()
list(TRANSFORM entries REPLACE "^KRN_SERVICE " "")
set(XPM_KERNEL_SERVICES ${entries})
list(JOIN entries "\n" lines)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/kernel_services.txt CONTENT "${lines}\n")

# xpm_kernel_def(FILE [NONAME]): writes the .def file of xpmkernel.dll's service exports, each at
# its number and with its name, or with NONAME for an import library that binds by number only.
function(xpm_kernel_def file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NONAME" "" "")
  set(suffix "")
  if(arg_NONAME)
    set(suffix " NONAME")
  endif()
  set(def "LIBRARY xpmkernel.dll\nEXPORTS\n")
  foreach(entry IN LISTS XPM_KERNEL_SERVICES)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 number)
    list(GET entry 1 name)
    string(APPEND def "    ${name} @${number}${suffix}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${def}")
endfunction()
