#!/usr/bin/env bash
# Our quantizer beside libjpeg-turbo's two-pass quantizer (djpeg -colors 256, the same classic
# method) and ImageMagick's (-colors 256), on one photo of the corpus brought to 3840 x 2400.
#
# Every method quantizes the same pixels: the photo is scaled and cropped, saved as a JPEG, and
# that JPEG's plain decode (djpeg -pnm) is the original. djpeg's quantizer runs inside its decode,
# so its time is that of djpeg with -colors 256 (or -map) less that of its plain decode, run right
# after it; ImageMagick's likewise is that of convert with -colors 256 (or -remap) less that of
# convert reading and writing the PPM alone; the median of these differences is taken. Our
# figures are quantize_bench's medians on the same PPM. The given-palette rows hand the others
# our fixed palette as a colour map.
# PSNR is over all three components; the others' is ImageMagick's `compare -metric PSNR`.
#
# Nothing here goes into the repository: the corpus and every picture stay in the work folder.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/quantize_compare.sh [-b QUANTIZE_BENCH] [-w WORK_DIR] [-r RUNS] [PHOTO]
  PHOTO   a photo of the corpus by name (default ColorfulCups), or the path of any image
  -b      the benchmark binary (default build/release/bench/quantize_bench)
  -w      where the corpus and the pictures go (default $TMPDIR/kvr-quantize-compare)
  -r      runs of each external command, of which the median is taken (default 11)
  -h      this text
Installs libjpeg-turbo-progs and imagemagick from Debian when they are missing (as root).
Prints one table: method, dithering, megapixels per second of the quantizing alone, PSNR.
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$repo/build/release/bench/quantize_bench
work=${TMPDIR:-/tmp}/kvr-quantize-compare
runs=11
while getopts 'b:w:r:h' option; do
    case $option in
        b) bench=$OPTARG ;;
        w) work=$OPTARG ;;
        r) runs=$OPTARG ;;
        h) usage; exit 0 ;;
        *) usage >&2; exit 1 ;;
    esac
done
shift $((OPTIND - 1))
photo=${1:-ColorfulCups}
photos_script=${KVR_PHOTOS_SCRIPT:-$repo/../shared/corpus/photos.sh}

# Debian's own binaries by full path, so that no other convert earlier on PATH is what is timed.
convert=/usr/bin/convert
compare=/usr/bin/compare
readonly width=3840 height=2400

fail() {
    echo "quantize_compare: $*" >&2
    exit 1
}

install_missing() {
    local packages=()
    command -v djpeg >/dev/null || packages+=(libjpeg-turbo-progs)
    [[ -x $convert && -x $compare ]] || packages+=(imagemagick)
    ((${#packages[@]} == 0)) && return
    ((EUID == 0)) || fail "needs ${packages[*]}: run as root to install them"
    export DEBIAN_FRONTEND=noninteractive
    local install=(apt-get install -y -q --no-install-recommends "${packages[@]}")
    "${install[@]}" >/dev/null || { apt-get update -q >/dev/null && "${install[@]}" >/dev/null; }
}

# The photo as the original PPM and as the JPEG it was decoded from, both width x height.
prepare_picture() {
    local source=$photo
    if [[ ! -f $source ]]; then
        [[ -x $photos_script ]] || fail "no corpus script at $photos_script"
        "$photos_script" "$work/corpus" >/dev/null
        source=$work/corpus/photos/$photo.jpg
        [[ -f $source ]] || fail "no photo $photo in the corpus (see $work/corpus/photos)"
    fi
    local size=${width}x${height}
    "$convert" "$source" -resize "$size^" -gravity center -extent "$size" -quality 95 \
        "$work/picture.jpg"
    djpeg -pnm -outfile "$work/original.ppm" "$work/picture.jpg"
    "$bench" --write-fixed-palette "$work/fixed-palette.ppm"
}

run_nanoseconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $((end - start))
}

# Megapixels per second of the work that COMMAND adds to BASELINE: the median over `runs` pairs
# of runs, each pair back to back, so that a change in the machine's load falls on both.
added_megapixels_per_second() {  # BASELINE... -- COMMAND...
    local baseline=() differences=() run
    while [[ $1 != -- ]]; do
        baseline+=("$1")
        shift
    done
    shift
    for ((run = 0; run < runs; run++)); do
        differences+=($(($(run_nanoseconds "$@") - $(run_nanoseconds "${baseline[@]}"))))
    done
    printf '%s\n' "${differences[@]}" | sort -n | awk -v pixels=$((width * height)) '
        { d[NR] = $1 }
        END {
            m = d[int((NR + 1) / 2)]
            if (m > 0) printf "%.1f", pixels * 1e3 / m; else printf "n/a"
        }'
}

psnr() {  # RESULT_PPM
    # compare writes the figure on stderr and fails when the pictures differ, as they do.
    "$compare" -metric PSNR "$work/original.ppm" "$1" null: 2>&1 >/dev/null |
        awk '{ printf "%.2f", $1 }' || true
}

row() {  # METHOD DITHERING MP/S PSNR
    printf '%-40s %-16s %9s %8s\n' "$@"
}

# Our four cases, from the benchmark's medians and the PSNR lines it prints first.
run_ours() {
    "$bench" "$work/original.ppm" --benchmark_out="$work/bench.csv" --benchmark_out_format=csv \
        >"$work/bench.txt" 2>&1 || { cat "$work/bench.txt" >&2; fail "quantize_bench failed"; }
    local name method dithering
    while IFS='|' read -r name method dithering; do
        local speed quality
        speed=$(awk -F, -v name="\"$name/repeats:5_median\"" '
            $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"MP/s\"") column = i }
            $1 == name { printf "%.1f", $column }' "$work/bench.csv")
        quality=$(awk -v name="$name" '$1 == name { print $(NF - 1) }' "$work/bench.txt")
        row "ours: $method" "$dithering" "$speed" "$quality"
    done <<'EOF'
BM_FixedPalette|fixed palette|none
BM_FixedPaletteDithered|fixed palette|Floyd-Steinberg
BM_MedianCut|median cut|none
BM_MedianCutDithered|median cut|Floyd-Steinberg
EOF
}

run_djpeg() {  # METHOD DITHERING DJPEG_OPTIONS...
    local method=$1 dithering=$2 result=$work/djpeg-result.ppm
    shift 2
    local decode=(djpeg -pnm -outfile /dev/null "$work/picture.jpg")
    djpeg "$@" -pnm -outfile "$result" "$work/picture.jpg"
    row "$method" "$dithering" \
        "$(added_megapixels_per_second "${decode[@]}" -- djpeg "$@" "${decode[@]:1}")" \
        "$(psnr "$result")"
    rm -f "$result"
}

run_convert() {  # METHOD DITHERING CONVERT_OPTIONS...
    local method=$1 dithering=$2 result=$work/convert-result.ppm
    shift 2
    "$convert" "$work/original.ppm" "$@" "$result"
    row "$method" "$dithering" \
        "$(added_megapixels_per_second "$convert" "$work/original.ppm" ppm:/dev/null -- \
            "$convert" "$work/original.ppm" "$@" ppm:/dev/null)" \
        "$(psnr "$result")"
    rm -f "$result"
}

main() {
    [[ -x $bench ]] || fail "no benchmark at $bench (build it, or name it with -b)"
    install_missing
    mkdir -p "$work"
    prepare_picture
    echo "$photo at $width x $height, 256 colours; each external figure the median of $runs runs" \
        "less a plain decode (djpeg) or a PPM read and write (convert) run beside each"
    row method dithering "MP/s" "PSNR dB"
    run_ours
    local map=$work/fixed-palette.ppm
    run_djpeg "djpeg -map (fixed palette)" none -map "$map" -dither none
    run_djpeg "djpeg -map (fixed palette)" Floyd-Steinberg -map "$map" -dither fs
    run_djpeg "djpeg -colors 256 (two-pass)" none -colors 256 -dither none
    run_djpeg "djpeg -colors 256 (two-pass)" Floyd-Steinberg -colors 256 -dither fs
    run_convert "convert -remap (fixed palette)" none +dither -remap "$map"
    run_convert "convert -remap (fixed palette)" Floyd-Steinberg \
        -dither FloydSteinberg -remap "$map"
    run_convert "convert -colors 256" none +dither -colors 256
    run_convert "convert -colors 256" Floyd-Steinberg -dither FloydSteinberg -colors 256
    grep '^working set' "$work/bench.txt"
}

main
