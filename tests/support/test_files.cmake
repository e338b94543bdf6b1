# The files and texts of tests (files.h) as the library test_files, with no
# test framework in it: for the tests and the fuzz targets alike.
if(NOT TARGET test_files)
  add_library(test_files STATIC ${CMAKE_CURRENT_LIST_DIR}/files.cpp)
  target_include_directories(test_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
