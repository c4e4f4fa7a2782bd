# Warnings for our own targets only; third-party headers come in as system includes.
function(kestrim7_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>
    # GCC notes an ABI change of GCC 7 for some Boost.Asio types on ARM; we build everything with one compiler.
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${CMAKE_CROSSCOMPILING}>>:-Wno-psabi>)
endfunction()
