#!/usr/bin/env bash
# Runs the plug-in through kvrhost as a browser would, and checks what it shows and leaves.
#   kvrhost_test.sh KVRHOST PLUGIN SOURCE_DIR
set -u
kvrhost=$1
plugin=$2
examples=$3/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
}

run() {  # run DESCRIPTION EXPECTED_STATUS ARGS...: kvrhost on the page, output in $work/out
    local description=$1 expected=$2
    shift 2
    "$kvrhost" "$plugin" "$work/page.html" "$@" >"$work/out" 2>&1
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$description: exit status $status, expected $expected"
}

expect_line() {  # expect_line DESCRIPTION LINE
    grep -qxF -- "$2" "$work/out" || fail "$1: no line '$2'"
}

expect_no_line() {
    ! grep -qF -- "$2" "$work/out" || fail "$1: unexpected '$2'"
}

cat >"$work/page.html" <<HTML
<html><body><h1>Two images</h1>
<embed src="$examples/grey4x4.kvr" width=160 height=120 type="image/qmt-kvr">
<embed src="$examples/grey4x4.kvr" width=100 height=80 dither=false>
</body></html>
HTML

run "a whole visit" 0 --trace --out "$work/visit" \
    --do "left 1" --do "resize 2 200 150" --do "print embed" --do "print full" \
    --do "right 1" --do "menu cancel" --do "right 2" --do "destroy 2"
expect_line "a whole visit" "> NPP_New(2) = 0"
expect_line "a whole visit" "> NPP_SetWindow(2) = 0"
expect_line "a whole visit" "host window 1: left button down"
expect_line "a whole visit" "print: embed 2 left the page to the host"
expect_line "a whole visit" "> NPP_Destroy(2) = 0"
expect_line "a whole visit" "> NP_Shutdown = 0"
expect_no_line "a whole visit" "left behind"
for picture in page.png print.png embed1-final.png embed2-final.png; do
    [ -s "$work/visit/$picture" ] || fail "a whole visit: no $picture"
done

run "a window taken away, then the instance destroyed" 0 --do "takewindow 1" --do "destroy 1"
expect_line "taken away" "ERROR: UnSubclass: Invalid window pointer!, bug in plugin API's"

run "the host destroys its window first" 0 --do "destroywindow 2" --do "destroy 2"
expect_line "destroyed first" "ERROR: UnSubclass: Invalid window Handle!, bug in plugin API's"
expect_line "destroyed first" "DEBUG: NP_Destroy: couldn't detach window!"

run "a window handed back" 0 --trace --do "takewindow 1" --do "givewindow 1"
expect_line "handed back" "> NPP_SetWindow(1) = 0"
expect_no_line "handed back" "UnSubclass"

run "no record can be had" 0 --fail-alloc 0
expect_line "no record" "Warning: Netscape WILL GPF, instance->pdata is NULL, low on Memory?"
expect_line "no record" "DEBUG: Tried to killwindow with NULL data!!!"

# Without a cache file the picture comes from the bytes the stream pushed, in pieces of any size,
# and shows as it does from the file.
run "from the cache file" 0 --out "$work/cached"
for setting in "none 4096" "empty 7"; do
    read -r cache chunk <<<"$setting"
    run "the cache keeps no file ($cache)" 0 --cache "$cache" --chunk "$chunk" --out "$work/streamed-$cache"
    expect_no_line "no cache file ($cache)" "Null File Name"
    for picture in embed1-final.png embed2-final.png embed1-level1.png; do
        cmp -s "$work/cached/$picture" "$work/streamed-$cache/$picture" ||
            fail "the cache keeps no file ($cache): $picture differs from the cached delivery's"
    done
done

printf 'not an image' >"$work/bad.kvr"
run "a file that is no image" 0 --do "stream 1 $work/bad.kvr"
expect_line "no image" "Warning!: This is not a valid image file."

run "an action it does not know" 2 --do "dance 1"
"$kvrhost" --help | grep -q "takewindow" || { echo "FAIL: --help lacks the actions"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all kvrhost checks passed"
