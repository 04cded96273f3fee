#!/usr/bin/env bash
# Installs libkvr into a fresh prefix and uses it as another program would: builds the example
# against the installed tree with pkg-config and with CMake, and checks what each build decodes
# against the kvr tool.
#   install_test.sh BUILD_DIR SOURCE_DIR KVR [SANITIZER_FLAGS]
# A library built with sanitizers needs them in the program that loads it too.
set -u
build=$1
source=$2
kvr=$3
sanitizer_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "all libkvr install checks passed"
    exit 0
}

# ---- The installed tree ----

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install"
    sed 's/^/  /' "$work/install.log"
    finish
fi

library=$(find "$prefix" -name libkvr.so)
[ -n "$library" ] || { fail "no libkvr.so under the prefix"; finish; }
libdir=${library%/*}
header=$prefix/include/kvr/kvr.h
[ -f "$header" ] || { fail "no include/kvr/kvr.h under the prefix"; finish; }
version=$(awk '/#define KVR_VERSION_(MAJOR|MINOR|PATCH) /{v = v sep $3; sep = "."} END {print v}' "$header")
major=${version%%.*}

[ "$(readlink "$libdir/libkvr.so")" = "libkvr.so.$major" ] || fail "libkvr.so is no link to libkvr.so.$major"
[ "$(readlink "$libdir/libkvr.so.$major")" = "libkvr.so.$version" ] ||
    fail "libkvr.so.$major is no link to libkvr.so.$version"
{ [ -f "$libdir/libkvr.so.$version" ] && [ ! -L "$libdir/libkvr.so.$version" ]; } || fail "no libkvr.so.$version"
readelf -d "$library" | grep -q "(SONAME).*\[libkvr.so.$major\]" || fail "the soname is not libkvr.so.$major"

# These files and no others of the library's: every other install rule of the project is for
# Windows or puts the desktop's files (the kvr tool and the library it runs on, the loaders,
# MIME type, delegates and Python package) in place, which the desktop's own tests check.
lib=${libdir#"$prefix"/}
printf '%s\n' include/kvr/kvr.h "$lib/libkvr.so" "$lib/libkvr.so.$major" "$lib/libkvr.so.$version" \
    "$lib/pkgconfig/kvr.pc" "$lib/cmake/kvr/kvrConfig.cmake" "$lib/cmake/kvr/kvrConfigVersion.cmake" \
    "$lib/cmake/kvr/kvrTargets.cmake" "$lib/cmake/kvr/kvrTargets-CONFIG.cmake" | sort >"$work/expected"
(cd "$prefix" && find . ! -type d) | sed -e 's|^\./||' -e 's|kvrTargets-[a-z]*\.cmake$|kvrTargets-CONFIG.cmake|' |
    grep -Ev "^(bin/kvr|share/.*|$lib/(kvr|gdk-pixbuf-2\.0)/.*|lib/python3[^/]*/.*)$" | sort >"$work/installed"
if ! difference=$(diff "$work/expected" "$work/installed"); then
    fail "installed files (< missing, > unexpected):"
    echo "$difference" | grep '^[<>]' | sed 's/^/  /'
fi

# Only the kvr_ functions are exported, and the version node they belong to.
nm -D --defined-only "$library" | awk '!($2 == "A" && $3 ~ /^KVR_[0-9.]+$/) {sub(/@.*/, "", $3); print $3}' |
    grep -v '^kvr_' >"$work/leaked"
[ -s "$work/leaked" ] && fail "exported beyond kvr_*: $(head -5 "$work/leaked" | tr '\n' ' ')"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion kvr)" = "$version" ] || fail "kvr.pc has version $(pkg-config --modversion kvr), kvr.h $version"

# ---- The example, built against it twice ----

example=$source/libkvr/example
c_flags="-std=c99 -Wall -Wextra -Wpedantic -Werror $sanitizer_flags"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046,SC2086 # the flags are words
cc $c_flags "$example/kvr_to_ppm.c" -o "$work/pkg-config/kvr_to_ppm" $(pkg-config --cflags --libs kvr) \
    -Wl,-rpath,"$(pkg-config --variable=libdir kvr)" >"$work/cc.log" 2>&1 ||
    { fail "building the example with pkg-config"; sed 's/^/  /' "$work/cc.log"; }
{ cmake -S "$example" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$c_flags" &&
    cmake --build "$work/cmake"; } >"$work/cmake.log" 2>&1 ||
    { fail "building the example with CMake"; sed 's/^/  /' "$work/cmake.log"; }

# ---- What it decodes ----

bmp_field() {  # bmp_field u4|u2 OFFSET BMP: a little-endian field of the headers
    od -An -t"$1" -j"$2" -N"${1#u}" "$3" | tr -d ' '
}

# bmp_pixels BMP: one "r g b" line per pixel, top row first, from the Windows bitmap that
# `kvr decode` writes: rows bottom-up, each padded to 4 bytes, of 24-bit blue-green-red pixels
# or of 8-bit indices into the colour table (blue, green, red, 0) after the 40-byte header.
bmp_pixels() {
    local offset width bits
    offset=$(bmp_field u4 10 "$1")
    width=$(bmp_field u4 18 "$1")
    bits=$(bmp_field u2 28 "$1")
    od -An -v -tu1 -j"$offset" -w$(((width * bits / 8 + 3) / 4 * 4)) "$1" | tac |
        awk -v width="$width" -v bits="$bits" -v palette="$(od -An -v -tu1 -j54 -N1024 "$1")" '
            BEGIN { split(palette, colour, " ") }
            {
                for (x = 0; x < width; x++) {
                    if (bits == 24) print $(3 * x + 3), $(3 * x + 2), $(3 * x + 1)
                    else { i = 4 * $(x + 1); print colour[i + 3], colour[i + 2], colour[i + 1] }
                }
            }'
}

# ppm_pixels PPM HEADER_BYTES: the same for the P6 file the example writes.
ppm_pixels() {
    od -An -v -tu1 -j"$2" -w3 "$1" | awk '{print $1, $2, $3}'
}

samples=("$source"/examples/*.kvr)
for sample in "${samples[@]}"; do
    name=$(basename "$sample" .kvr)
    "$kvr" info "$sample" --json >"$work/$name.json" || fail "$name: kvr info"
    "$kvr" decode "$sample" -o "$work/$name.bmp" || fail "$name: kvr decode"
    bmp_pixels "$work/$name.bmp" >"$work/$name.expected"
done

json_number() {  # json_number FILE KEY: the first number under KEY
    grep -o "\"$2\": [0-9]*" "$1" | head -1 | grep -o '[0-9]*$'
}

# A file that is no picture, one cut inside its header, and one whose header asks for
# 32767 x 32767 pixels: each must end with its own status.
printf 'not an image' >"$work/text.kvr"
head -c 20 "$source/examples/cups.kvr" >"$work/cut.kvr"
{ head -c 16 "$source/examples/grey4x4.kvr"; printf '\xff\x7f\xff\x7f'; tail -c +21 "$source/examples/grey4x4.kvr"; } \
    >"$work/huge.kvr"
bad_files=(
    "text.kvr 2"  # KVR_ERROR_NOT_AN_IMAGE
    "cut.kvr 6"   # KVR_ERROR_TRUNCATED
    "huge.kvr 5"  # KVR_ERROR_TOO_MANY_PIXELS
)

for built in pkg-config cmake; do
    program=$work/$built/kvr_to_ppm
    [ -x "$program" ] || continue
    ldd "$program" | grep -qF "$libdir/libkvr.so.$major" || fail "$built: kvr_to_ppm does not load the installed library"

    for sample in "${samples[@]}"; do
        name=$(basename "$sample" .kvr)
        out=$work/$built-$name.ppm
        "$program" "$sample" "$out" >"$work/stdout" 2>"$work/stderr"
        status=$?
        if [ "$status" -ne 0 ]; then
            fail "$built: $name: exit status $status: $(cat "$work/stderr")"
            continue
        fi
        levels=$(json_number "$work/$name.json" levels)
        [ "$(cat "$work/stdout")" = "levels $levels" ] ||
            fail "$built: $name: printed '$(cat "$work/stdout")', expected 'levels $levels'"
        printf 'P6\n%s %s\n255\n' "$(json_number "$work/$name.json" width)" \
            "$(json_number "$work/$name.json" height)" >"$work/header"
        header_bytes=$(wc -c <"$work/header")
        head -c "$header_bytes" "$out" | cmp -s - "$work/header" ||
            fail "$built: $name: the PPM does not begin with '$(tr '\n' ' ' <"$work/header")'"
        ppm_pixels "$out" "$header_bytes" >"$work/actual"
        if ! difference=$(cmp "$work/actual" "$work/$name.expected" 2>&1); then
            fail "$built: $name: pixels differ from kvr decode's bitmap ($difference)"
        fi
    done

    for case in "${bad_files[@]}"; do
        read -r file expected <<<"$case"
        "$program" "$work/$file" "$work/x.ppm" >"$work/stdout" 2>"$work/stderr"
        status=$?
        [ "$status" -eq "$expected" ] || fail "$built: $file: exit status $status, expected $expected"
        message=$(cat "$work/stderr")
        [[ $message == "kvr_to_ppm: $work/$file: "?* && $message != *$'\n'* ]] ||
            fail "$built: $file: stderr is not one 'kvr_to_ppm: FILE: ...' line: $message"
        [ -s "$work/stdout" ] && fail "$built: $file: printed to stdout on failure"
    done
done

finish
