# What `cmake --install` puts where, and the packages CPack makes of it:
# a .deb on Linux, a ZIP on Windows. Only the two programs (the code pages'
# one and its UTF-8 companion) and their pages are installed; the tests and
# benchmarks stay in the build folder.
set(slovo_programs slovotasovalka slovotasovalka-utf8)
if(WIN32)
  # The ZIP holds the programs and the read-me side by side.
  install(TARGETS ${slovo_programs} RUNTIME DESTINATION .)
  # Kept in the repository as code page 1251 with CR LF, so that Notepad on
  # an older Windows shows it.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/README-ru.txt DESTINATION .)
  # The licence asks for its notice to go with every copy.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS ${slovo_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(CPACK_GENERATOR DEB)

  # The package is a Debian revision of the project's release, so its
  # changelog is changelog.Debian and its newest entry names that version.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(debian_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${debian_changelog} COPYONLY)
  file(STRINGS ${debian_changelog} newest_entry LIMIT_COUNT 1)
  string(REPLACE "." "\\." version_pattern ${debian_version})
  if(NOT newest_entry MATCHES "^slovotasovalka \\(${version_pattern}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${newest_entry}\"; "
                        "the package is version ${debian_version}")
  endif()
  # -n leaves out the name and time, as for the pages.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  add_custom_command(OUTPUT ${debian_changelog}.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${debian_changelog}
    DEPENDS ${debian_changelog}
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog}.gz)
  # The licence goes wherever the program goes; the changelog and the
  # lintian overrides are the package's own.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${debian_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME slovotasovalka
          COMPONENT deb EXCLUDE_FROM_ALL)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified deb)
endif()

set(CPACK_PACKAGE_NAME slovotasovalka)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vormalt-software")
set(CPACK_PACKAGE_CONTACT "Vormalt-software <slovotasovalka@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scrambles the letters inside the words of a Russian text")
# Line breaks of their own keep the package's long description readable.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Inside every word of Cyrillic letters, slovotasovalka puts the letters"
  "between the first one and the last two into a random order; every other"
  "byte passes through unchanged, and the text stays readable, just about."
  "slovotasovalka reads and writes texts in code page 1251 and speaks"
  "Russian on the console in code page 866, byte for byte."
  "slovotasovalka-utf8 is the same program for UTF-8 texts and terminals.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # A package for the target machine: its architecture by Debian's name, and
  # its dependencies read from the target's libraries (cross_dependencies.cmake).
  set(debian_architectures aarch64 arm64 arm armhf s390x s390x x86_64 amd64)
  list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} at)
  if(at LESS 0)
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET debian_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_SLOVO_TARGET_LIBRARIES ${CMAKE_FIND_ROOT_PATH}/lib)
  list(TRANSFORM slovo_programs PREPEND ${PROJECT_BINARY_DIR}/frontend/ OUTPUT_VARIABLE CPACK_SLOVO_PROGRAMS)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cross_dependencies.cmake)
endif()

include(CPack)
