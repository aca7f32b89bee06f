# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS): cpack gives a
# package with a shared library in /usr/lib maintainer scripts that only call ldconfig, which
# Debian does through the ldconfig trigger instead (the package's triggers file). Each such
# package is unpacked with dpkg-deb, loses those two scripts and is packed again, its files and
# their checksums unchanged.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}")
  endif()
  set(changed FALSE)
  foreach(script postinst postrm)
    set(path ${tree}/DEBIAN/${script})
    if(EXISTS ${path})
      file(READ ${path} text)
      # cpack's script: a shell line, then ldconfig for "configure" or "remove", nothing else.
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n|[ \t]*ldconfig\n|fi\n|[ \t\n]" "" rest "${text}")
      if(rest STREQUAL "")
        file(REMOVE ${path})
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-deb cannot pack ${deb} again")
    endif()
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
