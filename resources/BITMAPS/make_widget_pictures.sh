#!/bin/sh
# Draws the pictures of the picture buttons, tool buttons, fold buttons and
# picture labels, by the image names the panels ask for (widget_pictures.txt
# lists each name with its size and where it is used). Plain glyphs in one
# palette, made with ImageMagick. Run from this folder; the pictures are kept
# in the repository, so the build needs no ImageMagick.
#
# Each glyph is drawn on a 16-unit grid at four times its size and reduced, so
# one drawing serves every size from 9 to 24 pixels. The background is transparent;
# the colour of every pixel is already the glyph laid on white, because the
# widget system loads pictures without their alpha channel and keys the white
# away (a picture button's face is white).
set -eu
cd "$(dirname "$0")"

# The palette.
INK='#34495e'    # outlines and plain glyphs
BLUE='#2f6fb0'   # data, files, navigation
GREEN='#2e8b57'  # run, add, accept
RED='#c0392b'    # close, delete, stop
AMBER='#d69a1c'  # folders, warnings
PALE='#dce6f0'   # fills of sheets and boxes
WHITE='#ffffff'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# g NAME SIZE MVG: the MVG drawing uses the 16-unit grid.
g() {
  name=$1 size=$2 mvg=$3
  big=$((size * 4))
  f=$(awk "BEGIN{print $big/16}")
  convert -size "${big}x${big}" xc:none -draw "scale $f,$f stroke-linecap round stroke-linejoin round $mvg" \
    -filter box -resize "${size}x${size}" "$work/$name.png"
  lay "$work/$name.png" "$name.png"
}
# Wide pictures: g2 NAME WIDTH HEIGHT MVG, grid unit = HEIGHT/16.
g2() {
  name=$1 w=$2 h=$3 mvg=$4
  f=$(awk "BEGIN{print $h*4/16}")
  convert -size "$((w * 4))x$((h * 4))" xc:none -draw "scale $f,$f stroke-linecap round stroke-linejoin round $mvg" \
    -filter box -resize "${w}x${h}" "$work/$name.png"
  lay "$work/$name.png" "$name.png"
}
# Keeps the alpha, with the colour of the glyph laid on white.
lay() {
  convert \( "$1" -background white -alpha remove -alpha off \) \( "$1" -alpha extract \) \
    -compose CopyOpacity -composite -depth 8 -define png:exclude-chunks=date,time \
    -define png:color-type=6 "$2"
}

# Strokes and fills used by many glyphs.
S="fill none stroke $INK stroke-width 1.3"
SB="fill none stroke $BLUE stroke-width 1.5"
SG="fill none stroke $GREEN stroke-width 2"
SR="fill none stroke $RED stroke-width 2"
box="fill $WHITE stroke $INK stroke-width 1 rectangle 2.5,2.5 13.5,13.5"
cross="$SR line 4.5,4.5 11.5,11.5 line 11.5,4.5 4.5,11.5"
plus="$SG line 8,3.5 8,12.5 line 3.5,8 12.5,8"
folder="fill $AMBER stroke #9a6c10 stroke-width 0.8 polygon 1.5,4 6,4 7.5,5.5 14.5,5.5 14.5,13.5 1.5,13.5"
disk="fill $BLUE stroke #1d4a78 stroke-width 0.8 polygon 2,2 12.5,2 14,3.5 14,14 2,14 fill $WHITE stroke none rectangle 4.5,2.5 11.5,6.5 fill $PALE rectangle 4,9 12,14 fill $BLUE rectangle 9.5,3 10.8,6"
sheet="fill $WHITE stroke $INK stroke-width 1 polygon 3.5,1.5 10,1.5 12.5,4 12.5,14.5 3.5,14.5"
curve="fill none stroke $BLUE stroke-width 1.4 path 'M 1.5,13 L 4,12.5 C 5.5,12 6,4 7.5,3 C 9,4 9,11 10.5,11.5 C 11.5,11 12,9 12.5,9 C 13,9 13.5,12 14.5,12.5'"
axes="fill none stroke $INK stroke-width 1 polyline 2,1.5 2,14 14.5,14"
tri_right="fill $GREEN stroke none polygon 4.5,2.5 13,8 4.5,13.5"

# Fold buttons of frame headers and sections.
fold="fill $WHITE stroke $INK stroke-width 1.3 rectangle 2.3,2.3 13.7,13.7"
g Plus 11 "$fold $SG stroke-width 2 line 8,4.5 8,11.5 line 4.5,8 11.5,8"
g Minus 11 "$fold $SG stroke-width 2 line 4.5,8 11.5,8"
g PlusD 11 "$SB stroke-width 2.2 polyline 3,5.5 8,11 13,5.5"
g MinusUp 11 "$SB stroke-width 2.2 polyline 3,11 8,5.5 13,11"
g PlusS 9 "$SB stroke-width 2.4 polyline 3,5.5 8,11 13,5.5"
g MinusUpS 9 "$SB stroke-width 2.4 polyline 3,11 8,5.5 13,11"
g Cutb 16 "fill none stroke $INK stroke-width 1.6 line 5,5 11,11 line 11,5 5,11"
g Extend 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,5.5 10.5,14.5 $SB line 7,9 14,2 polyline 9.5,2 14,2 14,6.5"
g Return 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,5.5 10.5,14.5 $SB line 14,2 7,9 polyline 7,4.5 7,9 11.5,9"
g SmLeft 12 "$SB stroke-width 2 polyline 10,3 5,8 10,13"
g SmRight 12 "$SB stroke-width 2 polyline 6,3 11,8 6,13"
g Up 16 "fill $BLUE stroke none polygon 8,3 14,11 2,11"
g Down 16 "fill $BLUE stroke none polygon 2,5 14,5 8,13"

# Panel buttons.
g Run 16 "$tri_right"
g Stop 20 "fill $RED stroke #8a2318 stroke-width 0.8 rectangle 3.5,3.5 12.5,12.5"
g Add 16 "$plus"
g Cut 16 "$cross"
g Del 16 "$cross"
g DelA 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 10.5,10.5 rectangle 3.5,3.5 12.5,12.5 rectangle 5.5,5.5 14.5,14.5 $SR stroke-width 1.6 line 7.5,7.5 12.5,12.5 line 12.5,7.5 7.5,12.5"
g DelB 16 "$SR stroke-width 1.6 line 5,5 11,11 line 11,5 5,11"
g Rem 16 "fill $PALE stroke $INK stroke-width 1 polygon 4,5 12,5 11,14.5 5,14.5 line 2.5,4 13.5,4 line 6.5,2 9.5,2 line 6.5,7 6.8,12.5 line 9.5,7 9.2,12.5"
g Remove 16 "fill $PALE stroke $INK stroke-width 1 polygon 4,5 12,5 11,14.5 5,14.5 line 2.5,4 13.5,4 line 6.5,2 9.5,2 line 6.5,7 6.8,12.5 line 9.5,7 9.2,12.5"
g Copy 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 9.5,10.5 fill $PALE rectangle 5.5,5.5 14.5,14.5"
g Paste 16 "fill $AMBER stroke #9a6c10 stroke-width 0.8 rectangle 2,3 12,15 fill $INK stroke none rectangle 5,1.5 9,4 fill $WHITE stroke $INK stroke-width 1 rectangle 7.5,7.5 14.5,14.5"
g Refresh 16 "fill none stroke $GREEN stroke-width 1.6 path 'M 13,8 A 5,5 0 1,1 11.5,4.5' fill $GREEN stroke none polygon 9,2.5 13.8,2.2 12.8,7"
g RefreshSm 12 "fill none stroke $GREEN stroke-width 1.8 path 'M 13,8 A 5,5 0 1,1 11.5,4.5' fill $GREEN stroke none polygon 9,2.5 13.8,2.2 12.8,7"
g Init 16 "fill none stroke $BLUE stroke-width 1.6 path 'M 3,8 A 5,5 0 1,0 4.5,4.5' fill $BLUE stroke none polygon 7,2.5 2.2,2.2 3.2,7 fill $BLUE circle 8,8 8,9.4"
g Reset 16 "fill none stroke $BLUE stroke-width 1.6 path 'M 3,8 A 5,5 0 1,0 4.5,4.5' fill $BLUE stroke none polygon 7,2.5 2.2,2.2 3.2,7"
g Swap 16 "$SB line 2,5 13,5 polyline 10,2 13,5 10,8 line 14,11 3,11 polyline 6,8 3,11 6,14"
g Open 16 "$folder"
g Save 16 "$disk"
g SaveAll 16 "fill $PALE stroke $INK stroke-width 0.8 rectangle 1.5,1.5 11,11 $disk"
g New 16 "$sheet $SG stroke-width 1.6 line 11,9 11,15 line 8,12 14,12"
g Edit 16 "fill $AMBER stroke $INK stroke-width 0.8 polygon 3,13 4,10 11.5,2.5 13.5,4.5 6,12 fill $INK polygon 3,13 4,10 6,12"
g Correct 16 "$curve fill $AMBER stroke $INK stroke-width 0.7 polygon 8,15 8.6,12.6 13.8,7.4 15.3,8.9 10.1,14.1"
g Option 16 "$S line 2,4 14,4 line 2,8 14,8 line 2,12 14,12 fill $BLUE stroke $INK stroke-width 0.8 rectangle 9,2.5 11,5.5 rectangle 4,6.5 6,9.5 rectangle 10,10.5 12,13.5"
g Restore 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 4.5,1.5 14.5,10.5 rectangle 1.5,5.5 11.5,14.5 fill $BLUE stroke none rectangle 2,6 11,8"
g Group 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 9.5,9.5 rectangle 4,4 12,12 rectangle 6.5,6.5 14.5,14.5"
g Val 16 "fill $GREEN stroke none circle 8,8 8,2 fill none stroke $WHITE stroke-width 1.8 polyline 5,8.3 7.2,10.5 11,5.8"
g Free 16 "fill none stroke $INK stroke-width 1.2 circle 8,8 8,2.5"
g Curve 16 "$axes $curve"
g Conv 16 "$curve $SG stroke-width 1.6 line 12,1.5 12,7.5 line 9,4.5 15,4.5"
g Subt 16 "$curve $SR stroke-width 1.6 line 9,4.5 15,4.5"

# Messages and states.
g Warning 16 "fill $AMBER stroke #9a6c10 stroke-width 0.8 polygon 8,1.5 15,14 1,14 fill $INK stroke none rectangle 7.2,5.5 8.8,10 circle 8,12 8,12.9"
g Err 16 "fill $RED stroke none circle 8,8 8,1.5 fill none stroke $WHITE stroke-width 1.8 line 5.5,5.5 10.5,10.5 line 10.5,5.5 5.5,10.5"
g Info 16 "fill $BLUE stroke none circle 8,8 8,1.5 fill $WHITE circle 8,4.8 8,5.8 rectangle 7.1,7 8.9,12"
g Sign 16 "fill none stroke $GREEN stroke-width 2 polyline 2.5,8.5 6.5,12.5 13.5,3.5"
g NoSign 16 "fill none stroke $INK stroke-width 1.3 circle 8,8 8,2 line 3.8,12.2 12.2,3.8"
g ModiSign 16 "fill none stroke $AMBER stroke-width 2 polyline 2.5,8.5 6.5,12.5 13.5,3.5 fill $RED stroke none circle 12.5,12.5 12.5,10.5"
g Lock 16 "fill none stroke $INK stroke-width 1.5 path 'M 5,7.5 L 5,5 A 3,3 0 0,1 11,5 L 11,7.5' fill $AMBER stroke #9a6c10 stroke-width 0.8 rectangle 3,7.5 13,14.5"
g LockR 16 "fill none stroke $INK stroke-width 1.5 path 'M 5,7.5 L 5,5 A 3,3 0 0,1 11,5 L 11,7.5' fill $RED stroke #8a2318 stroke-width 0.8 rectangle 3,7.5 13,14.5"
g User 16 "fill $BLUE stroke none circle 8,5 8,2 path 'M 2.5,15 C 2.5,9 13.5,9 13.5,15 Z'"
g adduser 16 "fill $BLUE stroke none circle 6.5,5 6.5,2 path 'M 1,15 C 1,9 12,9 12,15 Z' $SG stroke-width 1.6 line 13,6 13,12 line 10,9 16,9"

# Data kinds (the data list).
g Spectrum 16 "$curve"
g Map 16 "fill $BLUE stroke $WHITE stroke-width 0.6 rectangle 1.5,1.5 5.8,5.8 fill $PALE rectangle 5.8,1.5 10.2,5.8 fill $GREEN rectangle 10.2,1.5 14.5,5.8 fill $PALE rectangle 1.5,5.8 5.8,10.2 fill $AMBER rectangle 5.8,5.8 10.2,10.2 fill $BLUE rectangle 10.2,5.8 14.5,10.2 fill $GREEN rectangle 1.5,10.2 5.8,14.5 fill $BLUE rectangle 5.8,10.2 10.2,14.5 fill $PALE rectangle 10.2,10.2 14.5,14.5"
g SpIm 16 "fill $PALE stroke $INK stroke-width 0.8 polygon 1.5,5 5,1.5 14.5,1.5 14.5,11 11,14.5 1.5,14.5 line 1.5,5 11,5 line 11,5 14.5,1.5 line 11,5 11,14.5 fill none stroke $BLUE stroke-width 1.2 path 'M 2.5,13 C 4.5,13 5,7 6.5,7 C 8,7 8,13 10,13'"
g Image 16 "fill $PALE stroke $INK stroke-width 1 rectangle 1.5,2.5 14.5,13.5 fill $GREEN stroke none polygon 2,13 6,7 9,10.5 11,8.5 14,13 fill $AMBER circle 11,5.5 11,6.8"

# Top tool row (20 pixels).
g Print 20 "fill $PALE stroke $INK stroke-width 1 rectangle 1.5,6 14.5,12 fill $WHITE rectangle 4,1.5 12,6 rectangle 4,10 12,14.5 $S line 5.5,12 10.5,12"
g Help 20 "fill $BLUE stroke none circle 8,8 8,1.5 fill none stroke $WHITE stroke-width 1.7 path 'M 5.8,6.2 C 5.8,3 10.2,3 10.2,6.2 C 10.2,8 8,8 8,10' fill $WHITE stroke none circle 8,12.2 8,13.2"
g Undo 20 "fill none stroke $BLUE stroke-width 1.7 path 'M 4,6 L 10,6 A 4,4 0 0,1 10,14 L 6,14' fill $BLUE stroke none polygon 1.5,6 5.5,2.5 5.5,9.5"
g Redo 20 "fill none stroke $BLUE stroke-width 1.7 path 'M 12,6 L 6,6 A 4,4 0 0,0 6,14 L 10,14' fill $BLUE stroke none polygon 14.5,6 10.5,2.5 10.5,9.5"
g Norma 20 "$S rectangle 2.5,2.5 13.5,13.5 $SB stroke-width 1.4 line 5,5 11,11 line 11,5 5,11 polyline 5,7.5 5,5 7.5,5 polyline 8.5,5 11,5 11,7.5 polyline 11,8.5 11,11 8.5,11 polyline 7.5,11 5,11 5,8.5"
g NormaMenu 16 "$S rectangle 2.5,2.5 13.5,13.5 $SB stroke-width 1.4 line 5,5 11,11 line 11,5 5,11 polyline 5,7.5 5,5 7.5,5 polyline 8.5,5 11,5 11,7.5 polyline 11,8.5 11,11 8.5,11 polyline 7.5,11 5,11 5,8.5"
g Cursor 20 "fill none stroke $RED stroke-width 1.3 circle 8,8 8,3.5 line 8,1 8,5.5 line 8,10.5 8,15 line 1,8 5.5,8 line 10.5,8 15,8"
g CursorMenu 16 "fill none stroke $RED stroke-width 1.3 circle 8,8 8,3.5 line 8,1 8,5.5 line 8,10.5 8,15 line 1,8 5.5,8 line 10.5,8 15,8"
g Show 20 "fill $WHITE stroke $INK stroke-width 1.1 path 'M 1,8 C 4,2.5 12,2.5 15,8 C 12,13.5 4,13.5 1,8 Z' fill $BLUE stroke none circle 8,8 8,5.3"
g ShowA 20 "fill $PALE stroke $INK stroke-width 1.1 path 'M 1,8 C 4,2.5 12,2.5 15,8 C 12,13.5 4,13.5 1,8 Z' fill $GREEN stroke none circle 8,8 8,5.3"
g ColorMenu 16 "fill $RED stroke none rectangle 2,2 8,8 fill $GREEN rectangle 8,2 14,8 fill $BLUE rectangle 2,8 8,14 fill $AMBER rectangle 8,8 14,14 fill none stroke $INK stroke-width 0.8 rectangle 2,2 14,14"

# The file bar.
g OpenBig 24 "$folder"
g SaveBig 24 "$disk"

# Mouse tools of the graph areas (20 pixels).
cur() { # name colour
  g "$1" 20 "$axes fill none stroke $2 stroke-width 1.8 line 8.5,1.5 8.5,13"
}
cur Red "$RED"
cur Green "$GREEN"
cur Blue "$BLUE"
g Point 20 "$axes fill none stroke $RED stroke-width 1.2 line 9,2 9,12 line 4,7 14,7 fill $RED stroke none circle 9,7 9,8.4"
g Rect 20 "$axes fill none stroke $RED stroke-width 1.3 rectangle 5,3.5 13,10.5"
g Cycle 20 "$axes fill none stroke $RED stroke-width 1.3 circle 9,7 9,3"
g Polym 20 "$axes fill none stroke $RED stroke-width 1.3 polygon 5,4 11,2.5 13.5,8 8,11 4.5,9"
g Line 20 "$axes $curve fill none stroke $RED stroke-width 1.4 line 10.5,1.5 10.5,13"
g Double 20 "$axes $curve fill none stroke $RED stroke-width 1.4 line 5.5,1.5 5.5,13 line 11,1.5 11,13"
g Int 20 "$axes fill #9fc0e0 stroke none path 'M 4,13 C 5.5,13 6,4 7.5,3 C 9,4 9.5,13 11,13 Z' $curve"
g Probe 20 "fill none stroke $RED stroke-width 1.2 circle 8,8 8,2.5 circle 8,8 8,5.5 line 8,0.5 8,4 line 8,12 8,15.5 line 0.5,8 4,8 line 12,8 15.5,8"
mapsel() { # name mvg of the outline
  g "$1" 20 "fill #e6edf5 stroke none rectangle 1,1 15,15 fill none stroke #b4c4d4 stroke-width 0.6 line 5.5,1 5.5,15 line 10.5,1 10.5,15 line 1,5.5 15,5.5 line 1,10.5 15,10.5 fill none stroke $RED stroke-width 1.4 $2"
}
mapsel RectM "rectangle 3.5,3.5 12.5,12.5"
mapsel CycleM "ellipse 8,8 5.5,4 0,360"
mapsel Custom "polygon 3,5 9,2.5 13.5,7 10,13 4,11.5"
mapsel Horz "line 2,8 14,8"
mapsel Vert "line 8,2 8,14"
mapsel Angle "line 2.5,13.5 13.5,2.5"
g Points 20 "fill $RED stroke none circle 4,4 4,5.3 circle 11,5 11,6.3 circle 6,10 6,11.3 circle 12,12 12,13.3"
g Zoom 20 "fill $WHITE stroke $INK stroke-width 1.4 circle 6.5,6.5 6.5,2 fill none stroke $INK stroke-width 2.4 line 10,10 13.8,13.8"
g Intens 20 "$axes fill none stroke $BLUE stroke-width 1.4 line 9,2 9,12 polyline 6.5,4.5 9,2 11.5,4.5 polyline 6.5,9.5 9,12 11.5,9.5"
shift4="fill none stroke $BLUE stroke-width 1.3 line 8,1.5 8,14.5 line 1.5,8 14.5,8 fill $BLUE stroke none polygon 8,0.5 10.5,3.5 5.5,3.5 polygon 8,15.5 10.5,12.5 5.5,12.5 polygon 0.5,8 3.5,5.5 3.5,10.5 polygon 15.5,8 12.5,5.5 12.5,10.5"
g Shift 20 "$shift4"
g ShiftSp 20 "$curve $shift4"
g ShiftIm 20 "fill $PALE stroke none rectangle 2,2 14,14 $shift4"
g MathPl 20 "$axes $curve $SG stroke-width 1.6 line 12.5,1.5 12.5,6.5 line 10,4 15,4"
g MathMp 20 "$axes $curve $SG stroke-width 1.6 line 10.5,2 14.5,6 line 14.5,2 10.5,6"
g Pen 20 "fill $AMBER stroke $INK stroke-width 0.8 polygon 3,13 4,10 11.5,2.5 13.5,4.5 6,12 fill $INK polygon 3,13 4,10 6,12"
g Spike 20 "$axes fill none stroke $BLUE stroke-width 1.2 polyline 2.5,12 7,11.5 8,2 9,11.5 14.5,11 fill none stroke $RED stroke-width 1.4 line 10.5,2 14,5.5 line 14,2 10.5,5.5"
g 3D 20 "fill $PALE stroke $INK stroke-width 1 polygon 2,5 6,1.5 14,1.5 14,10 10,14 2,14 line 2,5 10,5 line 10,5 14,1.5 line 10,5 10,14"
g Profile 20 "fill $PALE stroke none rectangle 1,1 15,9 fill none stroke $RED stroke-width 1.2 line 2,5 14,5 fill none stroke $BLUE stroke-width 1.3 polyline 1.5,14.5 4,13 6,11 8,13.5 10,10.5 12,12.5 14.5,11.5"
ruler="fill $AMBER stroke #9a6c10 stroke-width 0.8 polygon 1,10 10,1 15,6 6,15 fill none stroke $INK stroke-width 0.8 line 4,7 5.5,8.5 line 6,5 7.5,6.5 line 8,3 9.5,4.5"
g Length 20 "$ruler"
g Length1 20 "$ruler fill none stroke $BLUE stroke-width 1.3 polyline 9,14.5 11,12 12.5,13.5 15,10"
g Graph 20 "$axes fill $BLUE stroke none rectangle 4,9 6,13 rectangle 8,5 10,13 rectangle 12,7 14,13"
g Base 20 "$axes $curve fill none stroke $GREEN stroke-width 1.2 line 2,12.8 14.5,12 fill $GREEN stroke none circle 4,12.7 4,13.9 circle 12.5,12.1 12.5,13.3"
g Peak 20 "$axes $curve fill $RED stroke none circle 7.5,3 7.5,4.4"

# Display options: how spectra and images are shown.
g SpAuto 16 "$axes $curve fill none stroke $GREEN stroke-width 1.1 line 1,9 15,9"
g SpLims 16 "$axes $curve fill none stroke $GREEN stroke-width 1.1 line 1,4 15,4 line 1,11 15,11"
g Sp100p 16 "$axes $curve fill none stroke $GREEN stroke-width 1.1 rectangle 1,1.5 15,14"
g Super 16 "fill $RED stroke none rectangle 1.5,1.5 10,10 fill $BLUE rectangle 6,6 14.5,14.5 fill #7a3f78 rectangle 6,6 10,10"
g Max 16 "fill $RED stroke none rectangle 1.5,1.5 7.5,14.5 fill $BLUE rectangle 8.5,1.5 14.5,14.5"
g Lines 16 "fill none stroke $BLUE stroke-width 1.4 polyline 1.5,12 5,6 9,10 14.5,3"
g LnPt 16 "fill none stroke $BLUE stroke-width 1 polyline 2,12 5,6 9,10 14,3.5 fill $BLUE stroke none circle 2,12 2,13.4 circle 5,6 5,7.4 circle 9,10 9,11.4 circle 14,3.5 14,4.9"
g Histo 16 "fill $BLUE stroke $WHITE stroke-width 0.6 rectangle 1.5,9 4.5,14.5 rectangle 4.5,4 7.5,14.5 rectangle 7.5,2 10.5,14.5 rectangle 10.5,7 13.5,14.5"
smooth="fill none stroke #a0b4c8 stroke-width 1 polyline 1.5,10 3,6 4.5,11 6,5 7.5,9 9,4 10.5,10 12,6 14.5,8"
g Smth0 16 "$smooth"
g SmthX 16 "$smooth fill none stroke $BLUE stroke-width 1.5 line 1.5,14 14.5,14 polyline 3,12.5 1.5,14 3,15.5 polyline 13,12.5 14.5,14 13,15.5"
g SmthY 16 "$smooth fill none stroke $BLUE stroke-width 1.5 line 13.5,1.5 13.5,14 polyline 12,3 13.5,1.5 15,3 polyline 12,12.5 13.5,14 15,12.5"
g Smth2 16 "fill none stroke $BLUE stroke-width 1.5 path 'M 1.5,10 C 5,4 10,4 14.5,8'"
corner() { # name x y
  g "$1" 16 "fill none stroke $INK stroke-width 1 rectangle 1.5,1.5 14.5,14.5 fill $BLUE stroke none rectangle $2,$3 $(($2 + 5)),$(($3 + 4))"
}
corner LT 3 3
corner RT 8 3
corner LB 3 9
corner RB 8 9
g RGB 16 "fill $RED stroke none circle 8,5.5 8,1.5 fill $GREEN circle 5,10.5 5,6.5 fill $BLUE circle 11,10.5 11,6.5"
g R 16 "fill $RED stroke none circle 8,8 8,3"
g G 16 "fill $GREEN stroke none circle 8,8 8,3"
g B 16 "fill $BLUE stroke none circle 8,8 8,3"
g SuperAB 16 "fill $BLUE stroke none rectangle 1.5,2 9.5,10 fill $AMBER rectangle 6.5,6 14.5,14"
# Palettes: a bar of the palette's colours.
pal() { # name colours...
  name=$1; shift
  convert -size 1x16 gradient:"$1"-"$2" "$work/a.png"
  if [ $# -ge 3 ]; then convert -size 1x16 gradient:"$2"-"$3" "$work/b.png"; else cp "$work/a.png" "$work/b.png"; fi
  convert "$work/a.png" "$work/b.png" +append -filter triangle -resize 12x12! -bordercolor "$INK" -border 1 \
    -bordercolor none -border 1 "$work/$name.png"
  lay "$work/$name.png" "$name.png"
}
pal PalTC '#0000ff' '#00ff00' '#ff0000'
pal PalGR '#000000' '#ffffff'
pal PalFC '#3050ff' '#ffffff' '#ffd020'
pal PalRY '#600000' '#ff3000' '#ffff80'
pal PalJT '#000090' '#00ffff' '#900000'
pal PalFR '#000000' '#ff6000' '#ffffa0'
pal PalFal '#ff0000' '#00ff00' '#ff00ff'
pal PalAFM '#301000' '#c07020' '#fff0c0'
# Area styles per dimension: single, overlay, tile, normalised scale.
for d in 1 2 3; do
  case $d in
    1) inner="$curve" ;;
    2) inner="fill $BLUE stroke none rectangle 4,4 12,12" ;;
    3) inner="fill $PALE stroke $INK stroke-width 0.8 polygon 3,6 6,3 13,3 13,10 10,13 3,13 line 3,6 10,6 line 10,6 13,3 line 10,6 10,13" ;;
  esac
  g "${d}DSingle" 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 14.5,14.5 $inner"
  g "${d}DMulti" 16 "fill $PALE stroke $INK stroke-width 1 rectangle 4.5,1.5 14.5,11.5 fill $WHITE rectangle 1.5,4.5 11.5,14.5 fill none stroke $BLUE stroke-width 1.2 polyline 3,12 5.5,8 8,10.5 10.5,6.5"
  g "${d}DField" 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 7.5,7.5 rectangle 8.5,1.5 14.5,7.5 rectangle 1.5,8.5 7.5,14.5 rectangle 8.5,8.5 14.5,14.5"
  g "${d}DScale" 16 "fill none stroke $INK stroke-width 1 line 2,14 14,14 fill $BLUE stroke none rectangle 3,9 5,14 rectangle 7,4 9,14 rectangle 11,2 13,14"
done

# Tab pictures of the main tab strip.
g SpSmall 16 "$curve"
g VideoSmall 16 "fill $INK stroke none roundrectangle 1.5,4 11,12.5 1.5,1.5 polygon 11,7 15,4.5 15,12 11,9.5 fill $PALE circle 6.2,8.2 6.2,10"

# The script panel.
gear_points=$(awk 'BEGIN{pi=3.14159265; for(i=0;i<8;i++){t=i*pi/4; d=0.2; u=t+pi/8;
  printf "%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f ", 8+7*cos(t-d),8+7*sin(t-d), 8+7*cos(t+d),8+7*sin(t+d), 8+5*cos(u-d-0.05),8+5*sin(u-d-0.05), 8+5*cos(u+d+0.05),8+5*sin(u+d+0.05)}}')
gear="fill $INK stroke none polygon $gear_points fill $WHITE circle 8,8 8,5.8"
g Config 16 "$gear"
g PINSCRIPT 16 "fill $RED stroke #8a2318 stroke-width 0.8 circle 9.5,6 9.5,2 fill none stroke $INK stroke-width 1.4 line 7.5,8 2.5,13.5"
g CHECK_CONSTANT 16 "$sheet fill none stroke $GREEN stroke-width 1.8 polyline 5.5,8.5 7.5,11 11,5.5"
g NEWMACRO 16 "$sheet $SG stroke-width 1.6 line 11,9 11,15 line 8,12 14,12"
g REMOVEMACRO 16 "$sheet $SR stroke-width 1.6 line 8,12 14,12"
g ADD_SHORTCUT 16 "fill $AMBER stroke #9a6c10 stroke-width 0.8 polygon 8,1.5 9.9,5.8 14.5,6.1 11,9.1 12.1,13.6 8,11.2 3.9,13.6 5,9.1 1.5,6.1 6.1,5.8"
g SaveAs 16 "$disk fill $AMBER stroke $INK stroke-width 0.7 polygon 8,15 8.6,12.6 13.8,7.4 15.3,8.9 10.1,14.1"
g HELP 16 "fill $BLUE stroke none circle 8,8 8,1.5 fill none stroke $WHITE stroke-width 1.7 path 'M 5.8,6.2 C 5.8,3 10.2,3 10.2,6.2 C 10.2,8 8,8 8,10' fill $WHITE stroke none circle 8,12.2 8,13.2"
g Search 16 "fill $WHITE stroke $INK stroke-width 1.4 circle 6.5,6.5 6.5,2 fill none stroke $INK stroke-width 2.4 line 10,10 13.8,13.8"

# Buttons of instrument, statistics and notes panels.
g TopRunm 20 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 10.5,14.5 $S line 3.5,5 8.5,5 line 3.5,8 8.5,8 line 3.5,11 7,11 fill $GREEN stroke none polygon 9,7 15,11 9,15"
g Middle 20 "$axes $curve fill none stroke $RED stroke-width 1.4 line 7.5,1.5 7.5,13 fill $RED stroke none polygon 5.5,1 9.5,1 7.5,3.5"
g POPUP 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 14.5,14.5 fill $BLUE stroke none rectangle 2,2 14,4.5 polygon 5,8 11,8 8,11.5"
g USE 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 2.5,2.5 13.5,13.5 fill none stroke $GREEN stroke-width 1.8 polyline 4.8,8 7.2,10.6 11.4,5.2"
g UNUSE 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 2.5,2.5 13.5,13.5"
g NOTES 20 "fill #fff3b0 stroke #9a6c10 stroke-width 0.8 polygon 2,2 14,2 14,10.5 10.5,14 2,14 fill #e8d27a polygon 10.5,14 10.5,10.5 14,10.5 $S stroke-width 1 line 4,5 12,5 line 4,7.5 12,7.5 line 4,10 9,10"
g log 16 "fill $PALE stroke $INK stroke-width 1 rectangle 3,1.5 13.5,14.5 $S stroke-width 1 line 5.5,4.5 11.5,4.5 line 5.5,7 11.5,7 line 5.5,9.5 11.5,9.5 line 5.5,12 9.5,12 fill $BLUE stroke none rectangle 1.5,3 3.5,13"
g OPEN_FILE 16 "$folder"
g WL 16 "fill #fff3b0 stroke $INK stroke-width 1 path 'M 5,10 C 2,7.5 3,2 8,2 C 13,2 14,7.5 11,10 Z' fill $INK stroke none rectangle 5.5,11 10.5,12.3 rectangle 6.3,13 9.7,14.3"
g AFSmall 16 "fill none stroke $INK stroke-width 1.2 polyline 2.2,5.5 2.2,2.2 5.5,2.2 polyline 10.5,2.2 13.8,2.2 13.8,5.5 polyline 13.8,10.5 13.8,13.8 10.5,13.8 polyline 5.5,13.8 2.2,13.8 2.2,10.5 fill $GREEN stroke none circle 8,8 8,5.5"

# The splash picture: a spectrum over a soft band.
g2 Splashg 384 240 "fill $PALE stroke none roundrectangle 0.3,0.3 25.3,15.7 0.5,0.5 fill none stroke $BLUE stroke-width 0.16 path 'M 1.20,15.30 L 5.42,15.19 C 7.00,15.07 7.53,13.01 8.58,12.90 C 9.64,13.01 9.64,14.96 11.22,15.03 C 13.85,14.96 14.38,13.93 15.44,13.93 C 16.49,13.93 16.49,15.07 18.07,15.12 C 20.18,15.07 20.71,14.50 21.24,14.50 C 21.76,14.50 22.29,15.19 24.40,15.30'"

# Buttons of the fast confocal imaging and FTIR panels.
g Trianglesm 16 "fill none stroke $BLUE stroke-width 1 rectangle 1.5,1.5 14.5,14.5 $tri_right"
g Circlesm 16 "fill none stroke $BLUE stroke-width 1 rectangle 1.5,1.5 14.5,14.5 fill $RED stroke none circle 8,8 8,3.5"
g RtdKTV 20 "fill $PALE stroke $INK stroke-width 1 rectangle 1.5,1.5 14.5,14.5 $S line 1.5,6 14.5,6 line 1.5,10.5 14.5,10.5 fill $GREEN stroke none polygon 7,5 14,9.5 7,14"
g AcqKTV 20 "fill $PALE stroke $INK stroke-width 1 rectangle 1.5,1.5 14.5,14.5 $S line 1.5,6 14.5,6 line 1.5,10.5 14.5,10.5 fill $RED stroke none circle 10.5,10.5 10.5,7"
g Setup 16 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,3.5 14.5,12.5 $SB stroke-width 1.4 line 4,8 12,8 fill $BLUE stroke none circle 6,8 6,6.3 circle 10.5,8 10.5,6.3"

# The multi-well plate panels: the status-row lights, the start button and
# the import of a plate configuration from a data item.
light() { g "$1" 14 "fill $2 stroke #34495e stroke-width 0.9 circle 8,8 8,2.5 fill #ffffff stroke none fill-opacity 0.55 circle 6.2,6 6.2,4.6"; }
light RedRound '#c0392b'
light GreenRound '#2e8b57'
light OrangeRound '#e67e22'
light CyanRound '#17a2b8'
g AcqMW 20 "fill $WHITE stroke $INK stroke-width 1 rectangle 1.5,1.5 11.5,11.5 fill $PALE stroke none circle 4,4 4,2.9 circle 7.5,4 7.5,2.9 circle 4,7.5 4,6.4 circle 7.5,7.5 7.5,6.4 fill $GREEN stroke none polygon 9,7.5 15,11.25 9,15"
g Import 16 "$sheet fill none stroke $BLUE stroke-width 1.5 polyline 14.5,8 7,8 polyline 9.5,5.5 7,8 9.5,10.5"

# The camera-area bar of the video treatment: focus tracking ("Wayline": two
# arrows closing on a focal line; green while tracking, amber at an end of
# the range, two blinking frames while moving) and the extended-focus scan
# ("Focura": a stack of focal planes; green check when done, four frames of
# the scanning plane).
way() { g "$1" 20 "fill none stroke $2 stroke-width 1.4 line 1.5,8 14.5,8 fill $3 stroke none polygon 8,6.5 4.5,1.5 11.5,1.5 polygon 8,9.5 4.5,14.5 11.5,14.5"; }
way wy "$INK" "$INK"
way wya "$GREEN" "$GREEN"
way wyo "$AMBER" "$RED"
way WY1 "$GREEN" "$GREEN"
way WY2 "$GREEN" "$PALE"
plane() { echo "fill $1 stroke $INK stroke-width 0.8 polygon 4,$2 15,$2 12,$(awk "BEGIN{print $2+3}") 1,$(awk "BEGIN{print $2+3}")"; }
stack() { echo "$(plane "${1:-$PALE}" 2) $(plane "${2:-$PALE}" 6.5) $(plane "${3:-$PALE}" 11)"; }
g fc 20 "$(stack)"
g fcd 20 "$(stack) fill none stroke $GREEN stroke-width 2 polyline 6,8.5 8.5,11.5 14,4"
g FC1 20 "$(stack $GREEN)"
g FC2 20 "$(stack "$PALE" $GREEN)"
g FC3 20 "$(stack "$PALE" "$PALE" $GREEN)"
g FC4 20 "$(stack "$PALE" $GREEN)"

# The 3-D view's mouse tools beside "3D" in the graph area's tool menu:
# flying (a paper plane), the red and the green cursor (a cross in the
# cursor's colour over a small cube) and placing light 1 or 2 (a lamp with
# its number of rays).
g FLIGHT 20 "fill $PALE stroke $INK stroke-width 1 polygon 1.5,8.5 14.5,2 9,14 7,9.5 fill none line 7,9.5 14.5,2"
cube="fill $PALE stroke $INK stroke-width 0.8 polygon 2,6 5,3 13,3 13,11 10,14 2,14 line 2,6 10,6 line 10,6 13,3 line 10,6 10,14"
g RED_CURSOR 20 "$cube fill none stroke $RED stroke-width 1.8 line 8,2 8,15 line 1,9 15,9"
g GREEN_CURSOR 20 "$cube fill none stroke $GREEN stroke-width 1.8 line 8,2 8,15 line 1,9 15,9"
bulb="fill $AMBER stroke #9a6c10 stroke-width 0.8 circle 8,7 8,3 fill $INK stroke none rectangle 6.5,10.5 9.5,13.5"
g LIGHT1 20 "$bulb fill none stroke $AMBER stroke-width 1.2 line 8,0.8 8,2.2"
g LIGHT2 20 "$bulb fill none stroke $AMBER stroke-width 1.2 line 2.5,2.5 3.6,3.6 line 13.5,2.5 12.4,3.6"

# The filter wheel component's small window icon: a wheel with six filters
# round its hub, one of them in the light path (blue).
wheel="fill $PALE stroke $INK stroke-width 1 circle 8,8 8,1.2 fill $INK stroke none circle 8,8 8,6.8"
g FilterWheel 16 "$wheel fill $BLUE stroke $INK stroke-width 0.6 circle 8,3.6 8,5.4 fill $WHITE circle 11.8,5.8 11.8,7.6 circle 11.8,10.2 11.8,12 circle 8,12.4 8,14.2 circle 4.2,10.2 4.2,12 circle 4.2,5.8 4.2,7.6"
