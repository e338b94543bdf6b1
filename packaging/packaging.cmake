# What `cmake --install` puts where, and the packages CPack makes of it:
# a .deb on Linux, a ZIP on Windows. Only the program and its pages are
# installed; the tests and benchmarks stay in the build folder.
if(WIN32)
  # The ZIP holds the program and its read-me side by side.
  install(TARGETS slovotasovalka RUNTIME DESTINATION .)
  # Kept in the repository as code page 1251 with CR LF, so that Notepad on
  # an older Windows shows it.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/README-ru.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS slovotasovalka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(CPACK_GENERATOR DEB)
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
  "It reads and writes texts in code page 1251 and speaks Russian on the"
  "console in code page 866, byte for byte; its manual page shows how to"
  "use it on a UTF-8 terminal through iconv.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
