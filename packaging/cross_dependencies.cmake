# Read by cpack in a build for another machine. dpkg-shlibdeps finds the
# target's libraries in the cross compiler's folder, whose packages name
# either the target's own package (libc6:arm64) or themselves
# (libgcc-s1-arm64-cross); either way the package for the target depends on
# the target's plain package name. The dependencies are those of both
# programs together.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
  list(TRANSFORM CPACK_SLOVO_PROGRAMS PREPEND -e OUTPUT_VARIABLE programs)
  execute_process(
    COMMAND dpkg-shlibdeps -O --ignore-missing-info -l${CPACK_SLOVO_TARGET_LIBRARIES} ${programs}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE found
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed OR NOT found MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${CPACK_SLOVO_PROGRAMS}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${found}")
  set(architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  string(REGEX REPLACE "-${architecture}-cross" "" depends "${depends}")
  string(REPLACE ":${architecture}" "" depends "${depends}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
