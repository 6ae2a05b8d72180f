#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build/fuzz and runs them.
#   scripts/fuzz.sh TARGET [SECONDS]     one target (tif png jpg bmp tga gif exiv)
#   scripts/fuzz.sh all [SECONDS]        every target, one after another
#   scripts/fuzz.sh merge TARGET         minimises the run's corpus into fuzz/corpus/TARGET
# A run forks one worker per core (FUZZ_JOBS to limit); FUZZ_RUNS=N ends it after N
# executions instead of SECONDS.
# The working corpus lives in build/fuzz/corpus/TARGET (seeded from fuzz/make_seeds.sh and
# the committed corpus); findings land in build/fuzz/artifacts/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS=(tif png jpg bmp tga gif exiv)

# clang and its runtime libraries (libclang_rt.fuzzer) when missing.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=(); [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build/fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMPLORA_FUZZ=ON \
    -DAMPLORA_BUILD_TESTS=OFF -DAMPLORA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}" --target "${TARGETS[@]/#/fuzz_}" >/dev/null

if [ ! -d "$build/seeds" ]; then
  fuzz/make_seeds.sh "$build/seeds"
fi

options() {
  echo -rss_limit_mb=2048 -timeout=10 -max_len=16384
}

run() {
  local target=$1 seconds=$2
  local corpus="$build/corpus/$target" artifacts="$build/artifacts/$target"
  local limit=-max_total_time="$seconds"
  [ -z "${FUZZ_RUNS:-}" ] || limit=-runs="$FUZZ_RUNS"
  mkdir -p "$corpus" "$artifacts" "fuzz/corpus/$target"
  "$build/fuzz/fuzz_$target" $(options) -fork="${FUZZ_JOBS:-$(nproc)}" "$limit" \
    -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$target" "fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 || true
  # The last status line: executions, coverage, speed, and the oom/timeout/crash counts.
  grep -E '^#[0-9]+:' "$build/$target.log" | tail -n 1 | sed "s/^/$target /"
  ls "$artifacts" | sed "s|^|$target finding: $artifacts/|"
}

case "${1:-}" in
  all)
    for target in "${TARGETS[@]}"; do run "$target" "${2:-3600}"; done
    ;;
  merge)
    target=${2:?target}
    mkdir -p "fuzz/corpus/$target.new"
    "$build/fuzz/fuzz_$target" $(options) -merge=1 "fuzz/corpus/$target.new" \
      "fuzz/corpus/$target" "$build/corpus/$target" "$build/seeds/$target"
    # The hand-made seeds (fuzz/make_seeds.sh) stay whatever their coverage.
    cp "$build/seeds/$target"/seed-* "fuzz/corpus/$target.new/" 2>/dev/null || true
    rm -rf "fuzz/corpus/$target"
    mv "fuzz/corpus/$target.new" "fuzz/corpus/$target"
    ;;
  tif | png | jpg | bmp | tga | gif | exiv)
    run "$1" "${2:-3600}"
    ;;
  *)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
