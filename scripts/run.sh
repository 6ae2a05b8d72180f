#!/usr/bin/env bash
# Installs what is missing, builds the plug-in module and the stand-in host,
# and runs the host on the given image (default: the sample picture). Extra
# arguments go to amplora-host (see amplora-host --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DAMPLORA_BUILD_TESTS=OFF -DAMPLORA_BUILD_BENCH=OFF -DAMPLORA_TEST_HOOKS=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target amplora-host
exec build/run/bin/amplora-host "$@"
