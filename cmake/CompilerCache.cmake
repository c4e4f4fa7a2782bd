# Compiles through ccache when it is installed (scripts/install-deps.sh installs
# it), with one cache for every build folder and preset. Paths under the source
# folder are hashed as seen from the build folder, and the build folder itself
# is left out of the hash, so another copy of the sources built at the same
# depth (a second clone, the clean-checkout test's `git archive`) hits what
# this one compiled; such a hit's debug information names the folder that
# compiled it first. Depend mode takes the include list from the compiler's
# dependency file instead of running the preprocessor a second time, so a
# build with an empty cache costs hardly more than one without.
# -DKESTRIM7_CCACHE=OFF compiles without it.
option(KESTRIM7_CCACHE "Compile through ccache when it is installed" ON)
if(KESTRIM7_CCACHE)
  find_program(KESTRIM7_CCACHE_PROGRAM ccache)
  if(KESTRIM7_CCACHE_PROGRAM)
    set(kestrim7_launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
        ${KESTRIM7_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${kestrim7_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kestrim7_launcher})
  endif()
endif()
