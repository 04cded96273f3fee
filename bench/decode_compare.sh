#!/usr/bin/env bash
# Whole-process decode times of kvr beside the other formats' own command-line decoders, every
# file the same size: baseline JPEG at quality 75 (djpeg), and kvr, WebP (dwebp) and JPEG 2000
# (opj_decompress, 9/7 irreversible) at that JPEG's size. Every decoder writes a BMP to nowhere,
# so what is timed is the start of a process, the reading of the file, the decode and the
# writing of its bitmap, which is what a user of any of them waits for.
#
# Each other decoder is timed in pairs with kvr: in every repetition the two run back to back,
# in alternating order, so that a change in the machine's load or clock falls on both, and the
# ratio is the median of the pairs' ratios. The first run of each pair warms the page cache and
# is the one measured for peak memory (GNU time's maximum resident set); it is not timed.
# Both are done on one core and on four, each decoder given as many threads as it can use.
# Then the 256-colour path (kvr for an 8-bit display with a palette of the picture's own beside
# djpeg's two-pass quantizer, both dithered) and PNG output (kvr's PNG beside its own BMP).
#
# Nothing here goes into the repository: the corpus and every picture stay in the work folder.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/decode_compare.sh [-n PHOTOS] [-r RUNS] [-k KVR] [--plot FILE.png] [WORK_DIR]
  WORK_DIR     where the corpus and the encoded files go, kept afterwards
               (default: a temporary folder, removed at the end)
  -n PHOTOS    how many of the corpus photos (2560 x 1600) to use (default 6)
  -r RUNS      timed runs of each decoder per photo and core count, of which the median is
               taken (default 5), after one untimed run that measures memory
  -k KVR       the kvr tool (default build/release/tools/kvr, built when missing)
  --plot FILE  also write a bar chart of megapixels per second (PNG, with gnuplot)
  -h           this text
Installs libjpeg-turbo-progs, webp, libopenjp2-tools, time (and gnuplot-nox for --plot) from
Debian when they are missing (as root). Prints one table on standard output: per decoder the
mean over the photos of the median time, megapixels per second, the peak memory and the time
over kvr's, on one core and on four; its progress goes to standard error.
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kvr=$repo/build/release/tools/kvr
photos_script=${KVR_PHOTOS_SCRIPT:-$repo/../shared/corpus/photos.sh}
count=6
runs=5
plot=""
work=""
while (($# > 0)); do
    case $1 in
        -n) count=${2:?}; shift 2 ;;
        -r) runs=${2:?}; shift 2 ;;
        -k) kvr=${2:?}; shift 2 ;;
        --plot) plot=${2:?}; shift 2 ;;
        --plot=*) plot=${1#--plot=}; shift ;;
        -h | --help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) [[ -z $work ]] || { usage >&2; exit 2; }; work=$1; shift ;;
    esac
done
[[ $count =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
gnu_time=/usr/bin/time

fail() {
    echo "decode_compare: $*" >&2
    exit 1
}

say() {
    echo "decode_compare: $*" >&2
}

install_missing() {
    local packages=()
    command -v djpeg >/dev/null && command -v cjpeg >/dev/null || packages+=(libjpeg-turbo-progs)
    command -v dwebp >/dev/null && command -v cwebp >/dev/null || packages+=(webp)
    command -v opj_decompress >/dev/null && command -v opj_compress >/dev/null ||
        packages+=(libopenjp2-tools)
    # `command -v time` finds bash's keyword, not GNU time.
    [[ -x $gnu_time ]] || packages+=(time)
    [[ -z $plot ]] || command -v gnuplot >/dev/null || packages+=(gnuplot-nox)
    ((${#packages[@]} == 0)) && return
    ((EUID == 0)) || fail "needs ${packages[*]}: run as root to install them"
    say "installing ${packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    local install=(apt-get install -y -q --no-install-recommends "${packages[@]}")
    "${install[@]}" >/dev/null || { apt-get update -q >/dev/null && "${install[@]}" >/dev/null; }
}

build_kvr() {
    [[ -x $kvr ]] && return
    [[ $kvr == "$repo/build/release/tools/kvr" ]] || fail "no kvr at $kvr"
    say "building kvr (release preset)"
    (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target kvr >/dev/null)
}

# The CPUs this process may run on, one a line, from taskset's list (such as 0-3,8,10-11): the
# first is the single core, the first four the four; a machine with fewer has them all used.
allowed_cpus() {
    taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | while IFS=- read -r first last; do
        seq "$first" "${last:-$first}"
    done
}

# encode PHOTO_JPG: its PPM, the quality-75 JPEG and kvr, WebP and JPEG 2000 files at that size,
# in the photo's own folder, and a line "name width height jpeg kvr webp j2k" of the sizes.
encode() {
    local source=$1 name dir ppm width height bytes
    name=$(basename "${source%.jpg}")
    dir=$work/pictures/$name
    ppm=$dir/original.ppm
    mkdir -p "$dir"
    djpeg -pnm -outfile "$ppm" "$source"
    read -r width height < <(head -c 40 "$ppm" | tr -s ' \n' '  ' | cut -d' ' -f2,3)
    cjpeg -quality 75 -outfile "$dir/picture.jpg" "$ppm"
    bytes=$(stat -c %s "$dir/picture.jpg")
    "$kvr" encode "$ppm" -o "$dir/picture.kvr" --target-size "$bytes" 2>/dev/null
    cwebp -quiet -size "$bytes" -pass 10 "$ppm" -o "$dir/picture.webp"
    # opj_compress's rate is a compression ratio that the file lands near, on either side: it
    # is corrected by the size it gave until the file is within 1% below the target.
    local ratio size
    ratio=$(awk -v raw=$((width * height * 3)) -v bytes="$bytes" 'BEGIN { printf "%.4f", raw / bytes }')
    for _ in 1 2 3 4 5 6 7 8; do
        opj_compress -i "$ppm" -o "$dir/picture.jp2" -r "$ratio" -I >/dev/null 2>&1
        size=$(stat -c %s "$dir/picture.jp2")
        ((size <= bytes && size * 100 >= bytes * 99)) && break
        ratio=$(awk -v r="$ratio" -v size="$size" -v bytes="$bytes" \
            'BEGIN { printf "%.4f", r * size / bytes * (size > bytes ? 1.001 : 1) }')
    done
    echo "$name $width $height $bytes $(stat -c %s "$dir/picture.kvr")" \
        "$(stat -c %s "$dir/picture.webp") $size"
}

# The decode commands, each writing its bitmap to nowhere. opj_decompress takes the output's
# format from its name alone, so it writes through a link named .bmp to /dev/null.
decoder() {  # decoder TOOL DIR THREADS: the command, one word a line
    local dir=$2 threads=$3 kvr_threads=()
    ((kvr_has_threads)) && kvr_threads=(--threads "$threads")
    case $1 in
        kvr) printf '%s\n' "$kvr" decode "$dir/picture.kvr" -o /dev/null --format bmp "${kvr_threads[@]}" ;;
        kvr8) printf '%s\n' "$kvr" decode "$dir/picture.kvr" -o /dev/null --format bmp \
            --display-bpp 8 --colormap off "${kvr_threads[@]}" ;;
        kvrpng) printf '%s\n' "$kvr" decode "$dir/picture.kvr" -o /dev/null --format png "${kvr_threads[@]}" ;;
        jpeg) printf '%s\n' djpeg -bmp -outfile /dev/null "$dir/picture.jpg" ;;
        jpeg256) printf '%s\n' djpeg -colors 256 -bmp -outfile /dev/null "$dir/picture.jpg" ;;
        webp)
            printf '%s\n' dwebp -quiet -bmp
            ((threads > 1)) && echo -mt
            printf '%s\n' "$dir/picture.webp" -o /dev/null ;;
        j2k)
            printf '%s\n' opj_decompress -quiet -i "$dir/picture.jp2" -o "$work/null.bmp"
            ((threads > 1)) && printf '%s\n' -threads "$threads"
            true ;;
    esac
}

# One run of TOOL on DIR's picture pinned to CPUS: prints its wall time in microseconds.
timed_run() {  # timed_run CPUS THREADS TOOL DIR
    local command start end
    mapfile -t command < <(decoder "$3" "$4" "$2")
    start=${EPOCHREALTIME//[!0-9]/}
    taskset -c "$1" "${command[@]}" >/dev/null 2>&1 || fail "failed: ${command[*]}"
    end=${EPOCHREALTIME//[!0-9]/}
    echo $((end - start))
}

# The untimed first run: prints its peak resident set in KiB.
memory_run() {  # memory_run CPUS THREADS TOOL DIR
    local command
    mapfile -t command < <(decoder "$3" "$4" "$2")
    "$gnu_time" -f %M -o "$work/memory.txt" taskset -c "$1" "${command[@]}" >/dev/null 2>&1 ||
        fail "failed: ${command[*]}"
    tail -n 1 "$work/memory.txt"
}

# Lines "memory NAME CORES TOOL KIB" and "time NAME CORES PAIR ROLE RUN MICROSECONDS" for one
# photo on one set of CPUs; a pair is kvr's decode (role "kvr") and another (role "other").
measure() {  # measure NAME CPUS THREADS
    local name=$1 cpus=$2 threads=$3 dir=$work/pictures/$1 tool pair run role first second us
    local -A kvr_side=([jpeg]=kvr [webp]=kvr [j2k]=kvr [palette]=kvr8 [png]=kvr)
    local -A other_side=([jpeg]=jpeg [webp]=webp [j2k]=j2k [palette]=jpeg256 [png]=kvrpng)
    for tool in kvr jpeg webp j2k kvr8 jpeg256 kvrpng; do
        us=$(memory_run "$cpus" "$threads" "$tool" "$dir")
        echo "memory $name $threads $tool $us"
    done
    for pair in jpeg webp j2k palette png; do
        for ((run = 1; run <= runs; run++)); do
            first=kvr second=other
            ((run % 2)) || { first=other second=kvr; }
            for role in $first $second; do
                if [[ $role == kvr ]]; then tool=${kvr_side[$pair]}; else tool=${other_side[$pair]}; fi
                us=$(timed_run "$cpus" "$threads" "$tool" "$dir")
                echo "time $name $threads $pair $role $run $us"
            done
        done
    done
}

# The table, from the lines of encode and measure. A photo's figure for a decoder is the median
# of its runs (kvr's BMP decode: of all its runs beside JPEG, WebP and JPEG 2000); the table's
# time is the mean over the photos, its ratio the geometric mean of the photos' median ratios.
table() {  # table RESULTS SIZES SINGLE_CPU MULTI_CPUS THREADS
    awk -v single="$3" -v multi="$4" -v threads="$5" -v runs="$runs" -v plotdata="$work/plot.dat" '
        function median(list,    n, v, i, j, x) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        FILENAME == ARGV[1] {
            photos[$1] = 1; nphotos++; width = $2; height = $3; pixels += $2 * $3
            size["jpeg"] += $4; size["kvr"] += $5; size["webp"] += $6; size["j2k"] += $7
            next
        }
        $1 == "memory" { k = $3 SUBSEP $4; if ($5 > peak[k]) peak[k] = $5 }
        $1 == "time" {
            t[$2 SUBSEP $3 SUBSEP $4 SUBSEP $6 SUBSEP $5] = $7
            if ($5 == "kvr" && $4 != "palette" && $4 != "png") kvrbmp[$2 SUBSEP $3] = kvrbmp[$2 SUBSEP $3] " " $7
            cores[$3] = 1
        }
        END {
            nrows = split("kvr jpeg webp j2k kvr8 jpeg256 kvrpng", rows, " ")
            pairof["jpeg"] = "jpeg"; pairof["webp"] = "webp"; pairof["j2k"] = "j2k"
            pairof["kvr8"] = "palette"; pairof["jpeg256"] = "palette"; pairof["kvrpng"] = "png"
            label["kvr"] = "kvr decode (BMP)"
            label["jpeg"] = "JPEG q75: djpeg -bmp"
            label["webp"] = "WebP: dwebp -bmp"
            label["j2k"] = "JPEG 2000: opj_decompress (BMP)"
            label["kvr8"] = "kvr --display-bpp 8 --colormap off"
            label["jpeg256"] = "djpeg -colors 256 -bmp"
            label["kvrpng"] = "kvr decode (PNG)"
            for (c in cores) for (name in photos) {
                ms[c, "kvr"] += median(kvrbmp[name SUBSEP c]) / 1000 / nphotos
                for (r = 2; r <= nrows; r++) {
                    row = rows[r]; role = row == "kvr8" ? "kvr" : "other"
                    list = ""; ratios = ""
                    for (run = 1; run <= runs; run++) {
                        base = name SUBSEP c SUBSEP pairof[row] SUBSEP run
                        list = list " " t[base SUBSEP role]
                        ratios = ratios " " t[base SUBSEP "other"] / t[base SUBSEP "kvr"]
                    }
                    ms[c, row] += median(list) / 1000 / nphotos
                    logratio[c, row] += log(median(ratios)) / nphotos
                }
            }
            ncores = 0
            for (c in cores) column[++ncores] = c + 0
            if (ncores == 2 && column[1] > column[2]) { c = column[1]; column[1] = column[2]; column[2] = c }
            printf "%d photo(s), %d x %d (%.2f MP), %d timed runs each; mean sizes: JPEG q75 %d, kvr %d, WebP %d, JPEG 2000 %d bytes\n",
                nphotos, width, height, width * height / 1e6, runs,
                size["jpeg"] / nphotos, size["kvr"] / nphotos, size["webp"] / nphotos, size["j2k"] / nphotos
            printf "1 core: CPU %s", single
            if (ncores == 2) printf "; %d cores: CPUs %s (dwebp -mt, opj_decompress -threads %d; djpeg has no threads)", threads, multi, threads
            printf "\n\n%-36s", ""
            for (i = 1; i <= ncores; i++) printf " | %s%s", column[i] == 1 ? "1 core" : column[i] " cores", i < ncores ? "                           " : ""
            printf "\n%-36s", "decoder"
            for (i = 1; i <= ncores; i++) printf " | %8s %7s %7s %8s", "ms", "MP/s", "MiB", "vs kvr"
            printf "\n"
            for (r = 1; r <= nrows; r++) {
                row = rows[r]
                if (row == "kvr8") printf "256 colours (8-bit BMP, dithered; vs kvr: over kvr'"'"'s 8-bit decode):\n"
                if (row == "kvrpng") printf "PNG output (vs kvr: over kvr'"'"'s BMP decode):\n"
                printf "%-36s", label[row]
                line = "\"" label[row] "\""
                for (i = 1; i <= ncores; i++) {
                    c = column[i]
                    if (row == "kvr") ratio = "1.00"; else if (row == "kvr8") ratio = "-"
                    else ratio = sprintf("%.2f", exp(logratio[c, row]))
                    mps = width * height / 1e3 / ms[c, row]
                    printf " | %8.1f %7.1f %7.1f %8s", ms[c, row], mps, peak[c, row] / 1024, ratio
                    line = line " " sprintf("%.2f", mps)
                }
                printf "\n"
                print line > plotdata
            }
            printf "\nms: mean over the photos of the median run; MP/s: megapixels over that time; MiB: the largest\n"
            printf "peak resident set; vs kvr: the decoder'"'"'s time over kvr'"'"'s beside it, above 1 kvr is the faster.\n"
        }' "$2" "$1"
}

write_plot() {  # write_plot FILE THREADS
    local series='using 2:xtic(1) title "1 core"'
    (($2 > 1)) && series+=", \"\" using 3 title \"$2 cores\""
    gnuplot <<GNUPLOT
set terminal pngcairo size 1200,600 font ",10" noenhanced
set output "$1"
set title "Whole-process decode, megapixels per second (files of the same size)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set ylabel "MP/s"
set grid ytics
set xtics rotate by -25 scale 0
set key top right
plot "$work/plot.dat" $series
GNUPLOT
}

main() {
    install_missing
    build_kvr
    kvr_has_threads=0
    if "$kvr" decode --help | grep -q -- '--threads'; then kvr_has_threads=1; fi
    if [[ -z $work ]]; then
        work=$(mktemp -d "${TMPDIR:-/tmp}/kvr-decode-compare.XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    ln -sfn /dev/null "$work/null.bmp"

    local cpus single multi threads
    mapfile -t cpus < <(allowed_cpus)
    single=${cpus[0]}
    threads=$((${#cpus[@]} < 4 ? ${#cpus[@]} : 4))
    multi=$(IFS=,; echo "${cpus[*]:0:threads}")
    ((threads == 4)) || say "only ${#cpus[@]} CPUs here: the multi-core runs use $threads"
    ((kvr_has_threads)) && say "kvr decode has --threads: given 1 and $threads"
    ((kvr_has_threads)) || say "kvr decode has no --threads: run as it is on both"

    say "unpacking the corpus into $work/corpus"
    [[ -f $photos_script ]] || fail "no corpus script at $photos_script"
    bash "$photos_script" "$work/corpus" >/dev/null
    local sources
    mapfile -t sources < <(find "$work/corpus/photos" -name '*.jpg' | sort | head -n "$count")
    ((${#sources[@]} == count)) || say "the corpus has ${#sources[@]} photos: using them all"

    say "encoding ${#sources[@]} photos (JPEG q75, then kvr, WebP and JPEG 2000 at its size)"
    local source pids=() pid
    : >"$work/sizes.txt"
    for source in "${sources[@]}"; do
        encode "$source" >"$work/sizes-$(basename "${source%.jpg}").txt" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || fail "an encode failed"; done
    for source in "${sources[@]}"; do cat "$work/sizes-$(basename "${source%.jpg}").txt"; done >"$work/sizes.txt"

    : >"$work/results.txt"
    local line name index=0
    while read -r line; do
        name=${line%% *}
        index=$((index + 1))
        say "photo $index/${#sources[@]} $name: 1 core"
        measure "$name" "$single" 1 >>"$work/results.txt"
        ((threads > 1)) || continue
        say "photo $index/${#sources[@]} $name: $threads cores"
        measure "$name" "$multi" "$threads" >>"$work/results.txt"
    done <"$work/sizes.txt"

    table "$work/results.txt" "$work/sizes.txt" "$single" "$multi" "$threads"
    if [[ -n $plot ]]; then
        write_plot "$plot" "$threads"
        say "wrote $plot"
    fi
}

main
