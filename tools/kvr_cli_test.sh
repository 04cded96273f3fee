#!/usr/bin/env bash
# Runs the kvr tool as its users do and checks its outputs and exit statuses.
#   kvr_cli_test.sh KVR SOURCE_DIR
set -u
kvr=$1
examples=$2/examples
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

expect_stderr() {  # expect_stderr DESCRIPTION LINE
    if ! grep -qxF -- "$2" "$work/err"; then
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
expect_stderr "a file that is not an image" "Warning!: This is not a valid image file."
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
for name in cut width0 height40000 version26; do
    check "malformed: $name" 1 "$kvr" decode "$work/$name.kvr" -o "$work/$name.bmp"
    expect_stderr "malformed: $name" "Warning!: This is not a valid image file."
done
for name in levels11 levels3; do
    check "malformed: $name" 1 "$kvr" decode "$work/$name.kvr" -o "$work/$name.bmp"
    expect_stderr "malformed: $name" "testing: Image Info failed"
    expect_stderr "malformed: $name" "Warning!: Decompression failed, possibly low on memory."
done

check "help" 0 "$kvr" --help
grep -q -- "--display-bpp" <("$kvr" decode --help) || { echo "FAIL: decode --help lacks --display-bpp"; failures=$((failures + 1)); }
check "no subcommand" 2 "$kvr"
check "unknown option" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --bogus
check "bad dither value" 2 "$kvr" decode "$grey" -o "$work/x.bmp" --dither maybe
check "unknown output format" 2 "$kvr" decode "$grey" -o "$work/x.tiff"
check "stdout without a format" 2 "$kvr" decode "$grey" -o -
check "unwritable output" 1 "$kvr" decode "$grey" -o "$work/no/such/dir/x.bmp"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all kvr command-line checks passed"
