# All dependencies come from Debian packages (scripts/install-deps.sh). The ARM
# build finds them in the armhf sysroot named by the toolchain file.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system thread date_time)
find_package(jsoncpp REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)

# Small C libraries without a CMake package of their own.
function(kestrim7_import_library name header library)
  find_path(${name}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${name}_LIBRARY ${library} REQUIRED)
  add_library(kestrim7::${name} UNKNOWN IMPORTED)
  set_target_properties(kestrim7::${name} PROPERTIES
    IMPORTED_LOCATION "${${name}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE_DIR}")
endfunction()

kestrim7_import_library(loki loki/Singleton.h loki)
kestrim7_import_library(hiredis hiredis/hiredis.h hiredis)
kestrim7_import_library(memcached libmemcached/memcached.h memcached)
kestrim7_import_library(wpa_client wpa_ctrl.h wpa_client)

if(NOT TARGET JsonCpp::JsonCpp)
  add_library(JsonCpp::JsonCpp INTERFACE IMPORTED)
  target_link_libraries(JsonCpp::JsonCpp INTERFACE jsoncpp_lib)
endif()

if(KESTRIM7_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KESTRIM7_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
# The field tools' command lines (built natively only).
if((KESTRIM7_BUILD_TESTS OR KESTRIM7_BUILD_TOOLS) AND NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 REQUIRED)
endif()
