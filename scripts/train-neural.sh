#!/usr/bin/env bash
# Trains the built-in enlargement network and rewrites its record,
# libs/gfxlib/neuralenlargenetwork.cpp. Needs the photographs of the Debian
# package mate-backgrounds (installed here when missing; the CI does not
# train). One thread, about six minutes; two runs write the same bytes.
# At the end the trainer prints the PSNR of its 2x against Lanczos on the
# three held-out photographs. JOBS limits the parallel build (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg-query -W -f='${Status}' mate-backgrounds 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=(); elif command -v sudo >/dev/null 2>&1; then SUDO=(sudo); else
    echo "error: the package mate-backgrounds is missing and neither root nor sudo is available" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends mate-backgrounds >/dev/null ||
    { "${SUDO[@]}" apt-get update -qq &&
      "${SUDO[@]}" apt-get install -y -qq --no-install-recommends mate-backgrounds >/dev/null; }
fi

scripts/install-deps.sh
cmake -S . -B build/train -DCMAKE_BUILD_TYPE=Release -DAMPLORA_BUILD_TESTS=OFF -DAMPLORA_BUILD_BENCH=OFF >/dev/null
cmake --build build/train -j"${JOBS:-$(nproc)}" --target trainneuralnetwork
build/train/libs/gfxlib/trainneuralnetwork libs/gfxlib/neuralenlargenetwork.cpp "$@"
