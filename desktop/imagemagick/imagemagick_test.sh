#!/usr/bin/env bash
# ImageMagick with the build's delegates: .kvr pictures read to `kvr decode`'s pixels and
# identified, written from other formats, and file names that a shell would take for commands
# are only names.
#   imagemagick_test.sh KVR DELEGATES_DIR EXAMPLES CONVERT IDENTIFY COMPARE
set -u
kvr=$1
export MAGICK_CONFIGURE_PATH=$2
examples=$3
convert=$4
identify=$5
compare=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

run() {  # run DESCRIPTION COMMAND...: the command must succeed; its output is in $work/out
    local description=$1
    shift
    "$@" >"$work/out" 2>"$work/err" || { fail "$description: $(cat "$work/err")"; return 1; }
}

same_pixels() {  # same_pixels DESCRIPTION A B
    local differing
    differing=$("$compare" -metric AE "$2" "$3" null: 2>&1)
    [ "$differing" = 0 ] || fail "$1: $differing pixels differ"
}

for sample in "$examples"/*.kvr; do
    name=$(basename "$sample" .kvr)
    run "$name: kvr decode" "$kvr" decode "$sample" -o "$work/$name-kvr.png" || continue
    run "$name: convert to PNG" "$convert" "$sample" "$work/$name.png" &&
        same_pixels "$name: convert to PNG" "$work/$name.png" "$work/$name-kvr.png"
    size=$("$identify" -format '%wx%h' "$work/$name-kvr.png")
    run "$name: identify" "$identify" "$sample" &&
        { grep -q " $size " "$work/out" || fail "$name: identify says '$(cat "$work/out")', not $size"; }
done

cups=$examples/cups.kvr
run "convert to JPEG" "$convert" "$cups" "$work/cups.jpg" &&
    { [ "$("$identify" -format '%m %wx%h' "$work/cups.jpg")" = "JPEG 640x400" ] || fail "no 640x400 JPEG"; }

# Written from a JPEG, and from a grey picture of ImageMagick's own: each back at its size.
for source in "$work/cups.jpg" "gradient:"; do
    run "convert $source to kvr" "$convert" -size 96x64 "$source" "$work/written.kvr" || continue
    run "kvr info of the written file" "$kvr" info "$work/written.kvr" || continue
    expected=$("$identify" -size 96x64 -format '%w x %h' "$source")
    grep -q "image size *$expected" "$work/out" || fail "$source: written as $(grep 'image size' "$work/out")"
    run "$source: read back" "$convert" "$work/written.kvr" "$work/back.png"
done

# ImageMagick hands the delegates names of its own temporary files: names with quotes, command
# substitutions and leading dashes run nothing and are read and written all the same.
cd "$work" || exit 1
for name in 'a$(touch marker).kvr' 'b`touch marker`.kvr' 'c"; touch marker; ".kvr' \
    "d'; touch marker; '.kvr" '-e.kvr' 'f g.kvr'; do
    cp "$cups" "./$name"
    run "reading '$name'" "$convert" "./$name" "$work/named.png" &&
        same_pixels "reading '$name'" "$work/named.png" "$work/cups-kvr.png"
    run "writing '$name'" "$convert" "$work/cups.jpg" "./w$name" &&
        { "$kvr" info "./w$name" >/dev/null 2>&1 || fail "writing '$name': no .kvr file written"; }
done
[ -e marker ] && fail "a file name ran a command"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all ImageMagick checks passed"
