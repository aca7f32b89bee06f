# The CMake package of an installed xpmfilter: find_package(xpmfilter) gives
#   xpmfilter::kernel  the stand-in kernel (libxpmkernel.so) with the include directory of
#                      <xpmfilter/xpmfilter.h>; a host links it to provide the krn* services
#   xpmfilter::module  the filter module (libxpmfilter.so), which a host loads at run time:
#                      $<TARGET_FILE:xpmfilter::module> is its path
include(${CMAKE_CURRENT_LIST_DIR}/xpmfilterTargets.cmake)
