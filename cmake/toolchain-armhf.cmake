# The unit's own target: 32-bit ARM Linux, hard float, Debian's cross compiler.
# Libraries come from the sysroot folder that scripts/install-deps.sh unpacks
# from Debian's armhf packages; libc and libstdc++ from the cross toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The sysroot: -DKESTRIM7_ARM_SYSROOT, else the environment variable of that
# name, else the folder install-deps.sh builds by default. A new value in the
# environment is taken at the next configure, not only in a fresh build
# folder; the value it last saw is kept beside the cache entry to tell a
# changed environment from a -D given since.
set(_arm_sysroot_default "${CMAKE_CURRENT_LIST_DIR}/../.deps/armhf-sysroot")
get_filename_component(_arm_sysroot_default "${_arm_sysroot_default}" ABSOLUTE)
if(DEFINED ENV{KESTRIM7_ARM_SYSROOT} AND NOT "$ENV{KESTRIM7_ARM_SYSROOT}" STREQUAL "${_KESTRIM7_ARM_SYSROOT_ENV}")
  set(KESTRIM7_ARM_SYSROOT "$ENV{KESTRIM7_ARM_SYSROOT}" CACHE PATH "armhf library sysroot" FORCE)
elseif(NOT KESTRIM7_ARM_SYSROOT)
  set(KESTRIM7_ARM_SYSROOT "${_arm_sysroot_default}" CACHE PATH "armhf library sysroot" FORCE)
endif()
set(_KESTRIM7_ARM_SYSROOT_ENV "$ENV{KESTRIM7_ARM_SYSROOT}" CACHE INTERNAL "")
get_filename_component(KESTRIM7_ARM_SYSROOT "${KESTRIM7_ARM_SYSROOT}" ABSOLUTE)
set(KESTRIM7_ARM_SYSROOT "${KESTRIM7_ARM_SYSROOT}" CACHE PATH "armhf library sysroot" FORCE)

# install-deps.sh leaves its stamp once every package is unpacked: without it
# every library would be reported missing, one by one, Boost first.
if(NOT EXISTS "${KESTRIM7_ARM_SYSROOT}/.complete")
  message(FATAL_ERROR "the armhf sysroot is not built: run scripts/install-deps.sh, which unpacks Debian's "
                      "armhf libraries into ${KESTRIM7_ARM_SYSROOT} (KESTRIM7_ARM_SYSROOT names another folder)")
endif()

# What an earlier configure found in another sysroot (libraries, package
# folders, the linker flags made from it) is forgotten, so it is looked up
# again in this one.
if(_KESTRIM7_ARM_SYSROOT_USED AND NOT _KESTRIM7_ARM_SYSROOT_USED STREQUAL KESTRIM7_ARM_SYSROOT)
  get_cmake_property(_arm_cached CACHE_VARIABLES)
  list(REMOVE_ITEM _arm_cached KESTRIM7_ARM_SYSROOT _KESTRIM7_ARM_SYSROOT_ENV _KESTRIM7_ARM_SYSROOT_USED)
  foreach(_arm_var IN LISTS _arm_cached)
    get_property(_arm_value CACHE "${_arm_var}" PROPERTY VALUE)
    string(FIND "${_arm_value}" "${_KESTRIM7_ARM_SYSROOT_USED}" _arm_at)
    if(_arm_at GREATER_EQUAL 0)
      unset("${_arm_var}" CACHE)
    endif()
  endforeach()
endif()
set(_KESTRIM7_ARM_SYSROOT_USED "${KESTRIM7_ARM_SYSROOT}" CACHE INTERNAL "")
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
