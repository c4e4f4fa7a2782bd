# The unit's own target: 32-bit ARM Linux, hard float, Debian's cross compiler.
# Libraries come from the sysroot folder that scripts/install-deps.sh unpacks
# from Debian's armhf packages; libc and libstdc++ from the cross toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT KESTRIM7_ARM_SYSROOT)
  if(DEFINED ENV{KESTRIM7_ARM_SYSROOT})
    set(KESTRIM7_ARM_SYSROOT "$ENV{KESTRIM7_ARM_SYSROOT}")
  else()
    get_filename_component(KESTRIM7_ARM_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../.deps/armhf-sysroot" ABSOLUTE)
  endif()
endif()
set(KESTRIM7_ARM_SYSROOT "${KESTRIM7_ARM_SYSROOT}" CACHE PATH "armhf library sysroot")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRIM7_ARM_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf "${KESTRIM7_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(_arm_libdirs
  "${KESTRIM7_ARM_SYSROOT}/usr/lib/arm-linux-gnueabihf"
  "${KESTRIM7_ARM_SYSROOT}/lib/arm-linux-gnueabihf"
  "${KESTRIM7_ARM_SYSROOT}/usr/lib")
list(JOIN _arm_libdirs ":" _arm_libpath)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${_arm_libpath}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${_arm_libpath}")

# Tests and test discovery run under user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf -E "LD_LIBRARY_PATH=${_arm_libpath}"
    -E "GCONV_PATH=${KESTRIM7_ARM_SYSROOT}/usr/lib/arm-linux-gnueabihf/gconv")
