# Running the Windows build's programs under Wine: CMake runs every program of the
# build through wine-run (CMAKE_CROSSCOMPILING_EMULATOR), in the build's own Wine
# prefix and on the Xvfb display of the test run; tests/windows/wine_session.sh
# starts both for a test run (the CTest fixture "wine") and stops them after it.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(WINE_SESSION ${PROJECT_BINARY_DIR}/wine)
configure_file(${PROJECT_SOURCE_DIR}/tests/windows/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
