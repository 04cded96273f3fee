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

# No page makes the host abort: a src that is a folder fails its stream as a browser's fetch
# would, a window too large for any screen is left out, and what cannot go on is said.
mkdir -p "$work/folder.kvr"
cat >"$work/hostile.html" <<HTML
<embed src="folder.kvr" width=100 height=80>
<embed src="$examples/grey4x4.kvr" width=99999999 height=80>
<embed src="$examples/grey4x4.kvr" width=100 height=80>
HTML
cp "$work/page.html" "$work/page.kept"
cp "$work/hostile.html" "$work/page.html"
run "a hostile page" 0 --trace --do "resize 3 40000 10" --do "left 2"
expect_line "a folder" "kvrhost: embed 1: $work/folder.kvr cannot be read: a folder, not a file"
expect_line "a folder" "> NPP_DestroyStream(1) = 0"
expect_no_line "a folder" "> NPP_StreamAsFile(1)"
expect_line "too wide" "kvrhost: embed 2: a window of 99999999 x 80 is larger than a window can be (32767 a side at most); it is left out"
expect_no_line "too wide" "> NPP_New(2)"
expect_line "too wide" "> NPP_StreamAsFile(3) = 1"
expect_line "resized too far" "kvrhost: embed 3: a window of 40000 x 10 is larger than a window can be (32767 a side at most); it keeps its size"
expect_no_line "a hostile page" "left behind"
run "an output folder that cannot be made" 1 --out "$work/page.html/pictures"
expect_line "no output folder" "kvrhost: stopped: filesystem error: cannot create directories: Not a directory [$work/page.html/pictures]"

# Very large windows cost what the screen shows of them, not what they measure: a few seconds
# even under the sanitizers, where every pixel of a window this size took minutes.
printf '<embed src="%s" width=8192 height=8192>\n' "$examples/cups.kvr" >"$work/page.html"
start=$SECONDS
run "a huge embed, resized larger still" 0 --out "$work/huge" --do "resize 1 20000 20000" \
    --do "page resized"
[ $((SECONDS - start)) -le 90 ] || fail "a huge embed took $((SECONDS - start)) s"
[ -s "$work/huge/resized.png" ] || fail "a huge embed: no picture of the resized page"

# Actions in the middle of a delivery: a resize, a second stream, and a destroy that breaks the
# stream off; afterwards nothing of the instance is reached and nothing is left behind.
cat >"$work/page.html" <<HTML
<embed src="$examples/cups.kvr" width=160 height=120>
<embed src="$examples/kite-2.4.kvr" width=100 height=80>
HTML
for cache in file none; do
    run "actions during delivery ($cache)" 0 --trace --chunk 512 --cache "$cache" \
        --do "at 1 1024 resize 1 50 40" --do "at 1 2048 stream 1 $examples/grey4x4.kvr" \
        --do "at 1 4096 stream 2" --do "at 2 1024 destroy 2"
    tr '\n' '|' <"$work/out" | grep -qF '> NPP_NewStream(2) = 0|> NPP_DestroyStream(2) = 0|> NPP_Destroy(2) = 0' ||
        fail "actions during delivery ($cache): the destroy did not break the stream off first"
    [ "$(grep -c '> NPP_StreamAsFile(1)' "$work/out")" -eq 2 ] ||
        fail "actions during delivery ($cache): not both streams to embed 1 were handed over"
    expect_no_line "actions during delivery ($cache)" "> NPP_StreamAsFile(2)"
    expect_no_line "actions during delivery ($cache)" "left behind"
done
run "an armed action it does not know" 2 --do "at 1 0 dance 1"
expect_line "armed, unknown" "kvrhost: cannot carry out 'dance 1'"

# The cache folder of a run that was killed goes at the next start; the folders of a run still
# going, and links of such a name, stay.
mkdir -p "$work/tmp" "$work/kept"
sleep 0 &
dead=$!
wait "$dead"
touch "$work/kept/file"
mkdir -p "$work/tmp/kvrhost-cache-$dead-1" "$work/tmp/kvrhost-cache-$$-2"
touch "$work/tmp/kvrhost-cache-$dead-1/image.kvr"
ln -s "$work/kept" "$work/tmp/kvrhost-cache-$dead-3"
TMPDIR="$work/tmp" run "a killed run's cache" 0
[ ! -e "$work/tmp/kvrhost-cache-$dead-1" ] || fail "a killed run's cache folder is still there"
[ -d "$work/tmp/kvrhost-cache-$$-2" ] || fail "a running process's cache folder went"
[ -L "$work/tmp/kvrhost-cache-$dead-3" ] && [ -e "$work/kept/file" ] ||
    fail "a link named as a cache folder was followed or removed"
cp "$work/page.kept" "$work/page.html"

run "an action it does not know" 2 --do "dance 1"
"$kvrhost" --help | grep -q "takewindow" || { echo "FAIL: --help lacks the actions"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all kvrhost checks passed"
