# The test platform layer (test_platform.h) as the library test_platform,
# which holds the real layer too, built under another name for it to wrap:
# one for the fault-injecting program and the fuzz targets alike.
if(NOT TARGET test_platform)
  slovo_platform_library(test_platform_native NAMESPACE native_platform)
  add_library(test_platform STATIC ${CMAKE_CURRENT_LIST_DIR}/test_platform.cpp)
  target_include_directories(test_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(test_platform PUBLIC test_platform_native)
endif()
