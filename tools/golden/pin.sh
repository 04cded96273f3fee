# Sourced by the golden tests: compares the checksums just made with the pinned ones, or with
# --update writes them anew.
#   pin_checksums PINNED ACTUAL MODE WHAT
pin_checksums() {
    local pinned=$1 actual=$2 mode=$3 what=$4
    if [ "$mode" = "--update" ]; then
        cp "$actual" "$pinned"
        echo "wrote $(wc -l <"$pinned") checksums to $pinned"
        return 0
    fi
    if ! diff -u "$pinned" "$actual"; then
        echo "FAIL: $what differ from the pinned checksums (lines marked + are now)"
        return 1
    fi
    echo "all $(wc -l <"$pinned") pinned checksums of $what unchanged"
}
