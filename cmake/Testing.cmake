# kestrim7_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ISOLATED] [LABELS <label>])
#
# One GoogleTest binary per test folder, each case registered with CTest.
# LABELS takes one label (test discovery cannot carry a list): "threads" puts
# the suite into the thread-sanitizer run.
# ISOLATED suites touch system state (network interfaces, mount points, fixed
# ports): their main() re-runs the binary inside private user/mount/net/pid
# namespaces, with tmpfs over /opt, /etc/network, /etc/init.d and /mnt, so that
# nothing can reach the real machine. Namespaces cannot be entered under qemu
# user emulation, so isolated suites are built for the native target only.
function(kestrim7_add_gtest name)
  cmake_parse_arguments(T "ISOLATED" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_ISOLATED AND CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  kestrim7_warnings(${name})
  if(T_ISOLATED)
    target_link_libraries(${name} PRIVATE kestrim7_test_isolated_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE kestrim7_test_support GTest::gtest GTest::gmock ${T_LIBS})
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST ${props})
endfunction()
