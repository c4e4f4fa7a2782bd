# The bundle for the board: kestrim7-VERSION-armhf.tar.gz, one folder with the
# plugin, the shared libraries it needs beyond the C and C++ runtime (taken
# from the armhf sysroot), MANIFEST and INSTALL.txt.
#   cpack --preset arm                  after a build of the arm preset
#   cmake --workflow --preset arm       configure, build and package at once
# The build tree's plugin keeps its run path into the sysroot for the tests;
# only the bundle's copy is given $ORIGIN.
find_program(KESTRIM7_PATCHELF patchelf REQUIRED)
find_program(KESTRIM7_CROSS_READELF arm-linux-gnueabihf-readelf REQUIRED)

set_target_properties(kestrim7 PROPERTIES INSTALL_RPATH "\$ORIGIN")
install(TARGETS kestrim7 LIBRARY DESTINATION .)
install(CODE "
  execute_process(
    COMMAND bash \"${CMAKE_CURRENT_LIST_DIR}/bundle_runtime.sh\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
            \"${KESTRIM7_ARM_SYSROOT}\" \"${KESTRIM7_CROSS_READELF}\" \"${KESTRIM7_PATCHELF}\"
            \"${PROJECT_VERSION}\" \"${CMAKE_CURRENT_LIST_DIR}/bundle_INSTALL.txt\"
    COMMAND_ERROR_IS_FATAL ANY)
")

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME kestrim7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KESTRIM7_BUNDLE_NAME kestrim7-${PROJECT_VERSION}-armhf)
set(CPACK_PACKAGE_FILE_NAME ${KESTRIM7_BUNDLE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The board has little storage; the debugging information stays in the build tree's plugin.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
