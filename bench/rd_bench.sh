#!/usr/bin/env bash
# The rate-distortion benchmark: for the photos and the illustrations of the corpus (and the
# photos at half size, whose 8 x 8 blocks no longer line up with those of the JPEG files they
# come from), PSNR and SSIM against bits per pixel for kvr encode beside baseline JPEG (cjpeg),
# WebP (cwebp) and JPEG 2000 (opj_compress), every codec at the same file sizes: 0.25 to 2 bits
# per pixel and the size of a quality-75 baseline JPEG. Prints a table and writes a plot, and
# times each encoder on one core.
#   bench/rd_bench.sh [BUILD_DIR [WORK_DIR]]    (defaults: build/release, out/rd-bench)
# Not a test: CI does not run it. The tools it compares with are installed here when missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build/release}" 2>/dev/null && pwd || echo "${1:-$repo/build/release}")
work=${2:-$repo/out/rd-bench}
corpus_script=${KVR_CORPUS_SCRIPT:-$repo/../shared/corpus/photos.sh}
jobs=${KVR_BENCH_JOBS:-$(nproc)}
bpps="0.25 0.5 0.75 1.0 1.5 2.0"

install_missing() {  # install_missing COMMAND PACKAGE ...
    local missing=()
    while [ $# -gt 0 ]; do
        command -v "$1" >/dev/null || missing+=("$2")
        shift 2
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
}
install_missing cjpeg libjpeg-turbo-progs djpeg libjpeg-turbo-progs cwebp webp dwebp webp \
    opj_compress libopenjp2-tools opj_decompress libopenjp2-tools gnuplot gnuplot-nox

if [ ! -x "$build/tools/kvr" ] || [ ! -x "$build/bench/image_compare" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kvr image_compare >/dev/null
kvr=$build/tools/kvr
compare=$build/bench/image_compare

mkdir -p "$work/pictures" "$work/trials"
bash "$corpus_script" "$work/corpus" >/dev/null

# Every picture as a PPM, the one input all five tools read; the photos also at half size.
for source in "$work"/corpus/photos/*.jpg "$work"/corpus/illustrations/*; do
    case $source in *.jpg | *.png) ;; *) continue ;; esac
    set_name=$(basename "$(dirname "$source")")
    name=$(basename "${source%.*}")
    [ -f "$work/pictures/$set_name-$name.ppm" ] || "$compare" --ppm "$source" "$work/pictures/$set_name-$name.ppm"
    if [ "$set_name" = photos ] && [ ! -f "$work/pictures/half-$name.ppm" ]; then
        djpeg -scale 1/2 -pnm "$source" >"$work/pictures/half-$name.ppm"
    fi
done

# measure PICTURE: one line per codec and size: set name codec target bytes bpp psnr_rgb psnr_y ssim
measure() {
    local ppm=$1 base trial width height pixels raw
    base=$(basename "${ppm%.ppm}")
    trial=$work/trials/$base
    mkdir -p "$trial"
    read -r width height < <(head -c 40 "$ppm" | tr -s ' \n' '  ' | cut -d' ' -f2,3)
    pixels=$((width * height))
    raw=$((pixels * 3))
    # The largest baseline JPEG within BYTES: its quality is searched.
    jpeg_within() {
        local bytes=$1 low=1 high=100 best=1 q
        while [ $low -le $high ]; do
            q=$(((low + high) / 2))
            cjpeg -quality "$q" "$ppm" >"$trial/search.jpg" 2>/dev/null
            if [ "$(stat -c %s "$trial/search.jpg")" -le "$bytes" ]; then best=$q low=$((q + 1)); else high=$((q - 1)); fi
        done
        cjpeg -quality "$best" "$ppm" >"$trial/jpeg.jpg" 2>/dev/null
    }
    report() {  # report CODEC TARGET FILE DECODED
        local bytes
        bytes=$(stat -c %s "$3")
        echo "$base $1 $2 $bytes $(echo "scale=4; 8 * $bytes / $pixels" | bc) $("$compare" "$ppm" "$4")"
    }
    cjpeg -quality 75 "$ppm" >"$trial/q75.jpg"
    local q75=$(stat -c %s "$trial/q75.jpg") target bytes
    for target in $bpps q75; do
        if [ "$target" = q75 ]; then bytes=$q75; else bytes=$(echo "$pixels * $target / 8" | bc); fi
        "$kvr" encode "$ppm" -o "$trial/kvr.kvr" --target-size "$bytes" 2>/dev/null &&
            "$kvr" decode "$trial/kvr.kvr" -o "$trial/kvr.png" && report kvr "$target" "$trial/kvr.kvr" "$trial/kvr.png"
        jpeg_within "$bytes" && djpeg -pnm "$trial/jpeg.jpg" >"$trial/jpeg.ppm" && report jpeg "$target" "$trial/jpeg.jpg" "$trial/jpeg.ppm"
        cwebp -quiet -size "$bytes" -pass 10 "$ppm" -o "$trial/webp.webp" &&
            dwebp -quiet -ppm "$trial/webp.webp" -o "$trial/webp.ppm" && report webp "$target" "$trial/webp.webp" "$trial/webp.ppm"
        opj_compress -i "$ppm" -o "$trial/j2k.jp2" -r "$(echo "scale=3; $raw / $bytes" | bc)" >/dev/null &&
            opj_decompress -i "$trial/j2k.jp2" -o "$trial/j2k.ppm" >/dev/null && report j2k "$target" "$trial/j2k.jp2" "$trial/j2k.ppm"
    done
}
export -f measure
export work kvr compare bpps

ls "$work"/pictures/*.ppm | xargs -P "$jobs" -I{} bash -c 'measure {}' >"$work/results.txt"

# Encoding speed on one core: the median of three runs at about 1 bit per pixel, for one photo.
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
    echo "kvr $(timed "$kvr" encode "$photo" -o "$work/speed.kvr" --quality 75)"
    echo "jpeg $(timed cjpeg -quality 75 -outfile "$work/speed.jpg" "$photo")"
    echo "webp $(timed cwebp -quiet -q 75 "$photo" -o "$work/speed.webp")"
    echo "j2k $(timed opj_compress -i "$photo" -o "$work/speed.jp2" -r 24)"
} >"$work/speed.txt"

# The table: mean PSNR (RGB), PSNR (Y) and SSIM (Y) per set, size and codec.
awk -v speeds="$work/speed.txt" -v mp="$megapixels" -v photo="$(basename "$photo" .ppm)" -v pw="$pw" -v ph="$ph" '
    { split($1, part, "-"); set = part[1]; key = set " " $3 " " $2
      n[key]++; bpp[key] += $5; rgb[key] += $6; y[key] += $7; ssim[key] += $8; sets[set] = 1; codecs[$2] = 1; targets[$3] = 1 }
    END {
        order["0.25"] = 1; order["0.5"] = 2; order["0.75"] = 3; order["1.0"] = 4; order["1.5"] = 5; order["2.0"] = 6; order["q75"] = 7
        split("kvr jpeg webp j2k", list, " ")
        for (set in sets) {
            printf "\n%s: mean over the pictures (bpp, PSNR RGB dB / PSNR Y dB / SSIM Y)\n", set
            printf "%-6s", "size"
            for (c = 1; c <= 4; c++) printf " | %-27s", list[c]
            printf " | kvr-jpeg  kvr-j2k\n"
            for (o = 1; o <= 7; o++) for (t in order) if (order[t] == o) {
                printf "%-6s", t
                for (c = 1; c <= 4; c++) { k = set " " t " " list[c]
                    if (n[k]) printf " | %4.2f %5.2f/%5.2f/%6.4f", bpp[k]/n[k], rgb[k]/n[k], y[k]/n[k], ssim[k]/n[k]; else printf " | %-27s", "-" }
                kk = set " " t " kvr"; kj = set " " t " jpeg"; k2 = set " " t " j2k"
                printf " | %+6.2f  %+6.2f\n", rgb[kk]/n[kk] - rgb[kj]/n[kj], rgb[kk]/n[kk] - rgb[k2]/n[k2]
            }
        }
        printf "\nencoding speed on one core, %s (%d x %d), median of 3 runs:\n", photo, pw, ph
        while ((getline line < speeds) > 0) { split(line, f, " "); printf "  %-5s %6.3f s  %6.2f MP/s\n", f[1], f[2], mp / f[2] }
    }' "$work/results.txt" | tee "$work/table.txt"

# The plot: mean PSNR against mean bits per pixel, one panel per set.
for set in photos half illustrations; do
    for codec in kvr jpeg webp j2k; do
        awk -v set="$set" -v codec="$codec" '
            { split($1, part, "-"); if (part[1] == set && $2 == codec && $3 != "q75") { n[$3]++; b[$3] += $5; p[$3] += $6 } }
            END { for (t in n) print b[t] / n[t], p[t] / n[t] }' "$work/results.txt" | sort -n >"$work/plot-$set-$codec.dat"
    done
done
gnuplot <<GNUPLOT
set terminal pngcairo size 1500,500 font ",10"
set output "$work/rd.png"
set multiplot layout 1,3
set xlabel "bits per pixel"
set ylabel "PSNR (RGB), dB"
set grid
set key bottom right
do for [name in "photos half illustrations"] {
    set title name
    plot for [codec in "kvr jpeg webp j2k"] sprintf("$work/plot-%s-%s.dat", name, codec) using 1:2 with linespoints title codec
}
unset multiplot
GNUPLOT
echo "wrote $work/table.txt and $work/rd.png"
