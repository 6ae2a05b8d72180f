#!/usr/bin/env bash
# Unattended export runs of the host that need more than one process or a
# limit of their own. usage: export_case.sh twice|limit|oriented|settings HOST IMAGE FOLDER
set -uo pipefail
case_name=$1 host=$2 image=$3 folder=$4
rm -rf "$folder" && mkdir -p "$folder" || exit 1
export XDG_CONFIG_HOME=$folder/config
log=$folder/log.txt

case $case_name in
twice)
    # Two exports in one process: both files right, the same window twice.
    "$host" "$image" --sequence 4,1,2,3,4,1,2,3 \
        --export "-i \"plugin\" -o \"$folder/first.tif\" -f tif -w 50% -m nn -s \"\"" \
        --export "-i \"plugin\" -o \"$folder/second.png\" -f png -h 300 -m lanczos -s \"\"" \
        --expect-output "$folder/first.tif" --expect-size 150x100 \
        --expect-output "$folder/second.png" --expect-size 450x300 --expect-pixels 0 >"$log" 2>&1
    rc=$?
    cat "$log"
    [ $rc -eq 0 ] || exit 1
    windows=$(grep '^test export: window ' "$log")
    [ "$(printf '%s\n' "$windows" | wc -l)" -eq 2 ] || { echo "two windows expected"; exit 1; }
    [ "$(printf '%s\n' "$windows" | sort -u | wc -l)" -eq 1 ] || { echo "the windows differ"; exit 1; }
    ;;
limit)
    # A write that fails under a file-size limit leaves the old output as it
    # was: the retry question is answered No and the save ends with Close.
    out=$folder/out.tif
    printf 'the output of an earlier save\n' >"$out"
    cp "$out" "$folder/kept"
    (
        ulimit -f 64
        trap '' XFSZ
        exec "$host" "$image" --export "-i \"plugin\" -o \"$out\" -f tif -w 200% -m nn -s \"\""
    ) >"$log" 2>&1
    rc=$?
    cat "$log"
    [ $rc -eq 0 ] || exit 1
    grep -q '^test export: retry question .* answered No$' "$log" || { echo "no retry question"; exit 1; }
    grep -q '^test export: save dialog ends with "Close"$' "$log" || { echo "the save did not end with Close"; exit 1; }
    grep -q '^test export: not saved$' "$log" || { echo "the save reported success"; exit 1; }
    grep -q '^selector 1 (start): result 0$' "$log" || { echo "start did not answer 0"; exit 1; }
    cmp "$out" "$folder/kept" || { echo "the old output changed"; exit 1; }
    ! compgen -G "$out.??????.part" >/dev/null || { echo "a .part file is left"; exit 1; }
    ;;
oriented)
    # A photo stored on its side and tagged "Rotate 90 CW": the host hands it
    # over upright, as an editor shows it, so the output holds the pixels of
    # an independent auto-oriented decode and says it needs no turning.
    side=$folder/side.tif out=$folder/upright.tif
    cp "$image" "$side" && tiffset -s 274 6 "$side" || exit 1
    convert "$side" -auto-orient "$folder/reference.tif" || exit 1
    "$host" "$side" --export "-i \"plugin\" -o \"$out\" -f tif -w 100% -m nn -s \"-nousm\"" \
        --expect-output "$out" >"$log" 2>&1
    rc=$?
    cat "$log"
    [ $rc -eq 0 ] || exit 1
    differing=$(compare -metric AE "$out" "$folder/reference.tif" null: 2>&1)
    [ "$differing" = 0 ] || { echo "the output differs from the auto-oriented source: $differing"; exit 1; }
    orientation=$(exiv2 -q -K Exif.Image.Orientation -Pv "$out")
    [ "$orientation" = 1 ] || { echo "the output states orientation '$orientation'"; exit 1; }
    ;;
settings)
    # Settings files the toolkit would misread: one its parser refuses, one
    # that is not UTF-8 (read as Latin-1, a save would garble the rest). Each
    # is set aside whole with one warning, which reaches the log from the
    # start of the run instead of waiting on a message box nobody answers.
    settings="$XDG_CONFIG_HOME/Halvaro/Amplora Pro 3.conf"
    mkdir -p "$XDG_CONFIG_HOME/Halvaro" || exit 1
    for damaged in '[View\nAutoPreview=1\n' 'Keep1=/home/caf\303\251\nKeep2=\377\n'; do
        rm -f "$settings"*
        printf "$damaged" >"$settings"
        cp "$settings" "$folder/before"
        "$host" "$image" --export "-i \"plugin\" -o \"$folder/out.tif\" -f tif -w 50% -m nn" \
            --expect-output "$folder/out.tif" >"$log" 2>&1
        rc=$?
        cat "$log"
        [ $rc -eq 0 ] || exit 1
        [ "$(grep -c "^test export: \(error\|warning\): " "$log")" -eq 1 ] &&
            grep -q "^test export: warning: .*Amplora Pro 3.conf.*damaged" "$log" ||
            { echo "the damaged file was not reported once"; exit 1; }
        cmp "$settings.damaged" "$folder/before" || { echo "the damaged file was not set aside whole"; exit 1; }
        grep -q '^test export: saved$' "$log" || { echo "the export did not save"; exit 1; }
    done
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "export case $case_name passed"
