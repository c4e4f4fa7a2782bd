# Sourced by the commands that run the unit on this workstation: native_build
# installs what is missing, configures the debug preset in $KESTRIM7_BUILD_DIR
# (default build/debug), builds the given targets with $KESTRIM7_JOBS jobs
# (default: all processors) and leaves the folder's absolute path in $build;
# native_build_more builds more targets in that folder afterwards.
# KESTRIM7_NO_BUILD=1 (for tests, which run on a tree they built) skips all of
# it but setting $build.
native_build() {
  build=${KESTRIM7_BUILD_DIR:-build/debug}
  if [[ ${KESTRIM7_NO_BUILD:-} == 1 ]]; then
    build=$(cd "$build" && pwd)
    return
  fi
  bash scripts/install-deps.sh --native
  build=$(mkdir -p "$build" && cd "$build" && pwd)
  cmake --preset debug -B "$build" >/dev/null
  native_build_more "$@"
}
native_build_more() {
  [[ ${KESTRIM7_NO_BUILD:-} == 1 ]] && return
  cmake --build "$build" -j "${KESTRIM7_JOBS:-$(nproc)}" --target "$@"
}
