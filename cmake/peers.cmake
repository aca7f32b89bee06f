# The other XPM readers and writers that the tests and the benchmark compare the module with,
# found one way: pkg-config, each as an imported target when its development package is
# installed (scripts/install-deps.sh --tests installs them).
#   XpmPeer::libxpm      libXpm (libxpm-dev)
#   XpmPeer::gdk_pixbuf  gdk-pixbuf (libgdk-pixbuf-2.0-dev)
#   XpmPeer::magickcore  ImageMagick's MagickCore (libmagickcore-6.q16-dev)
# A peer that is missing has no target; its users check with if(TARGET ...).
find_package(PkgConfig QUIET)
function(xpm_find_peer target module)
  if(TARGET XpmPeer::${target} OR NOT PKG_CONFIG_FOUND)
    return()
  endif()
  pkg_check_modules(XPM_PEER_${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(XPM_PEER_${target}_FOUND)
    add_library(XpmPeer::${target} ALIAS PkgConfig::XPM_PEER_${target})
  else()
    message(STATUS "Peer ${module} not found: the comparisons with it are left out")
  endif()
endfunction()
xpm_find_peer(libxpm xpm)
xpm_find_peer(gdk_pixbuf gdk-pixbuf-2.0)
xpm_find_peer(magickcore MagickCore)
