#!/usr/bin/env bash
# Writes the desktop tests' picture: a plasma with no two neighbouring pixels alike, plus pure
# black, pure white and #808080 areas in the lower half for the swap; 8 bits per channel.
# Usage: pattern.sh FILE WxH
set -euo pipefail
file=$1 size=$2
w=${size%x*} h=${size#*x}
convert -seed 7 -size "$size" plasma:fractal -depth 8 \
    -fill black -draw "rectangle 0 $((h / 2)) $((w / 8)) $((h - 1))" \
    -fill white -draw "rectangle $((w / 8)) $((h / 2)) $((w / 4)) $((h - 1))" \
    -fill '#808080' -draw "rectangle $((w / 4)) $((h / 2)) $((w * 3 / 8)) $((h - 1))" \
    "$file"
