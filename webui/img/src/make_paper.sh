#!/bin/sh
# Aged paper texture: warm cream base, large soft mottling, fine fibres,
# grain, a few faint foxing spots and a light vignette. Every random step
# has a fixed seed, so a re-run gives the same bytes.
set -eu
out=${1:?usage: make_paper.sh OUT.jpg}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
W=964 H=598

# large, soft cloudiness
convert -size ${W}x${H} -seed 1068 plasma:fractal -colorspace gray \
    -blur 0x22 -auto-level +level 93%,100% "$tmp/mottle.png"
# paper fibres: sparse specks smeared into short strands at a few angles
for a in 17 71 128 163; do
    convert -size ${W}x${H} xc:gray50 -seed $((a * 7 + 1)) +noise Random \
        -colorspace gray -threshold 99.6% -motion-blur 0x9+$a -auto-level \
        -negate +level 93%,100% "$tmp/fib$a.png"
done
convert "$tmp/fib17.png" "$tmp/fib71.png" -compose multiply -composite \
    "$tmp/fib128.png" -compose multiply -composite \
    "$tmp/fib163.png" -compose multiply -composite -blur 0x0.5 "$tmp/fib.png"
# fine grain
convert -size ${W}x${H} xc:gray50 -seed 964 +noise Gaussian -colorspace gray \
    -blur 0x0.6 -auto-level +level 96%,100% "$tmp/grain.png"
# faint foxing: a few soft brownish spots
convert -size ${W}x${H} xc:white -fill '#efe0c2' \
    -draw 'circle 131,92 139,96' -draw 'circle 842,477 852,483' \
    -draw 'circle 702,61 707,64' -draw 'circle 214,521 221,527' \
    -draw 'circle 897,164 901,168' -draw 'circle 455,560 461,563' \
    -blur 0x9 "$tmp/fox.png"
# vignette: darker towards the edges
convert -size ${W}x${H} -define gradient:extent=diagonal \
    radial-gradient:white-'#e2d2b2' "$tmp/vig.png"

convert -size ${W}x${H} xc:'#f6ead0' \
    "$tmp/mottle.png" -compose multiply -composite \
    "$tmp/fib.png" -compose multiply -composite \
    "$tmp/grain.png" -compose multiply -composite \
    "$tmp/fox.png" -compose multiply -composite \
    "$tmp/vig.png" -compose multiply -composite \
    -colorspace sRGB -type TrueColor -depth 8 -strip \
    -interlace none -sampling-factor 2x2 -quality 90 "$out"
