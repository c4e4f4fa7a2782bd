# kestrim7_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ISOLATED] [LABELS <label>]
#                   [UART_LINE <gtest filter>])
#
# One GoogleTest binary per test folder, each case registered with CTest.
# LABELS takes one label (test discovery cannot carry a list): "threads" puts
# the suite into the thread-sanitizer run.
# ISOLATED suites touch system state (network interfaces, mount points, fixed
# ports): their main() re-runs the binary inside private user/mount/net/pid
# namespaces, with tmpfs over /opt, /etc/network, /etc/init.d and /mnt, so that
# nothing can reach the real machine. Namespaces cannot be entered under qemu
# user emulation, so isolated suites are built for the native target only.
# UART_LINE registers the cases the filter names a second time, with the
# suffix ".uart_line", on the panel emulator's UART line (frames cut, joined
# and paced as a real UART hands them over; KESTRIM7_PANEL_LINE=uart) in
# place of the pseudo-terminal's whole frames. Each run draws a fresh seed
# and prints it; KESTRIM7_PANEL_LINE_SEED=<seed> replays one.
function(kestrim7_add_gtest name)
  cmake_parse_arguments(T "ISOLATED" "UART_LINE" "SOURCES;LIBS;LABELS" ${ARGN})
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
  set(labels "")
  if(T_LABELS)
    set(labels LABELS "${T_LABELS}")
  endif()
  if(labels)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${labels})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
  if(T_UART_LINE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${T_UART_LINE}" TEST_SUFFIX ".uart_line"
      PROPERTIES ${labels} ENVIRONMENT "KESTRIM7_PANEL_LINE=uart")
  endif()
endfunction()
