#!/usr/bin/env bash
# Builds and runs every test under ThreadSanitizer (not part of scripts/test.sh).
# Extra arguments go to ctest, e.g. scripts/tsan.sh -R base_tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# A tree left by an earlier run under another generator cannot be reconfigured.
if [ -f build/tsan/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/tsan/CMakeCache.txt; then
  rm -rf build/tsan
fi

# With the test hooks, as CI builds: the whole exports through the module run too.
cmake -G Ninja -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
      -DAMPLORA_TSAN=ON -DAMPLORA_BUILD_BENCH=OFF -DAMPLORA_TEST_HOOKS=ON >/dev/null
cmake --build build/tsan -j"$jobs"
# A report fails the test program; TSan's shadow memory needs a fixed layout
# on kernels with high address-space randomisation. The desktop libraries'
# own races (fonts, GTK) are suppressed so window programs can run.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
if setarch "$(uname -m)" -R true 2>/dev/null; then
  setarch "$(uname -m)" -R ctest --test-dir build/tsan --output-on-failure -j"$jobs" "$@"
else
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" "$@"
fi
