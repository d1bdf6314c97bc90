# The toolbar at 96 DPI, where the text height is 13 instead of 16: the client area and every
# button scaled by 13/16 from the 120-DPI layout, the frame still at the design position, the
# glyphs drawn at their own 32 x 32 size, and a preview sized by its picture, not by the scale.
source "$(dirname "$0")/lib.sh"

glyphs=$(cd "$(dirname "$0")/../../resources/glyphs" && pwd)

# pixels FILE: one "X Y RRGGBB" line per pixel, the alpha dropped (A is 00 where transparent).
pixels() {
    convert "$1" -depth 8 txt:- |
        sed -n 's/^\([0-9]*\),\([0-9]*\):.*#\([0-9A-F]\{6\}\)\([0-9A-F]\{2\}\)\{0,1\} .*/\1 \2 \3\4/p'
}

# most_common GRID X0 X1 Y0 Y1: the most frequent colour in the rectangle of a pixels listing.
most_common() {
    awk -v x0="$2" -v x1="$3" -v y0="$4" -v y1="$5" '
        $1 >= x0 && $1 <= x1 && $2 >= y0 && $2 <= y1 { n[$3]++ }
        END { for (c in n) if (n[c] > best) { best = n[c]; colour = c }; print colour }' "$1"
}

# lines_of GRID col|row COLOUR X0 X1 Y0 Y1: the columns (or rows) of the rectangle that are
# mostly COLOUR: more than half of the pixels not covered by a glyph ($work/glyphs.txt), and at
# least a quarter of the whole line. These are the edges a button is drawn with, which a glyph
# or a letter crossing them does not hide (at 96 DPI the camera covers most of CopyBtn's bottom
# edge, and the "M" of the 44-pixel SpeedButton1 runs over its right edge).
lines_of() {
    awk -v along="$2" -v colour="$3" -v x0="$4" -v x1="$5" -v y0="$6" -v y1="$7" '
        FNR == NR { glyph[$1 "," $2] = 1; next }
        $1 >= x0 && $1 <= x1 && $2 >= y0 && $2 <= y1 && !(($1 "," $2) in glyph) {
            i = along == "col" ? $1 : $2
            total[i]++
            if ($3 == colour) n[i]++
        }
        END {
            first = along == "col" ? x0 : y0; last = along == "col" ? x1 : y1
            out = ""
            span = along == "col" ? y1 - y0 + 1 : x1 - x0 + 1
            for (i = first; i <= last; i++)
                if (2 * n[i] > total[i] && 4 * n[i] >= span) out = out " " i
            print substr(out, 2)
        }' "$work/glyphs.txt" "$1"
}

# keyed_glyph GLYPH: the glyph as the toolbar draws it, its bottom-left pixel's colour transparent.
keyed_glyph() {
    local key
    key=$(convert "$1" -format "%[pixel:p{0,$(identify -format '%[fx:h-1]' "$1")}]" info:)
    convert "$1" -transparent "$key" "$work/keyed.png"
    pixels "$work/keyed.png"
}

# glyph_offsets GRID GLYPH X Y W H: every offset at which the glyph's opaque pixels, clipped to
# the button's rectangle and the client area, are exactly the pixels on the screen ("DX DY" per
# line, in client coordinates).
glyph_offsets() {
    local grid=$1 glyph=$2 bx=$3 by=$4 bw=$5 bh=$6
    keyed_glyph "$glyph" | awk -v bx="$bx" -v by="$by" -v bw="$bw" -v bh="$bh" '
        FNR == NR { shown[$1 "," $2] = $3; if ($2 > height) height = $2; next }
        length($3) == 8 && substr($3, 7) == "FF" { gx[++n] = $1; gy[n] = $2; gc[n] = substr($3, 1, 6) }
        END {
            top = by < 0 ? 0 : by
            for (dy = by - 8; dy <= by + 1; dy++)
                for (dx = bx; dx <= bx + bw - 32; dx++) {
                    seen = 0; bad = 0
                    for (i = 1; i <= n && !bad; i++) {
                        x = dx + gx[i]; y = dy + gy[i]
                        if (x < bx || x >= bx + bw || y < top || y >= by + bh || y > height) continue
                        seen++
                        if (shown[x "," y] != gc[i]) bad = 1
                    }
                    if (!bad && seen >= n / 2) print dx, dy
                }
        }' "$grid" -
}

show_pattern
start_morvane
read -r x y w h < <(client_geometry "$toolbar")
expect_eq "${w}x${h}" 180x28 "client area at 96 DPI: 222x34 scaled by 13/16"
expect_eq "$(frame_origin "$toolbar")" "700 1" "frame's top-left stays at the design position"
expect_eq "$(xdotool getwindowname "$toolbar")" "$TOOLBAR_TITLE" "title"

screen_shot "$work/toolbar.png" "${w}x${h}+${x}+${y}"
pixels "$work/toolbar.png" >"$work/toolbar.txt"
# A raised button has a light line down its left and along its top, and a shadow line down its
# right and along its bottom. The three lower buttons' top lines fill most of the top row; the
# last button's right line is the client area's last column.
light=$(most_common "$work/toolbar.txt" 0 $((w - 1)) 0 0)
shadow=$(most_common "$work/toolbar.txt" $((w - 1)) $((w - 1)) 0 $((h - 1)))
[ "$light" != "$shadow" ] || fail "the toolbar shows no raised buttons (one colour $light)"

# name, left, top, width, height at 96 DPI (from the 120-DPI design by the rule in the comment
# above), and the glyph drawn on the button.
#   CopyBtn       1,-1,55x33 -> left 1, top -1, right 56 -> 45.5 -> 46, bottom 32 -> 26
#   SpeedButton1 56, 0,55x33 -> left 45.5 -> 46, right 111 -> 90.19 -> 90, bottom 33 -> 26.81 -> 27
#   SaveBtn     111, 0,55x33 -> left 90, right 166 -> 134.88 -> 135
#   ExitBtn     166, 0,55x33 -> left 135, right 221 -> 179.56 -> 180
buttons=(
    "CopyBtn 1 -1 45 27 camera"
    "SpeedButton1 46 0 44 27 plasma"
    "SaveBtn 90 0 45 27 floppy"
    "ExitBtn 135 0 45 27 door"
)

# The glyphs keep their 32 x 32 pixels: each appears unscaled, exactly once, on its button. Their
# opaque pixels are left out when the edges are looked for below.
: >"$work/glyphs.txt"
glyph_rows=
for b in "${buttons[@]}"; do
    read -r name bx by bw bh glyph <<<"$b"
    offsets=$(glyph_offsets "$work/toolbar.txt" "$glyphs/$glyph.xpm" "$bx" "$by" "$bw" "$bh")
    { [ -n "$offsets" ] && [ "$(wc -l <<<"$offsets")" = 1 ]; } ||
        fail "$name: $glyph.xpm is not on the button at its own size (found at: ${offsets:-nowhere})"
    read -r gx gy <<<"$offsets"
    pass "$name: $glyph.xpm drawn unscaled at $gx,$gy"
    glyph_rows+=" $((gy - by))"
    keyed_glyph "$glyphs/$glyph.xpm" |
        awk -v dx="$gx" -v dy="$gy" -v bx="$bx" -v by="$by" -v bw="$bw" -v bh="$bh" '
            substr($3, 7) == "FF" {
                x = $1 + dx; y = $2 + dy
                if (x >= bx && x < bx + bw && y >= by && y < by + bh) print x, y
            }' >>"$work/glyphs.txt"
done
# All four buttons are equally high, so their glyphs sit equally far from their tops; CopyBtn's
# glyph is one row higher on the screen because the button is.
[ "$(tr ' ' '\n' <<<"${glyph_rows# }" | sort -u | wc -l)" = 1 ] ||
    fail "glyphs not at one height within their buttons (rows from the top:$glyph_rows)"
pass "glyphs at one height within their buttons, CopyBtn's one row higher on the screen"

# Every left edge and every right edge of the row of buttons, found across the whole width.
lefts='' rights=''
for b in "${buttons[@]}"; do
    read -r name bx by bw bh glyph <<<"$b"
    lefts+=" $bx" rights+=" $((bx + bw - 1))"
done
expect_eq "$(lines_of "$work/toolbar.txt" col "$light" 0 $((w - 1)) 0 $((h - 1)))" "${lefts# }" \
    "buttons' left edges (light columns) and nothing else lit from top to bottom"
expect_eq "$(lines_of "$work/toolbar.txt" col "$shadow" 0 $((w - 1)) 0 $((h - 1)))" "${rights# }" \
    "buttons' right edges (shadow columns)"

# Top and bottom edges, each between the button's own left and right edges. The top edge of
# CopyBtn is the row above the client area: no row of it is lit.
for b in "${buttons[@]}"; do
    read -r name bx by bw bh glyph <<<"$b"
    inner="$((bx + 1)) $((bx + bw - 2))"
    expected_top=$by where="at row $by"
    [ "$by" -ge 0 ] || expected_top='' where="above the client area"
    # shellcheck disable=SC2086
    expect_eq "$(lines_of "$work/toolbar.txt" row "$light" $inner 0 $((h - 1)))" "$expected_top" \
        "$name: top edge $where"
    # shellcheck disable=SC2086
    expect_eq "$(lines_of "$work/toolbar.txt" row "$shadow" $inner 0 $((h - 1)))" \
        "$((by + bh - 1))" "$name: bottom edge at row $((by + bh - 1)) ($bw x $bh from $bx,$by)"
done

# The preview's client area is the picture's size: the layout scale does not touch it.
capture 10 20 110 70
expect_block "$preview" 10 20 100 50 "the preview at 96 DPI is the picture's size and shows the selected block"

key "$toolbar" q
expect_exit 0
