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
printf 'P6 100 100 255 ' >"$work/header.ppm"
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
# A quiet encode measures no error and gives the picture's pixels back once prepared: a picture
# large enough for the luminance's restart still makes the file a reported encode makes.
{ printf 'P6\n1600 1250\n255\n'; head -c 6000000 /dev/zero; } >"$work/large.ppm"
check "a quiet encode of a large picture" 0 "$kvr" -q encode "$work/large.ppm" -o "$work/large-quiet.kvr"
check "a reported encode of a large picture" 0 "$kvr" encode "$work/large.ppm" -o "$work/large.kvr"
expect_file "a quiet encode of a large picture" "$work/large-quiet.kvr" "$work/large.kvr"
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
# Threads change nothing either where the chrominance's last level is interpolated.
check "encode without the chrominance's finest level" 0 "$kvr" encode "$work/picture.ppm" -o "$work/chroma-omit.kvr" --chroma-omit 1
check "chrominance omitted, 1 thread" 0 "$kvr" decode "$work/chroma-omit.kvr" -o "$work/one.bmp" --threads 1
check "chrominance omitted, 3 threads" 0 "$kvr" decode "$work/chroma-omit.kvr" -o "$work/three.bmp" --threads 3
expect_file "chrominance omitted: threads" "$work/three.bmp" "$work/one.bmp"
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

# The tool as its peers behave, one row a case:
#   EXIT STATUS | TEXT that stderr must hold, or - for an empty stderr, or * for anything |
#   COMMAND (run by the shell) | CHECK run afterwards (a shell condition), or -
cups=$examples/cups.kvr
head -c 100 "$cups" >"$work/cut100.kvr"
head -c 40000 "$cups" >"$work/cut40000.kvr"
mkdir -p "$work/folder"
# 4 x 4 pixels, RGBA: a transparent top row over three red ones.
printf '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x06\x00\x00\x00\xa9\xf1\x9e\x7e\x00\x00\x00\x13\x49\x44\x41\x54\x78\xda\x63\x60\x40\x07\x27\x8c\x8c\xfe\x23\x63\xc2\x02\x00\x93\xea\x1a\x05\x85\x2b\xbe\x70\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82' >"$work/rgba.png"
"$kvr" decode "$cups" -o "$work/cups.ppm"
"$kvr" decode "$cups" -o "$work/cups.bmp"
head -c 15 "$work/cups.ppm" >"$work/cups.ppm.header"
tail -c +16 "$work/cups.ppm" >"$work/cups.rgb"
pixel_count=$((640 * 400 * 3))
bmp_width() { od -An -tu4 -j18 -N4 "$1" | tr -d ' '; }
bmp_height() { od -An -tu4 -j22 -N4 "$1" | tr -d ' '; }
starts_with() { [ "$(head -c ${#2} "$1")" = "$2" ]; }
old_kept() { [ "$(cat "$1")" = old ] && ! ls "$1".*.part >/dev/null 2>&1; }
# A disk that fills up after 8 blocks: writes fail with EFBIG instead of killing the tool.
full_disk() { sh -c 'trap "" XFSZ; ulimit -f 8; exec "$@"' full_disk "$@"; }

# The table comes in on descriptor 3, so that the commands see no standard input of it.
while IFS='|' read -r status text command after <&3; do
    status=$(echo $status) text=$(echo "$text" | sed 's/^ *//; s/ *$//') after=$(echo "$after" | sed 's/^ *//')
    [ -z "$status" ] && continue
    case $status in \#*) continue ;; esac
    name="table: $command"
    check "$name" "$status" eval "$command" </dev/null
    if [ "$text" = - ]; then
        [ -s "$work/err" ] && { echo "FAIL: $name: stderr not empty"; sed 's/^/  stderr: /' "$work/err"; failures=$((failures + 1)); }
    elif [ "$text" != '*' ] && ! grep -qE -- "$text" "$work/err"; then
        echo "FAIL: $name: stderr lacks /$text/"
        sed 's/^/  stderr: /' "$work/err"
        failures=$((failures + 1))
    fi
    if [ "$after" != - ] && ! eval "$after"; then
        echo "FAIL: $name: afterwards, $after"
        failures=$((failures + 1))
    fi
done 3<<'TABLE'
# --version: the tool's version and the library's.
0 | - | "$kvr" --version | grep -qx 'kvr [0-9]*\.[0-9]*\.[0-9]*' "$work/out" && grep -qx 'libkvr [0-9]*\.[0-9]*\.[0-9]*' "$work/out"
# A file that is missing or cannot be read is named with the reason, unlike a damaged one.
1 | none.kvr: cannot be opened: No such file or directory | "$kvr" decode "$work/none.kvr" -o "$work/x.bmp" | -
1 | none.kvr: cannot be opened: No such file or directory | "$kvr" info "$work/none.kvr" | -
1 | folder: cannot be read: Is a directory | "$kvr" decode "$work/folder" -o "$work/x.bmp" | -
1 | folder: cannot be read: Is a directory | "$kvr" info "$work/folder" | -
1 | none.png: cannot be opened: No such file or directory | "$kvr" encode "$work/none.png" -o "$work/x.kvr" | -
1 | folder: cannot be read: Is a directory | "$kvr" encode "$work/folder" -o "$work/x.kvr" | -
# Endless input to encode stops as soon as it shows no picture, or outgrows any picture within the
# pixel limit.
1 | /dev/zero: not a picture this tool reads | "$kvr" encode /dev/zero -o "$work/x.kvr" | [ ! -e "$work/x.kvr" ]
1 | -: not a picture this tool reads | sh -c "'$kvr' encode - -o '$work/x.kvr' </dev/zero" | -
1 | -: more than [0-9]+ bytes, beyond any picture within the pixel limit | bash -c "'$kvr' encode - -o '$work/x.kvr' --max-pixels 10000 < <(cat '$work/header.ppm' /dev/zero)" | -
# Values that no display has are refused, from the option and from the environment.
2 | 13 is no display depth | "$kvr" decode "$grey" -o "$work/x.bmp" --display-bpp 13 | -
2 | KVR_DISPLAY_BPP=abc is no display depth | KVR_DISPLAY_BPP=abc "$kvr" decode "$grey" -o "$work/x.bmp" | -
2 | KVR_DISPLAY_BPP=13 is no display depth | KVR_DISPLAY_BPP=13 "$kvr" decode "$grey" -o "$work/x.bmp" | -
0 | - | KVR_DISPLAY_BPP=12 "$kvr" decode "$grey" -o "$work/x.bmp" | -
# A cut file decodes as the plug-in shows it, with a warning of how much was missing;
# --strict makes that a failure and writes nothing; -q keeps the warning back.
0 | warning: .*cut100.kvr: the file ends early: about [0-9]+ bytes are missing | "$kvr" decode "$work/cut100.kvr" -o "$work/cut100.bmp" | [ "$(bmp_width "$work/cut100.bmp")" = 640 ]
0 | warning: .*cut40000.kvr: the file ends early: about [0-9]+ bytes are missing | "$kvr" decode "$work/cut40000.kvr" -o "$work/cut40000.bmp" | -
1 | cut40000.kvr: the file ends early: .* \(--strict\) | "$kvr" decode "$work/cut40000.kvr" -o "$work/strict.bmp" --strict | [ ! -e "$work/strict.bmp" ]
0 | - | "$kvr" -q decode "$work/cut40000.kvr" -o "$work/quiet.bmp" | cmp -s "$work/quiet.bmp" "$work/cut40000.bmp"
0 | - | "$kvr" decode "$work/cut40000.kvr" -o "$work/quiet.bmp" --quiet | -
0 | - | "$kvr" decode "$cups" -o "$work/whole.bmp" --strict | cmp -s "$work/whole.bmp" "$work/cups.bmp"
# -v: the time of each stage.
0 | cups.kvr: read [0-9.]+ ms, decode [0-9.]+ ms, write [0-9.]+ ms | "$kvr" -v decode "$cups" -o "$work/x.bmp" | -
0 | read [0-9.]+ ms, prepare [0-9.]+ ms, encode [0-9.]+ ms, write [0-9.]+ ms | "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --verbose | -
2 | * | "$kvr" -q -v decode "$cups" -o "$work/x.bmp" | -
# Many files in one call; a progress line only on a terminal.
0 | - | "$kvr" decode "$examples"/*.kvr -d "$work/batch" --format png | [ "$(ls "$work/batch" | tr '\n' ' ')" = "cups.png glow-grey.png grey4x4.png kite-2.4.png leaf-restart.png water-2.3.png " ]
0 | - | "$kvr" decode "$cups" "$grey" -d "$work/batch-pnm" --format pnm | [ "$(ls "$work/batch-pnm" | tr '\n' ' ')" = "cups.ppm grey4x4.pgm " ]
0 | - | "$kvr" decode "$cups" -d "$work/batch-default" | [ -s "$work/batch-default/cups.png" ]
1 | none.kvr: cannot be opened | "$kvr" decode "$work/none.kvr" "$cups" -d "$work/batch-on" | [ -s "$work/batch-on/cups.png" ]
1 | another input of the same name | cp "$cups" "$work/folder/cups.kvr"; "$kvr" decode "$cups" "$work/folder/cups.kvr" -d "$work/batch-twice" | -
2 | -o names one output | "$kvr" decode "$cups" "$grey" -o "$work/x.png" | -
2 | standard input needs -o | "$kvr" decode - -d "$work/batch-stdin" <"$cups" | -
0 | - | "$kvr" info "$cups" "$grey" | [ "$(grep -c 'image size' "$work/out")" = 2 ] && grep -qx "$grey:" "$work/out"
0 | - | "$kvr" info --json "$cups" "$grey" | [ "$(grep -c '"width"' "$work/out")" = 2 ] && grep -q '"file": ".*grey4x4.kvr"' "$work/out"
1 | none.kvr: cannot be opened | "$kvr" info "$work/none.kvr" "$grey" | grep -q '4 x 4' "$work/out"
0 | - | "$kvr" info - <"$cups" | grep -q '640 x 400' "$work/out"
0 | - | script -qec "'$kvr' decode '$cups' '$grey' -d '$work/batch-tty'" /dev/null >"$work/tty" | grep -q 'decoding 2 of 2' "$work/tty"
# Output formats, from the extension; --format must agree with it.
0 | - | "$kvr" decode "$cups" -o "$work/f.ppm" | starts_with "$work/f.ppm" "P6" && tail -c +16 "$work/f.ppm" | cmp -s - "$work/cups.rgb"
0 | - | "$kvr" decode "$grey" -o "$work/f.pgm" | [ "$(head -c 11 "$work/f.pgm" | tr '\n' ' ')" = "P5 4 4 255 " ] && [ "$(wc -c <"$work/f.pgm")" = 27 ]
0 | - | "$kvr" decode "$cups" -o "$work/f.pnm" | cmp -s "$work/f.pnm" "$work/cups.ppm"
0 | - | "$kvr" decode "$cups" -o "$work/f.pam" | starts_with "$work/f.pam" "P7" && grep -aq TUPLTYPE.RGB "$work/f.pam" && tail -c $pixel_count "$work/f.pam" | cmp -s - "$work/cups.rgb"
0 | - | "$kvr" decode "$cups" -o "$work/f.TIF" | starts_with "$work/f.TIF" "II" && tail -c +9 "$work/f.TIF" | head -c $pixel_count | cmp -s - "$work/cups.rgb"
0 | - | "$kvr" decode "$cups" -o "$work/f.tiff" --format tif | cmp -s "$work/f.tiff" "$work/f.TIF"
0 | - | "$kvr" decode "$cups" -o - --format ppm >"$work/f-stdout.ppm" | cmp -s "$work/f-stdout.ppm" "$work/cups.ppm"
0 | - | "$kvr" decode "$cups" -o "$work/f.bmp" --format BMP | cmp -s "$work/f.bmp" "$work/cups.bmp"
0 | - | "$kvr" decode "$cups" -o "$work/f.picture" --format bmp | cmp -s "$work/f.picture" "$work/cups.bmp"
2 | --format bmp disagrees with the name .*f.png | "$kvr" decode "$cups" -o "$work/f.png" --format bmp | [ ! -e "$work/f.png" ]
1 | a colour picture, which PGM cannot hold | "$kvr" decode "$cups" -o "$work/colour.pgm" | [ ! -e "$work/colour.pgm" ]
# --scale: the level of that size, in the library; 1 is the whole picture, unchanged.
0 | - | "$kvr" decode "$cups" -o "$work/half.bmp" --scale 1/2 | [ "$(bmp_width "$work/half.bmp") $(bmp_height "$work/half.bmp")" = "320 200" ]
0 | - | "$kvr" decode "$cups" -o "$work/least.bmp" --scale 1/128 --display-bpp 8 | [ "$(bmp_width "$work/least.bmp") $(bmp_height "$work/least.bmp")" = "5 4" ]
0 | - | "$kvr" decode "$cups" -o "$work/one.bmp" --scale 1 | cmp -s "$work/one.bmp" "$work/cups.bmp"
0 | - | "$kvr" decode "$grey" -o "$work/grey-half.pgm" --scale 1/2 | [ "$(head -c 11 "$work/grey-half.pgm" | tr '\n' ' ')" = "P5 2 2 255 " ]
1 | --scale 1/4 is beyond the file's 1 levels: 1/2 is the smallest | "$kvr" decode "$grey" -o "$work/x.bmp" --scale 1/4 | -
2 | 1/3 is no scale | "$kvr" decode "$cups" -o "$work/x.bmp" --scale 1/3 | -
# Encode says what it made, unless quiet, and what it did to transparency.
0 | picture.kvr: 24 x 16 pixels, [0-9]+ bytes, [0-9.]+ bits per pixel, quality 75.0, PSNR [0-9.]+ dB | "$kvr" encode "$work/picture.ppm" -o "$work/picture.kvr" | -
0 | quality [0-9.]+ \(chosen by --target-size\), PSNR | "$kvr" encode "$work/picture.ppm" -o "$work/sized.kvr" --target-size 400 | -
0 | quality [0-9.]+ \(chosen by --target-psnr\), PSNR | "$kvr" encode "$work/picture.ppm" -o "$work/psnr.kvr" --target-psnr 35 | -
0 | - | "$kvr" encode "$work/picture.ppm" -o "$work/quiet.kvr" -q | cmp -s "$work/quiet.kvr" "$work/picture.kvr"
0 | - | "$kvr" encode "$work/picture.ppm" -o "$work/quiet-sized.kvr" --target-size 400 -q | cmp -s "$work/quiet-sized.kvr" "$work/sized.kvr"
0 | rgba.png: transparent pixels put over white | "$kvr" encode "$work/rgba.png" -o "$work/rgba.kvr" | "$kvr" decode "$work/rgba.kvr" -o "$work/rgba.ppm" && [ "$(tail -c +12 "$work/rgba.ppm" | head -c 1 | od -An -tu1 | tr -d ' ')" -gt 240 ]
0 | rgba.png: transparent pixels put over #000000 | "$kvr" encode "$work/rgba.png" -o "$work/rgba-black.kvr" --background '#000000' | "$kvr" decode "$work/rgba-black.kvr" -o "$work/rgba.ppm" && [ "$(tail -c +12 "$work/rgba.ppm" | head -c 1 | od -An -tu1 | tr -d ' ')" -lt 15 ]
2 | is no colour | "$kvr" encode "$work/rgba.png" -o "$work/x.kvr" --background pink | -
# Pictures beyond the decoder's pixel limit are refused unless --max-pixels raises it.
1 | 24 x 16 pixels, more than the decoder's limit of 100 | "$kvr" encode "$work/picture.ppm" -o "$work/limit.kvr" --max-pixels 100 | [ ! -e "$work/limit.kvr" ]
0 | * | "$kvr" encode "$work/picture.ppm" -o "$work/limit.kvr" --max-pixels 384 | -
# Grey files are 2.5 only: older versions' readers take every picture for colour.
2 | --grey needs --format 2.5 | "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --grey --format 2.3 | -
2 | --grey needs --format 2.5 | "$kvr" encode "$work/picture.ppm" -o "$work/x.kvr" --grey --format 2.4 | -
0 | * | "$kvr" encode "$work/grey.pgm" -o "$work/grey-2.4.kvr" --format 2.4 | "$kvr" info "$work/grey-2.4.kvr" | grep -q '62 (colour)'
# A write that fails (here a full disk) keeps the old output and leaves no partial file.
1 | cannot write .*kept.bmp.: File too large | echo old >"$work/kept.bmp"; full_disk "$kvr" decode "$cups" -o "$work/kept.bmp" | old_kept "$work/kept.bmp"
1 | cannot write .*kept.kvr.: File too large | echo old >"$work/kept.kvr"; "$kvr" decode "$cups" -o "$work/big.ppm" && full_disk "$kvr" encode "$work/big.ppm" -o "$work/kept.kvr" | old_kept "$work/kept.kvr"
0 | - | echo old >"$work/replaced.bmp"; "$kvr" decode "$cups" -o "$work/replaced.bmp" | cmp -s "$work/replaced.bmp" "$work/cups.bmp" && ! ls "$work"/replaced.bmp.*.part >/dev/null 2>&1
# A planted link at the name of the file written beside is never followed.
0 | - | ln -s "$work/planted" "$work/linked.bmp.0.part"; "$kvr" decode "$grey" -o "$work/linked.bmp" | [ ! -e "$work/planted" ] && cmp -s "$work/linked.bmp" "$work/expected.bmp"
# An output that is a link is written through, to its file.
0 | - | echo old >"$work/target.bmp"; ln -s "$work/target.bmp" "$work/link.bmp"; "$kvr" decode "$grey" -o "$work/link.bmp" | [ -L "$work/link.bmp" ] && cmp -s "$work/target.bmp" "$work/expected.bmp"
# A stream's name is written in place, wherever it leads.
0 | - | "$kvr" decode "$grey" -o /dev/stdout --format bmp >"$work/streamed.bmp" | cmp -s "$work/streamed.bmp" "$work/expected.bmp" && ! ls "$work"/streamed.bmp.*.part >/dev/null 2>&1
TABLE
if [ -n "${KVRHOST:-}" ]; then
    check "kvrhost --version" 0 "$KVRHOST" --version
    grep -qx 'libkvr [0-9]*\.[0-9]*\.[0-9]*' "$work/out" || { echo "FAIL: kvrhost --version lacks the library's"; failures=$((failures + 1)); }
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all kvr command-line checks passed"
