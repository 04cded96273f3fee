#!/usr/bin/env bash
# Installs the project into a fresh prefix and uses the desktop's parts from there, as a user
# would after `cmake --install`: the gdk-pixbuf loader (finding the installed libkvr by itself)
# through a loader cache and MIME database made by gdk-pixbuf-query-loaders and
# update-mime-database, the thumbnailer entry, the ImageMagick delegates (naming the installed
# kvr) and the Python package.
#   install_test.sh BUILD_DIR EXAMPLES QUERY_LOADERS CONVERT PYTHON [NAME=VALUE...]
# The NAME=VALUE items are the environment of programs of the system's own that load modules of
# this build (the sanitizers' runtimes, in a build with them).
set -u
build=$1
examples=$2
query_loaders=$3
convert=$4
python=$5
shift 5
foreign=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

png_size() {  # png_size FILE: "WIDTH HEIGHT" from the PNG's header
    od -An -tu1 -j16 -N8 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}'
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install"
    sed 's/^/  /' "$work/install.log"
    exit 1
fi

# ---- gdk-pixbuf ----
loader=$(find "$prefix" -path '*/gdk-pixbuf-2.0/*/loaders/libpixbufloader-kvr.so')
if [ -n "$loader" ]; then
    grep -qx 'MimeType=image/qmt-kvr;' "$prefix/share/thumbnailers/kvr.thumbnailer" ||
        fail "no thumbnailer entry for image/qmt-kvr"
    export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache XDG_DATA_DIRS=$prefix/share:/usr/share \
        XDG_DATA_HOME=$work/home
    env "${foreign[@]}" "$query_loaders" --update-cache "$loader" || fail "gdk-pixbuf-query-loaders"
    update-mime-database "$prefix/share/mime" || fail "update-mime-database"
    exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/kvr.thumbnailer")
    read -r -a thumbnailer <<<"${exec_line//%s/64}"
    thumbnailer=("${thumbnailer[@]//%u/$examples/cups.kvr}")
    thumbnailer=("${thumbnailer[@]//%o/$work/thumbnail.png}")
    if env "${foreign[@]}" "${thumbnailer[@]}"; then
        [ "$(png_size "$work/thumbnail.png")" = "64 40" ] ||
            fail "the thumbnail is $(png_size "$work/thumbnail.png"), not 64 40"
    else
        fail "the thumbnailer entry's command: ${thumbnailer[*]}"
    fi
    unset GDK_PIXBUF_MODULE_FILE XDG_DATA_DIRS XDG_DATA_HOME
fi
[ -f "$prefix/share/mime/packages/kvr.xml" ] || fail "no MIME type installed"

# ---- ImageMagick ----
delegates=$prefix/share/ImageMagick-6/delegates.xml
grep -qF "&quot;$prefix/bin/kvr&quot; decode" "$delegates" || fail "the delegates do not name $prefix/bin/kvr"
MAGICK_CONFIGURE_PATH=${delegates%/*} "$convert" "$examples/cups.kvr" "$work/cups.png" ||
    fail "ImageMagick with the installed delegates"

# ---- Python ----
package=$(find "$prefix" -path '*/kvr/__init__.py')
if [ -n "$package" ]; then
    PYTHONPATH=${package%/kvr/__init__.py} env "${foreign[@]}" "$python" -c '
import sys, kvr
width, height, mode, pixels = kvr.decode(open(sys.argv[1], "rb").read())
assert (width, height, mode, len(pixels)) == (640, 400, "RGB", 640 * 400 * 3)
assert kvr.__file__.startswith(sys.argv[2]), kvr.__file__
' "$examples/cups.kvr" "$prefix" || fail "the installed Python package"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all desktop install checks passed"
