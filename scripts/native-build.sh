# Sourced by the commands that run the unit on this workstation: native_build
# installs what is missing, configures the debug preset in $KESTRIM7_BUILD_DIR
# (default build/debug), builds the given targets with $KESTRIM7_JOBS jobs
# (default: all processors) and leaves the folder's absolute path in $build.
native_build() {
  bash scripts/install-deps.sh --native
  build=${KESTRIM7_BUILD_DIR:-build/debug}
  build=$(mkdir -p "$build" && cd "$build" && pwd)
  cmake --preset debug -B "$build" >/dev/null
  cmake --build "$build" -j "${KESTRIM7_JOBS:-$(nproc)}" --target "$@"
}
