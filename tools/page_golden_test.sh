#!/usr/bin/env bash
# Pins what the plug-in shows of examples/page.html through kvrhost: the page, every level
# drawn while each picture decoded and every final paint, at true-colour and palette depths,
# against the checksums kept in tools/golden/page.sha256.
#   page_golden_test.sh KVRHOST PLUGIN SOURCE_DIR [--update]
set -u
kvrhost=$1
plugin=$2
source_dir=$3
update=${4:-}
golden=$source_dir/tools/golden/page.sha256
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for depth in 8 16 24; do
    mkdir -p "$work/runs/$depth"
    "$kvrhost" "$plugin" "$source_dir/examples/page.html" --out "$work/runs/$depth" \
        --page-width 672 --display-bpp "$depth" >"$work/runs/$depth/log.txt" 2>&1 &
done
wait
(cd "$work/runs" && find . -type f | sort | xargs sha256sum | cut -c1-16,65-) >"$work/actual"

. "$source_dir/tools/golden/pin.sh"
pin_checksums "$golden" "$work/actual" "$update" "what the page shows"
