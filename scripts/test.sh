#!/usr/bin/env bash
# Builds from scratch and runs the tests.
#   scripts/test.sh [all|native|sanitize|tsan|ppc|fuzz]
#   all (default): native, sanitize, tsan, ppc and fuzz in turn.
#   native:   x86-64, warnings as errors, plus the module's export check.
#   sanitize: AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer.
#   tsan:     ThreadSanitizer over the test programs that run tasks against
#             one another (QO_TSAN_PROGRAMS, default below).
#   ppc:      cross-built for 32-bit big-endian PowerPC, tests under qemu-ppc.
#   fuzz:     the libFuzzer targets in fuzz/ (clang-14), each for a short run.
# Every build directory lives in the checkout and is made anew.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
mode="${1:-all}"

# ctest_run build [ctest arguments...]
ctest_run() {
  local build="$1"
  shift
  (cd "$build" && ctest -j"$jobs" --output-on-failure --no-tests=error "$@")
}

fresh() {
  rm -rf "$1"
  mkdir -p "$1"
}

# The module may export the eight functions of cmake/exports.map and nothing
# else.
check_exports() {
  local module="$1" allowed extra
  allowed="$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);[[:space:]]*$/\1/p' "$root/cmake/exports.map" | sort -u)"
  extra="$(nm -D --defined-only "$module" | awk '{print $NF}' | sed 's/@.*//' | sort -u |
    comm -23 - <(printf '%s\n' "$allowed"))"
  if [ -n "$extra" ]; then
    echo "export check: $module exports names outside cmake/exports.map:" >&2
    printf '  %s\n' $extra >&2
    return 1
  fi
  echo "export check: $(nm -D --defined-only "$module" | wc -l) exported name(s), all in cmake/exports.map"
}

# The installed module, its header and CMake package file, as a caller
# outside the tree finds them with find_package.
check_install() {
  local build="$1" prefix="$1/install" consumer="$1/consumer"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  cmake -S "$root/cmake/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$consumer" -j"$jobs" >/dev/null
  "$consumer/vexo_consumer"
}

run_native() {
  local build="$root/build-native"
  local extra=()
  [ -f "$root/benchmarks/CMakeLists.txt" ] && extra+=(-DQO_BENCHMARKS=ON)  # built, not run
  fresh "$build"
  cmake -S "$root" -B "$build" -DQO_WERROR=ON "${extra[@]}"
  cmake --build "$build" -j"$jobs"
  check_exports "$build/libvexohostend.so"
  check_install "$build"
  ctest_run "$build"
}

run_sanitize() {
  local build="$root/build-sanitize"
  fresh "$build"
  cmake -S "$root" -B "$build" -DQO_SANITIZE=ON -DQO_WERROR=ON
  cmake --build "$build" -j"$jobs"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest_run "$build"
}

# The test programs of the ThreadSanitizer stage: the socket layer, the
# request transport, the host protocol, the endpoints and the corpus replays
# that run the transport's tasks. A list of program names (their ctest
# label), space-separated, replaces them.
tsan_programs_default="test_qo_orvelXT_compat test_qo_orvel_requests \
test_qo_orvel_requests_netmessages test_qo_orvel_requests_netwriter \
test_qo_deploy_protocol_requests test_qo_deploy_protocol_sender \
test_qo_deploy_endpoint_host test_fuzz test_platform_orvel_tcp test_examples_target test_e2e"

# Only the chosen programs are built and run, so the stage stays short.
run_tsan() {
  local build="$root/build-tsan" programs regex
  read -r -a programs <<<"${QO_TSAN_PROGRAMS:-$tsan_programs_default}"
  fresh "$build"
  cmake -S "$root" -B "$build" -DQO_TSAN=ON -DQO_WERROR=ON
  cmake --build "$build" -j"$jobs" --target "${programs[@]}"
  regex="^($(IFS='|'; echo "${programs[*]}"))\$"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    ctest_run "$build" -L "$regex"
}

# Debian has no PowerPC Expat: build it from Debian's source package with the
# cross compiler into build-ppc/deps. Its security patches test
# "#if XML_DTD == 1", so the CMake config header must give those macros a value.
build_ppc_expat() {
  local deps="$1" src fetched="$root/build-deps/expat-src"
  if ! ls -d "$fetched"/expat-*/expat >/dev/null 2>&1; then
    echo "ppc: no Expat source in $fetched; run scripts/setup.sh first" >&2
    return 1
  fi
  mkdir -p "$deps/src"
  # A copy: the configuration header is changed below.
  cp -r "$fetched/." "$deps/src/"
  src="$(ls -d "$deps"/src/expat-*/expat | head -n1)"
  echo "ppc: Expat source $(basename "$(dirname "$src")") ($(ls "$deps"/src/*.dsc | xargs -n1 basename | tr '\n' ' '))"
  sed -i -e 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' \
    -e 's/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' "$src/expat_config.h.cmake"
  grep -q '^#cmakedefine XML_DTD 1$' "$src/expat_config.h.cmake"
  cmake -S "$src" -B "$deps/build-expat" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps/prefix" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >"$deps/expat-configure.log"
  cmake --build "$deps/build-expat" -j"$jobs" >"$deps/expat-build.log"
  cmake --install "$deps/build-expat" >"$deps/expat-install.log"
}

# The network tests under qemu deploy to a target program of this machine's:
# the native build's when there is one, else one built for the purpose.
native_target_program() {
  local native="$root/build-native/examples/target/vexo_target"
  if [ ! -x "$native" ]; then
    local build="$root/build-ppc-target"
    fresh "$build"
    cmake -S "$root" -B "$build" -DQO_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$jobs" --target vexo_target >/dev/null
    native="$build/examples/target/vexo_target"
  fi
  echo "$native"
}

run_ppc() {
  local build="$root/build-ppc"
  local deps="$build/deps"
  local target
  target="$(native_target_program)"
  fresh "$build"
  build_ppc_expat "$deps"
  cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake" \
    -DQO_WERROR=ON \
    -DQO_TARGET_PROGRAM="$target" \
    -DQO_GTEST_FROM_SOURCE=ON \
    -DEXPAT_INCLUDE_DIR="$deps/prefix/include" \
    -DEXPAT_LIBRARY="$deps/prefix/lib/libexpat.a"
  cmake --build "$build" -j"$jobs"
  # The tests must really be PowerPC programs, run through the emulator.
  file "$build/libvexohostend.so" | grep -q 'MSB.*PowerPC'
  for t in "$build"/tests/test_*; do
    [ -x "$t" ] || continue
    file "$t" | grep -q 'MSB.*PowerPC' || { echo "ppc: $t is not a PowerPC program" >&2; return 1; }
  done
  local includes=("$build"/tests/*_include.cmake)
  grep -q 'qemu-ppc' "${includes[@]}" || { echo "ppc: tests are not set to run under qemu-ppc" >&2; return 1; }
  file "$target" | grep -q 'x86-64' || { echo "ppc: $target is not a program of this machine" >&2; return 1; }
  ctest_run "$build"
}

# libFuzzer targets (with QO_FUZZ=ON and clang-14). Each built target runs
# for QO_FUZZ_SECONDS (default 30) on its corpus fuzz/corpus/<target> when
# there is one.
run_fuzz() {
  local build="$root/build-fuzz"
  fresh "$build"
  # Warnings are the GCC stages' business; clang only has to build the targets.
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DQO_FUZZ=ON -DQO_TESTS=OFF
  cmake --build "$build" -j"$jobs"
  local found=0 target name corpus seeds
  for target in "$build"/fuzz/*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    found=1
    name="$(basename "$target")"
    corpus="$build/corpus-$name"
    mkdir -p "$corpus"
    seeds="$root/fuzz/corpus/${name%_fuzz}"
    if [ -d "$seeds" ]; then cp -r "$seeds/." "$corpus/"; fi
    echo "fuzz: $name"
    "$target" -max_total_time="${QO_FUZZ_SECONDS:-30}" -print_final_stats=1 "$corpus"
  done
  [ "$found" -eq 1 ] || { echo "fuzz: fuzz/CMakeLists.txt built no target" >&2; return 1; }
}

timings=()
stage() {
  local name="$1" start end
  start="$(date +%s)"
  echo "=== $name ==="
  "run_$name"
  end="$(date +%s)"
  timings+=("$name: $((end - start)) s")
  echo "=== $name passed in $((end - start)) s ==="
}

case "$mode" in
  all)
    stage native
    stage sanitize
    stage tsan
    stage ppc
    QO_FUZZ_SECONDS="${QO_FUZZ_SECONDS:-30}" stage fuzz
    ;;
  native | sanitize | tsan | ppc | fuzz)
    stage "$mode"
    ;;
  *)
    echo "usage: $0 [all|native|sanitize|tsan|ppc|fuzz]" >&2
    exit 2
    ;;
esac
printf 'stage times: %s\n' "${timings[*]}"
