#!/bin/sh
# Regenerates the editor's pictures from the sources in src/:
#   paper1.jpg  - the paper texture behind the whole page (src/make_paper.sh)
#   snake_*.png - the four engraved snake plates, one per model
#                 (src/make_snakes.py draws SVG, rsvg-convert renders it)
# Needs python3, rsvg-convert (librsvg2-bin) and ImageMagick 6. The output is
# deterministic: fixed seeds, no timestamps in the files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sh "$here/src/make_paper.sh" "$here/paper1.jpg"

python3 "$here/src/make_snakes.py" "$tmp"
for name in snake_archiveplate_0068 snake_archiveplate_0070 \
            snake_NA_0145 snake_fieldatlas_0145; do
    rsvg-convert "$tmp/$name.svg" -o "$tmp/$name.png"
    convert "$tmp/$name.png" -strip +set date:create +set date:modify \
        -define png:exclude-chunks=date,time -interlace none -depth 8 \
        -quality 95 "PNG32:$here/$name.png"
done
