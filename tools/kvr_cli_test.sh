#!/usr/bin/env bash
# Runs the kvr tool as its users do and checks its outputs and exit statuses.
#   kvr_cli_test.sh KVR SOURCE_DIR [IMAGE_COMPARE]
# IMAGE_COMPARE (bench/image_compare) reads PNGs back; without it their pixels go unchecked.
set -u
kvr=$1
examples=$2/examples
image_compare=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check DESCRIPTION EXPECTED_STATUS COMMAND...
    local description=$1 expected=$2
    shift 2
    "$@" >"$work/out" 2>"$work/err"
    local status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: $description: exit status $status, expected $expected"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
}

expect_file() {  # expect_file DESCRIPTION ACTUAL EXPECTED
    if ! cmp -s "$2" "$3"; then
        echo "FAIL: $1: $2 differs from $3"
        failures=$((failures + 1))
    fi
}

expect_stderr() {  # expect_stderr DESCRIPTION TEXT: a line of stderr ends with TEXT
    if ! grep -qF -- ": $2" "$work/err"; then
        echo "FAIL: $1: stderr lacks '$2'"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
}

grey=$examples/grey4x4.kvr

# The bitmap of the 4 x 4 grey example: 14 + 40 + 1024 bytes of headers and grey ramp, then
# 16 pixels of 128.
{
    printf 'BM\x46\x04\x00\x00\x00\x00\x00\x00\x36\x04\x00\x00'
    printf '\x28\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00\x01\x00\x08\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    printf '\x00\x01\x00\x00\x00\x01\x00\x00'
    for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")\\x$(printf %02x "$i")\\x$(printf %02x "$i")\\x00"; done
    for i in $(seq 16); do printf '\x80'; done
} >"$work/expected.bmp"

check "decode at depth 24" 0 "$kvr" decode "$grey" -o "$work/24.bmp"
expect_file "decode at depth 24" "$work/24.bmp" "$work/expected.bmp"
check "decode at depth 8 without the fixed palette" 0 "$kvr" decode "$grey" -o "$work/8.bmp" --display-bpp 8 --colormap off
expect_file "decode at depth 8 without the fixed palette" "$work/8.bmp" "$work/expected.bmp"
KVR_DISPLAY_BPP=8 check "depth from the environment" 0 "$kvr" decode "$grey" -o "$work/env.bmp" --colormap off
expect_file "depth from the environment" "$work/env.bmp" "$work/expected.bmp"

check "stdin to stdout" 0 sh -c "'$kvr' decode - -o - --format bmp <'$grey' >'$work/piped.bmp'"
expect_file "stdin to stdout" "$work/piped.bmp" "$work/expected.bmp"
check "png" 0 "$kvr" decode "$grey" -o "$work/out.png"
if ! head -c 8 "$work/out.png" | cmp -s - <(printf '\x89PNG\r\n\x1a\n'); then
    echo "FAIL: png: no PNG signature"
    failures=$((failures + 1))
fi

check "info" 0 "$kvr" info "$grey"
grep -q "4 x 4" "$work/out" || { echo "FAIL: info: no size"; failures=$((failures + 1)); }
check "info as json" 0 "$kvr" info --json "$grey"
grep -q '"width": 4' "$work/out" || { echo "FAIL: info --json: no width"; failures=$((failures + 1)); }

printf 'not an image' >"$work/bad.kvr"
check "a file that is not an image" 1 "$kvr" decode "$work/bad.kvr" -o "$work/bad.bmp"
expect_stderr "a file that is not an image" "This is not a valid image file."
check "info of a file that is not an image" 1 "$kvr" info "$work/bad.kvr"

# Malformed variants of the example: each is refused with the plug-in's message.
patch() {  # patch NAME OFFSET BYTES...: a copy of the example with bytes replaced
    local name=$1 offset=$2
    shift 2
    cp "$grey" "$work/$name.kvr"
    printf "$(printf '\\x%02x' "$@")" | dd of="$work/$name.kvr" bs=1 seek="$offset" conv=notrunc status=none
}
head -c 6 "$grey" >"$work/cut.kvr"
patch width0 16 0 0
patch height40000 18 0x40 0x9c
patch version26 5 0x36
patch levels11 36 11 0
patch levels3 36 3 0
for case in "cut:The file ends inside its header." \
    "width0:The file's header describes no picture this decoder can make." \
    "height40000:The file's header describes no picture this decoder can make." \
    "version26:The file is of a version this decoder does not read." \
    "levels11:The file's header describes no picture this decoder can make." \
    "levels3:The file's header describes no picture this decoder can make."; do
    name=${case%%:*}
    check "malformed: $name" 1 "$kvr" decode "$work/$name.kvr" -o "$work/$name.bmp"
    expect_stderr "malformed: $name" "${case#*:}"
done

# A picture beyond the pixel limit is refused before anything is allocated; the limit is a
# setting.
patch huge 16 0xff 0x7f 0xff 0x7f
check "32767 x 32767" 1 "$kvr" decode "$work/huge.kvr" -o "$work/huge.bmp"
expect_stderr "32767 x 32767" "The image is too large to decompress: 32767 x 32767 pixels, more than 67108864."
check "a limit below the picture" 1 "$kvr" decode "$grey" -o "$work/x.bmp" --max-pixels 15
expect_stderr "a limit below the picture" "The image is too large to decompress: 4 x 4 pixels, more than 15."
check "a limit of the picture's size" 0 "$kvr" decode "$grey" -o "$work/x.bmp" --max-pixels 16
check "a limit of no pixels" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --max-pixels 0

# The samples the encoder made decode on true-colour and palette displays.
for sample in "$examples"/*.kvr; do
    for depth in 24 8; do
        check "$(basename "$sample") at depth $depth" 0 "$kvr" decode "$sample" -o "$work/sample.bmp" --display-bpp "$depth"
    done
done

# Threads change nothing of what is decoded.
for sample in "$examples"/*.kvr; do
    for depth in 24 8; do
        name="$(basename "$sample") at depth $depth"
        check "$name, 1 thread" 0 "$kvr" decode "$sample" -o "$work/one.bmp" --display-bpp "$depth" --threads 1
        check "$name, 3 threads" 0 "$kvr" decode "$sample" -o "$work/three.bmp" --display-bpp "$depth" --threads 3
        expect_file "$name: threads" "$work/three.bmp" "$work/one.bmp"
    done
done
check "no threads" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --threads 0

# Input that can never be a picture is refused from its first bytes, however much follows.
check "endless zeros" 1 sh -c "'$kvr' decode - -o '$work/x.bmp' </dev/zero"
expect_stderr "endless zeros" "This is not a valid image file."
check "a missing file" 1 "$kvr" decode "$work/none.kvr" -o "$work/x.bmp"
expect_stderr "a missing file" "cannot be opened"

# Encoding: a 24 x 16 colour gradient and a grey ramp, made by hand.
{
    printf 'P6\n24 16\n255\n'
    for y in $(seq 0 15); do for x in $(seq 0 23); do
        printf "\\x$(printf %02x $((x * 10)))\\x$(printf %02x $((y * 15)))\\x$(printf %02x $((255 - x * 10)))"
    done; done
} >"$work/picture.ppm"
{
    printf 'P5\n24 16\n255\n'
    for y in $(seq 0 15); do for x in $(seq 0 23); do printf "\\x$(printf %02x $((x * 10)))"; done; done
} >"$work/grey.pgm"

check "encode" 0 "$kvr" encode "$work/picture.ppm" -o "$work/picture.kvr"
check "decode what encode wrote" 0 "$kvr" decode "$work/picture.kvr" -o "$work/picture.png"
check "info of what encode wrote" 0 "$kvr" info "$work/picture.kvr"
grep -q "24 x 16" "$work/out" || { echo "FAIL: encode: no size in info"; failures=$((failures + 1)); }
grep -q "2.5" "$work/out" || { echo "FAIL: encode: not version 2.5 by default"; failures=$((failures + 1)); }
check "encode stdin to stdout" 0 sh -c "'$kvr' encode - -o - <'$work/picture.ppm' >'$work/piped.kvr'"
expect_file "encode stdin to stdout" "$work/piped.kvr" "$work/picture.kvr"
check "encode a grey picture" 0 "$kvr" encode "$work/grey.pgm" -o "$work/grey.kvr"
check "decode the grey file at depth 8" 0 "$kvr" decode "$work/grey.kvr" -o "$work/grey8.bmp" --display-bpp 8 --colormap off
check "info of the grey file" 0 "$kvr" info "$work/grey.kvr"
grep -q "(grey)" "$work/out" || { echo "FAIL: encode of a PGM: not grey"; failures=$((failures + 1)); }
for version in 2.3 2.4; do
    check "encode version $version" 0 "$kvr" encode "$work/picture.ppm" -o "$work/v$version.kvr" --format "$version"
    check "info of version $version" 0 "$kvr" info "$work/v$version.kvr"
    grep -q "$version" "$work/out" || { echo "FAIL: encode --format $version"; failures=$((failures + 1)); }
done
check "encode with options" 0 "$kvr" encode "$work/picture.ppm" -o "$work/options.kvr" --levels 2 --grey --restart --luma-omit 1 --quality 40
check "info of the file with options" 0 "$kvr" info "$work/options.kvr"
grep -q "levels            2" "$work/out" || { echo "FAIL: encode --levels 2"; failures=$((failures + 1)); }
grep -q "restart segment at [1-9]" "$work/out" || { echo "FAIL: encode --restart"; failures=$((failures + 1)); }
check "encode to a size" 0 "$kvr" encode "$work/picture.ppm" -o "$work/sized.kvr" --target-size 400
[ "$(wc -c <"$work/sized.kvr")" -le 400 ] || { echo "FAIL: --target-size 400 wrote more"; failures=$((failures + 1)); }
check "encode to a PSNR" 0 "$kvr" encode "$work/picture.ppm" -o "$work/psnr.kvr" --target-psnr 35
check "a size no quality reaches" 1 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --target-size 10
check "a picture that is not one" 1 "$kvr" encode "$work/bad.kvr" -o "$work/x.kvr"
check "a missing picture" 1 "$kvr" encode "$work/none.png" -o "$work/x.kvr"
check "levels the size does not allow" 1 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --levels 4
check "unwritable encode output" 1 "$kvr" encode "$work/picture.ppm" -o "$work/no/such/dir/x.kvr"
check "quality 0" 2 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --quality 0
check "quality and a size" 2 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --quality 50 --target-size 900
check "version 2.6" 2 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --format 2.6
check "8 levels" 2 "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --levels 8
for option in --quality --target-size --target-psnr --levels --grey --format --chroma-omit --luma-omit --restart; do
    grep -q -- "$option" <("$kvr" encode --help) || { echo "FAIL: encode --help lacks $option"; failures=$((failures + 1)); }
done

# PNG at every level holds the bitmap's pixels, as the tools' own readers see both: true colour,
# the fixed palette and grey, and rows that the bitmap pads to 4 bytes (21 pixels wide).
{
    printf 'P6\n21 16\n255\n'
    for y in $(seq 0 15); do for x in $(seq 0 20); do
        printf "\\x$(printf %02x $((x * 12)))\\x$(printf %02x $((y * 15)))\\x$(printf %02x $((255 - x * 12)))"
    done; done
} >"$work/odd.ppm"
check "encode an odd width" 0 "$kvr" encode "$work/odd.ppm" -o "$work/odd.kvr"
check "encode an odd width in grey" 0 "$kvr" encode "$work/odd.ppm" -o "$work/odd-grey.kvr" --grey
if [ -z "$image_compare" ]; then
    echo "skipped: the pixels of PNG output (no image_compare given)"
else
    for case in "cups $examples/cups.kvr 24" "odd $work/odd.kvr 24" "odd-palette $work/odd.kvr 8" \
        "odd-grey $work/odd-grey.kvr 24"; do
        read -r name file depth <<<"$case"
        check "$name as BMP" 0 "$kvr" decode "$file" -o "$work/$name.bmp" --display-bpp "$depth"
        check "$name as BMP read back" 0 "$image_compare" --ppm "$work/$name.bmp" "$work/$name.bmp.ppm"
        for level in default 0 9; do
            option=()
            [ "$level" = default ] || option=(--png-level "$level")
            check "$name as PNG at level $level" 0 "$kvr" decode "$file" -o "$work/$name.$level.png" --display-bpp "$depth" "${option[@]}"
            check "$name as PNG at level $level read back" 0 "$image_compare" --ppm "$work/$name.$level.png" "$work/$name.$level.ppm"
            expect_file "$name as PNG at level $level" "$work/$name.$level.ppm" "$work/$name.bmp.ppm"
        done
    done
    # The level reaches the compressor.
    if ! [ "$(wc -c <"$work/cups.0.png")" -gt "$(wc -c <"$work/cups.default.png")" ] ||
        ! [ "$(wc -c <"$work/cups.default.png")" -gt "$(wc -c <"$work/cups.9.png")" ]; then
        echo "FAIL: PNG sizes at levels 0, default and 9 do not shrink: $(wc -c "$work"/cups.*.png)"
        failures=$((failures + 1))
    fi
fi
# libpng gives up half-way through; the tool says so once and fails.
check "a PNG that cannot be written" 1 "$kvr" decode "$examples/cups.kvr" -o /dev/full --format png
expect_stderr "a PNG that cannot be written" "cannot write '/dev/full'"
[ "$(wc -l <"$work/err")" -eq 1 ] || { echo "FAIL: a PNG that cannot be written: more than one message"; failures=$((failures + 1)); }

check "help" 0 "$kvr" --help
for option in --display-bpp --png-level; do
    grep -q -- "$option" <("$kvr" decode --help) || { echo "FAIL: decode --help lacks $option"; failures=$((failures + 1)); }
done
check "no subcommand" 2 "$kvr"
check "unknown option" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --bogus
check "bad dither value" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --dither maybe
check "PNG level 10" 2 "$kvr" decode "$grey" -o "$work/x.png" --png-level 10
check "unknown output format" 2 "$kvr" decode "$grey" -o "$work/x.jpg"
check "stdout without a format" 2 "$kvr" decode "$grey" -o -
check "unwritable output" 1 "$kvr" decode "$grey" -o "$work/no/such/dir/x.bmp"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all kvr command-line checks passed"
