#!/bin/sh
# PNG writing speed: the codec and libpng over stdio (bench_png_codec) and
# ImageMagick, on the same noisy 8000 x 6000 16-bit RGB image, in one run.
#
#   bench/png_compare.sh BUILD_DIR     (a build with AMPLORA_BUILD_BENCH=ON)
#
# ImageMagick's time includes reading the raw samples (about 288 MB).
set -eu
build=${1:?usage: png_compare.sh BUILD_DIR}
bench="$build/bench/bench_png_codec"
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$bench" --dump-raw="$work/noise.rgb"
for level in 1 6; do
    start=$(date +%s.%N)
    "$convert" -size 8000x6000 -depth 16 "rgb:$work/noise.rgb" \
        -define png:compression-level=$level "png48:$work/magick.png"
    end=$(date +%s.%N)
    echo "ImageMagick level $level: $(echo "$end - $start" | bc) s, $(stat -c %s "$work/magick.png") bytes"
done
TMPDIR="$work" "$bench" --benchmark_filter='Write'
