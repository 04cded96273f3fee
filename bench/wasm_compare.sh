#!/usr/bin/env bash
# The decode of corpus photos (2560 x 1600, kvr at quality 75) in WebAssembly under node beside
# the native decode on one thread. WebAssembly: decode() of kvr.js in process, into the bitmap
# alone as kvr decode makes it, and into RGBA pixels handed to the script as a page's worker runs
# it (medians of the runs, after one run checked against kvr decode); the ratio is the first's.
# Native: `kvr decode --threads 1 -o /dev/null` as a whole process (median of the runs, after
# one warming run), which adds the process's start and the file's reading, a few milliseconds.
# Nothing goes into the repository: the corpus and the files stay in the work folder.
#
#   bench/wasm_compare.sh [-n PHOTOS] [-r RUNS] [-w PACKAGE_DIR] [WORK_DIR]
# Needs the release and wasm presets built (cmake --build --preset release / wasm); -w times
# another build of the module (default build/wasm/web/package).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kvr=$repo/build/release/tools/kvr
web=$repo/build/wasm/web/package
photos_script=${KVR_PHOTOS_SCRIPT:-$repo/../shared/corpus/photos.sh}
count=2
runs=7
work=""
while (($# > 0)); do
    case $1 in
        -n) count=${2:?}; shift 2 ;;
        -r) runs=${2:?}; shift 2 ;;
        -w) web=${2:?}; shift 2 ;;
        -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
        -*) sed -n '9p' "$0" >&2; exit 2 ;;
        *) work=$1; shift ;;
    esac
done
[[ -x $kvr && -f $web/kvr-module.wasm ]] || { echo "wasm_compare: build the release and wasm presets first" >&2; exit 1; }
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
[[ -d $work/corpus ]] || bash "$photos_script" "$work/corpus" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

native_ms() {
    "$kvr" decode --threads 1 "$1" -o /dev/null --format bmp
    for ((run = 0; run < runs; run++)); do
        local start end
        start=$(date +%s%N)
        "$kvr" decode --threads 1 "$1" -o /dev/null --format bmp
        end=$(date +%s%N)
        echo $(((end - start) / 1000))
    done | median | awk '{ printf "%.1f", $1 / 1000 }'
}

printf '%-16s %10s %10s %12s %8s\n' photo "native ms" "wasm ms" "wasm+RGBA ms" "wasm/n"
find "$work/corpus/photos" -name '*.jpg' | sort | head -n "$count" | while read -r photo; do
    name=$(basename "${photo%.jpg}")
    "$kvr" encode "$photo" -o "$work/$name.kvr" --quality 75 2>/dev/null
    "$kvr" decode "$work/$name.kvr" -o "$work/$name.bmp"
    native=$(native_ms "$work/$name.kvr")
    read -r wasm rgba < <(node "$repo/bench/wasm_decode.mjs" "$web" "$work/$name.kvr" "$work/$name.bmp" "$runs")
    printf '%-16s %10s %10s %12s %8.2f\n' "$name" "$native" "$wasm" "$rgba" \
        "$(awk -v w="$wasm" -v n="$native" 'BEGIN { print w / n }')"
done
