# The Windows build's tests run under Wine, in a prefix inside the build
# folder. Building starts the Wine server, since discovering the tests runs
# them; the test run starts it too when it is not running, and stops it when
# it is done (tests/CMakeLists.txt).
find_program(SLOVO_WINE_PROGRAM wine REQUIRED)
set(SLOVO_WINE sh ${PROJECT_SOURCE_DIR}/cmake/wine.sh ${PROJECT_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SLOVO_WINE} run)
add_custom_target(wine_server ALL COMMAND ${SLOVO_WINE} start COMMENT "Starting the Wine server")
