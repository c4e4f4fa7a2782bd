# kestrim7_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [ISOLATED] [LABELS <labels...>]
#                   [UART_LINE <gtest filter>])
#
# One GoogleTest binary per test folder, each case registered with CTest.
# LABELS: "threads" puts the suite into the thread-sanitizer run, whose build
# makes only such suites (the target kestrim7_thread_suites); "line" marks a
# suite that needs a pseudo-terminal, the panel emulator or the host program,
# which the quick loop (scripts/test.sh --quick) leaves out and does not build
# (it builds the target kestrim7_quick_suites).
# ISOLATED suites touch system state (network interfaces, mount points, fixed
# ports): their main() re-runs the binary inside private user/mount/net/pid
# namespaces, with tmpfs over /opt, /etc/network, /etc/init.d, /mnt and /tmp, so that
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_LIST ${name}_TESTS)
  if(T_UART_LINE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${T_UART_LINE}" TEST_SUFFIX ".uart_line" TEST_LIST ${name}_UART_TESTS
      PROPERTIES ENVIRONMENT "KESTRIM7_PANEL_LINE=uart")
  endif()
  if(T_LABELS)
    # Discovery flattens the properties it is given, so a list of labels cannot
    # pass through it; they are set by a CTest script of our own that runs after
    # discovery's, on the names discovery listed. A binary that was not built
    # lists none: its placeholder, which fails when run, takes the labels, so
    # a run that leaves these labels out and did not build it passes it over.
    set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${label_script}"
      "foreach(list ${name}_TESTS ${name}_UART_TESTS)\n"
      "  if(\${list})\n"
      "    set_tests_properties(\${\${list}} PROPERTIES LABELS \"${T_LABELS}\")\n"
      "  endif()\n"
      "endforeach()\n"
      "if(NOT ${name}_TESTS)\n"
      "  set_tests_properties(${name}_NOT_BUILT PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(kestrim7_thread_suites ${name})
  endif()
  if(NOT "line" IN_LIST T_LABELS)
    add_dependencies(kestrim7_quick_suites ${name})
  endif()
endfunction()

# Everything the suites labelled "threads" need: the thread-sanitizer build
# makes only this, since its test run takes only those suites.
add_custom_target(kestrim7_thread_suites)
# Everything the quick loop runs: the suites without the label "line".
add_custom_target(kestrim7_quick_suites)
