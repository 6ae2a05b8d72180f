#!/usr/bin/env bash
# Runs the codec write benchmark and, in the same run, the reference tools on
# its uncompressed output: tiffcp (libtiff alone) and ImageMagick, each
# writing the same image uncompressed, with LZW and with Deflate.
# Usage: bench/compare_codecs.sh [build folder, default build/bench]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
bench="$build/bench/bench_codec_write"
if [ ! -x "$bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMPLORA_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j3 --target bench_codec_write >/dev/null
fi
for tool in tiffcp /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/compare_codecs.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "== TIFF writer (bench_codec_write)"
AMPLORA_BENCH_DIR="$work" "$bench" --benchmark_counters_tabular=true 2>/dev/null

source="$work/codec_write_none.tif"
bytes=$((8000 * 6000 * 6))
# Seconds and MB/s of one command; the source is in the page cache already.
measure() {
  local label="$1"; shift
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v l="$label" -v s="$start" -v e="$end" -v b="$bytes" \
    'BEGIN { t = e - s; printf "%-28s %8.3f s %9.1f MB/s\n", l, t, b / t / 1048576 }'
  rm -f "$work/out.tif"
}

echo "== libtiff alone (tiffcp) and ImageMagick on the same image"
cat "$source" >/dev/null
for mode in none lzw zip; do
  measure "tiffcp -c $mode" tiffcp -c "$mode" "$source" "$work/out.tif"
done
for mode in None LZW Zip; do
  measure "convert -compress $mode" /usr/bin/convert "$source" -compress "$mode" "$work/out.tif"
done
