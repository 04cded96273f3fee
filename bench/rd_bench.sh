#!/usr/bin/env bash
# The rate-distortion benchmark: for the corpus photos at full size and at half size (Lanczos,
# so that no 8 x 8 block grid of the JPEG files they come from is left to favour JPEG) and the
# illustrations, PSNR and SSIM against bits per pixel for kvr encode beside JPEG 4:2:0 and 4:4:4
# (cjpeg -optimize), WebP (cwebp -m 6), JPEG 2000 with the 9/7 filter (opj_compress -I) and
# AVIF 4:4:4 (avifenc), every codec searched to the same file sizes, 0.15 to 2 bits per pixel.
# Prints a table and writes one plot with the curves; checks that PSNR rises strictly with
# kvr's --quality from 1 to 100 on every half-size photo; times kvr's encoder on one core.
#   bench/rd_bench.sh [BUILD_DIR [WORK_DIR]]    (defaults: build/release, out/rd-bench)
# KVR_BASELINE=PATH adds the kvr tool at PATH (another build of the encoder) as "kvr-base".
# Not a test: CI does not run it. The packages it uses, installed here when missing:
# libjpeg-turbo-progs webp libopenjp2-tools libavif-bin python3-pil gnuplot-nox bc.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" 2>/dev/null && pwd || echo "${1:-$repo/build/release}")
work=${2:-$repo/out/rd-bench}
corpus_script=${KVR_CORPUS_SCRIPT:-$repo/../shared/corpus/photos.sh}
jobs=${KVR_BENCH_JOBS:-$(nproc)}
baseline=${KVR_BASELINE:-}
bpps="0.15 0.25 0.5 0.75 1.0 1.5 2.0"

install_missing() {  # install_missing COMMAND PACKAGE ...
    local missing=()
    while [ $# -gt 0 ]; do
        command -v "$1" >/dev/null || missing+=("$2")
        shift 2
    done
    /usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
}
install_missing cjpeg libjpeg-turbo-progs djpeg libjpeg-turbo-progs cwebp webp dwebp webp \
    opj_compress libopenjp2-tools opj_decompress libopenjp2-tools avifenc libavif-bin \
    avifdec libavif-bin gnuplot gnuplot-nox bc bc

if [ ! -x "$build/tools/kvr" ] || [ ! -x "$build/bench/image_compare" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target kvr image_compare >/dev/null
kvr=$build/tools/kvr
compare=$build/bench/image_compare
codecs="kvr${baseline:+ kvr-base} jpeg420 jpeg444 webp j2k avif"

mkdir -p "$work/pictures" "$work/trials"
bash "$corpus_script" "$work/corpus" >/dev/null

# Every picture as a PPM, which all the tools but avifenc read, and a PNG for avifenc; the photos
# also at half size.
/usr/bin/python3 - "$work" <<'PYTHON'
import glob, os, sys
from PIL import Image
work = sys.argv[1]
for source in sorted(glob.glob(f"{work}/corpus/photos/*.jpg") + glob.glob(f"{work}/corpus/illustrations/*.[jp][pn]g")):
    kind = os.path.basename(os.path.dirname(source))
    name = os.path.splitext(os.path.basename(source))[0]
    picture = None
    versions = [(kind, 1)] + ([("half", 2)] if kind == "photos" else [])
    for set_name, factor in versions:
        out = f"{work}/pictures/{set_name}-{name}"
        if os.path.exists(out + ".ppm") and os.path.exists(out + ".png"):
            continue
        picture = picture or Image.open(source).convert("RGB")
        scaled = picture if factor == 1 else picture.resize(
            (picture.width // factor, picture.height // factor), Image.LANCZOS)
        scaled.save(out + ".ppm")
        scaled.save(out + ".png")
PYTHON

# measure PICTURE: one line per codec and size: name codec target bytes bpp psnr_rgb psnr_y ssim
measure() {
    local ppm=$1 base trial width height pixels raw
    base=$(basename "${ppm%.ppm}")
    trial=$work/trials/$base
    mkdir -p "$trial"
    read -r width height < <(head -c 40 "$ppm" | tr -s ' \n' '  ' | cut -d' ' -f2,3)
    pixels=$((width * height))
    raw=$((pixels * 3))
    # within BYTES LOW HIGH SIGN OUT COMMAND...: the setting from LOW to HIGH (SIGN 1: larger
    # files as it rises, -1: as it falls) whose file, made by COMMAND with {} for the setting,
    # is the largest within BYTES, written to OUT.
    within() {
        local bytes=$1 low=$2 high=$3 sign=$4 out=$5 best="" q
        shift 5
        while [ "$low" -le "$high" ]; do
            q=$(((low + high) / 2))
            "${@//\{\}/$q}" >/dev/null 2>&1
            if [ "$(stat -c %s "$out")" -le "$bytes" ]; then
                best=$q
                if [ "$sign" -gt 0 ]; then low=$((q + 1)); else high=$((q - 1)); fi
            else
                if [ "$sign" -gt 0 ]; then high=$((q - 1)); else low=$((q + 1)); fi
            fi
        done
        [ -n "$best" ] && "${@//\{\}/$best}" >/dev/null 2>&1
    }
    report() {  # report CODEC TARGET FILE DECODED
        local bytes
        bytes=$(stat -c %s "$3")
        echo "$base $1 $2 $bytes $(echo "scale=4; 8 * $bytes / $pixels" | bc) $("$compare" "$ppm" "$4")"
    }
    local target bytes tool
    for target in $bpps; do
        bytes=$(echo "$pixels * $target / 8" | bc)
        for tool in kvr ${KVR_BASELINE:+kvr-base}; do
            local program=$kvr
            [ "$tool" = kvr-base ] && program=$KVR_BASELINE
            "$program" encode "$ppm" -o "$trial/$tool.kvr" --target-size "$bytes" 2>/dev/null &&
                "$program" decode "$trial/$tool.kvr" -o "$trial/$tool.png" &&
                report "$tool" "$target" "$trial/$tool.kvr" "$trial/$tool.png"
        done
        for sampling in 420:2x2 444:1x1; do
            within "$bytes" 1 100 1 "$trial/jpeg.jpg" cjpeg -optimize -sample "${sampling#*:}" -quality {} -outfile "$trial/jpeg.jpg" "$ppm" &&
                djpeg -pnm -outfile "$trial/jpeg.ppm" "$trial/jpeg.jpg" &&
                report "jpeg${sampling%:*}" "$target" "$trial/jpeg.jpg" "$trial/jpeg.ppm"
        done
        cwebp -quiet -m 6 -size "$bytes" -pass 10 "$ppm" -o "$trial/webp.webp" &&
            dwebp -quiet -ppm "$trial/webp.webp" -o "$trial/webp.ppm" && report webp "$target" "$trial/webp.webp" "$trial/webp.ppm"
        opj_compress -I -i "$ppm" -o "$trial/j2k.jp2" -r "$(echo "scale=3; $raw / $bytes" | bc)" >/dev/null &&
            opj_decompress -i "$trial/j2k.jp2" -o "$trial/j2k.ppm" >/dev/null 2>&1 && report j2k "$target" "$trial/j2k.jp2" "$trial/j2k.ppm"
        within "$bytes" 0 63 -1 "$trial/avif.avif" avifenc -j 1 -s 6 -y 444 --min {} --max {} "${ppm%.ppm}.png" "$trial/avif.avif" &&
            avifdec "$trial/avif.avif" "$trial/avif.png" >/dev/null && report avif "$target" "$trial/avif.avif" "$trial/avif.png"
    done
}
export -f measure
export work kvr compare bpps KVR_BASELINE="$baseline"

ls "$work"/pictures/*.ppm | xargs -P "$jobs" -I{} bash -c 'measure {}' >"$work/results.txt"

# PSNR against kvr's --quality from 1 to 100 on every half-size photo; any step that does not
# rise is listed.
sweep() {
    local ppm=$1 base q
    base=$(basename "${ppm%.ppm}")
    for q in $(seq 1 100); do
        "$kvr" encode "$ppm" -o "$work/trials/$base/sweep.kvr" --quality "$q" 2>/dev/null
        "$kvr" decode "$work/trials/$base/sweep.kvr" -o "$work/trials/$base/sweep.png"
        echo "$base $q $(stat -c %s "$work/trials/$base/sweep.kvr") $("$compare" "$ppm" "$work/trials/$base/sweep.png" | cut -d' ' -f1)"
    done
}
export -f sweep
ls "$work"/pictures/half-*.ppm | xargs -P "$jobs" -I{} bash -c 'sweep {}' | sort -k1,1 -k2,2n >"$work/sweep.txt"

# Encoding speed on one core: the median of three runs, for one full-size photo.
timed() {  # timed COMMAND...: seconds, median of three
    local run start end
    for run in 1 2 3; do
        start=$(date +%s%N)
        taskset -c 0 "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo "scale=4; ($end - $start) / 1000000000" | bc
    done | sort -n | sed -n 2p
}
photo=$(ls "$work"/pictures/photos-*.ppm | head -n 1)
read -r pw ph < <(head -c 40 "$photo" | tr -s ' \n' '  ' | cut -d' ' -f2,3)
megapixels=$(echo "scale=3; $pw * $ph / 1000000" | bc)
speed_bytes=$((pw * ph / 8))
{
    echo "kvr-q75 $(timed "$kvr" encode "$photo" -o "$work/speed.kvr" --quality 75)"
    echo "kvr-1bpp $(timed "$kvr" encode "$photo" -o "$work/speed.kvr" --target-size "$speed_bytes")"
    echo "jpeg $(timed cjpeg -optimize -quality 75 -outfile "$work/speed.jpg" "$photo")"
    echo "webp $(timed cwebp -quiet -m 6 -q 75 "$photo" -o "$work/speed.webp")"
    echo "j2k $(timed opj_compress -I -i "$photo" -o "$work/speed.jp2" -r 24)"
    echo "avif $(timed avifenc -j 1 -s 6 -y 444 --min 30 --max 30 "${photo%.ppm}.png" "$work/speed.avif")"
} >"$work/speed.txt"

# The table: mean bpp, PSNR (RGB) and SSIM (Y) per set, size and codec, and kvr's PSNR less
# each peer's.
awk -v speeds="$work/speed.txt" -v sweep="$work/sweep.txt" -v mp="$megapixels" \
    -v photo="$(basename "$photo" .ppm)" -v pw="$pw" -v ph="$ph" -v codec_list="$codecs" -v bpp_list="$bpps" '
    { split($1, part, "-"); set = part[1]; key = set " " $3 " " $2
      n[key]++; bpp[key] += $5; rgb[key] += $6; ssim[key] += $8; sets[set] = 1 }
    END {
        nc = split(codec_list, list, " "); nt = split(bpp_list, targets, " ")
        for (set in sets) {
            printf "\n%s: mean over the pictures, bpp PSNR-RGB(dB) SSIM-Y\n%-5s", set, "size"
            for (c = 1; c <= nc; c++) printf " | %-19s", list[c]
            for (c = 2; c <= nc; c++) printf " | kvr-%-7s", list[c]
            printf "\n"
            for (t = 1; t <= nt; t++) {
                printf "%-5s", targets[t]
                for (c = 1; c <= nc; c++) { k = set " " targets[t] " " list[c]
                    if (n[k]) printf " | %4.2f %5.2f %6.4f", bpp[k]/n[k], rgb[k]/n[k], ssim[k]/n[k]; else printf " | %-19s", "-" }
                kk = set " " targets[t] " kvr"
                for (c = 2; c <= nc; c++) { k = set " " targets[t] " " list[c]
                    if (n[k] && n[kk]) printf " | %+11.2f", rgb[kk]/n[kk] - rgb[k]/n[k]; else printf " | %11s", "-" }
                printf "\n"
            }
        }
        falls = 0
        while ((getline line < sweep) > 0) {
            split(line, f, " ")
            if (f[1] == last && f[4] <= lastPsnr) { printf "PSNR does not rise: %s quality %d %.3f dB after %.3f dB\n", f[1], f[2], f[4], lastPsnr; falls++ }
            last = f[1]; lastPsnr = f[4]
        }
        printf "\nquality 1 to 100 on the half-size photos: %s\n", falls ? falls " steps where PSNR does not rise" : "PSNR rises at every step"
        printf "\nencoding speed on one core, %s (%d x %d), median of 3 runs:\n", photo, pw, ph
        while ((getline line < speeds) > 0) { split(line, f, " "); printf "  %-9s %6.3f s  %6.2f MP/s\n", f[1], f[2], mp / f[2] }
    }' "$work/results.txt" | tee "$work/table.txt"

# The plot: mean PSNR against mean bits per pixel, one panel per set.
for set in photos half illustrations; do
    for codec in $codecs; do
        awk -v set="$set" -v codec="$codec" '
            { split($1, part, "-"); if (part[1] == set && $2 == codec) { n[$3]++; b[$3] += $5; p[$3] += $6 } }
            END { for (t in n) print b[t] / n[t], p[t] / n[t] }' "$work/results.txt" | sort -n >"$work/plot-$set-$codec.dat"
    done
done
gnuplot <<GNUPLOT
set terminal pngcairo size 1800,600 font ",10"
set output "$work/rd.png"
set multiplot layout 1,3
set xlabel "bits per pixel"
set ylabel "PSNR (RGB), dB"
set grid
set key bottom right
do for [name in "half photos illustrations"] {
    set title name
    plot for [codec in "$codecs"] sprintf("$work/plot-%s-%s.dat", name, codec) using 1:2 with linespoints title codec
}
unset multiplot
GNUPLOT
echo "wrote $work/table.txt and $work/rd.png"
