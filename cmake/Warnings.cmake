# Warnings for our own targets only; third-party headers come in as system includes.
function(kestrim7_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>)
endfunction()
