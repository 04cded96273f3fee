#!/usr/bin/env bash
# Pins every byte that `kvr decode` writes: each sample and each file fuzzer seed (less the
# leading byte by which the fuzzer chooses its settings), at every display
# depth with every dither and colormap setting, as a Windows bitmap and as a PNG, against the
# checksums kept in tools/golden/decode.sha256. A PNG is pinned by its chunks and its inflated
# data (tools/golden/png_digest.py), not by how the compressor packed them.
#   decode_golden_test.sh KVR SOURCE_DIR [--update]
# With --update the checksums are written anew instead of compared.
set -u
kvr=$1
source_dir=$2
update=${3:-}
golden=$source_dir/tools/golden/decode.sha256
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The settings that tell displays apart: dither and colormap only matter up to 12 bits.
settings=()
for depth in 8 12; do
    for dither in on off; do
        for colormap in on off; do settings+=("$depth $dither $colormap"); done
    done
done
for depth in 15 16 24 32; do settings+=("$depth on on"); done

digest() {  # digest FORMAT FILE: the bitmap's bytes; the PNG's chunks, with its data inflated
    case $1 in
        png) python3 "$source_dir/tools/golden/png_digest.py" "$2" ;;
        *) sha256sum <"$2" | cut -c1-16 ;;
    esac
}

decode_all() {  # decode_all NAME: one line per setting
    local name=$1 tag file
    tag=$(echo "$name" | tr '/' '_')
    file=$work/$tag.kvr
    case $name in
        fuzz/*) tail -c +2 "$name" >"$file" ;;
        *) cp "$name" "$file" ;;
    esac
    for setting in "${settings[@]}"; do
        read -r depth dither colormap <<<"$setting"
        local line="$name $depth $dither $colormap"
        for format in bmp png; do
            local out=$work/$tag.$depth.$dither.$colormap.$format
            if "$kvr" decode "$file" -o "$out" --display-bpp "$depth" --dither "$dither" \
                --colormap "$colormap" 2>/dev/null; then
                line+=" $(digest "$format" "$out")"
            else
                line+=" refused"
            fi
            rm -f "$out"
        done
        echo "$line"
    done >"$work/$tag.lines"
}

cd "$source_dir"
names=(examples/*.kvr fuzz/corpus/file_fuzzer/*)
for name in "${names[@]}"; do decode_all "$name" & done
wait
for name in "${names[@]}"; do cat "$work/$(echo "$name" | tr '/' '_').lines"; done >"$work/actual"

. "$source_dir/tools/golden/pin.sh"
pin_checksums "$golden" "$work/actual" "$update" "the decoded bytes"
