# The CMake package of an installed xpmfilter: find_package(xpmfilter) gives
#   xpmfilter::kernel  the stand-in kernel (libxpmkernel.so.1) with the include directory of
#                      <xpmfilter/xpmfilter.h> and <xpmfilter/xpmkernel.h>; a host links it to
#                      provide the krn* services
#   xpmfilter::module  the filter module (LIBDIR/xpmfilter/libxpmfilter.so), a plugin that a host
#                      loads at run time: $<TARGET_FILE:xpmfilter::module> is its path,
#                      $<TARGET_FILE_DIR:xpmfilter::module> its folder
include(${CMAKE_CURRENT_LIST_DIR}/xpmfilterTargets.cmake)
