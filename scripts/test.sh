#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: an optimised
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build. Ninja: make's
# own bookkeeping cost about a minute of processor time per build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# A tree left by an earlier run under another generator cannot be reconfigured.
for dir in build/release build/sanitize; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
done

cmake -G Ninja -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DAMPLORA_TEST_HOOKS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

cmake -G Ninja -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
      -DAMPLORA_SANITIZE=ON -DAMPLORA_BUILD_BENCH=OFF -DAMPLORA_TEST_HOOKS=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
