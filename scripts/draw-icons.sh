#!/usr/bin/env bash
# Draws Corvane's own icon set with ImageMagick into app/resources/images.
# The PNGs are committed; run this only to change them ("node-editor" as the
# argument redraws only the node editor's set).
set -euo pipefail
cd "$(dirname "$0")/../app/resources/images"

S=64         # drawing size; the files are scaled down to 32 × 32
F=Helvetica-Bold

# icon NAME [draw options...]: a transparent 64 × 64 canvas, drawn on, scaled.
icon() {
    local name=$1; shift
    convert -size ${S}x${S} xc:none -strokewidth 3 "$@" -resize 32x32 "PNG32:$name.png"
}

page='fill white stroke #5a6472 path "M 12,4 L 40,4 L 54,18 L 54,60 L 12,60 Z"'
fold='fill #dfe4ea stroke #5a6472 path "M 40,4 L 40,18 L 54,18"'
floppy='fill #3d6fb6 stroke #24446f roundrectangle 6,6 58,58 6,6'
floppyLabel='fill #f4f6fa stroke none rectangle 16,10 48,28'
floppyShutter='fill #c9d2de stroke none rectangle 18,40 46,58'
# A gear in the colour $2: eight teeth around a ring.
gear() {
    icon "$1" -fill "$2" -stroke none \
        -draw 'polygon 28,2 36,2 37,12 27,12' -draw 'polygon 28,62 36,62 37,52 27,52' \
        -draw 'polygon 2,28 2,36 12,37 12,27' -draw 'polygon 62,28 62,36 52,37 52,27' \
        -draw 'polygon 8,14 14,8 21,16 16,21' -draw 'polygon 56,50 50,56 43,48 48,43' \
        -draw 'polygon 50,8 56,14 48,21 43,16' -draw 'polygon 14,56 8,50 16,43 21,48' \
        -draw 'circle 32,32 32,10' -fill white -draw 'circle 32,32 32,22'
}

# "node-editor" draws only the node editor's pictures and icons.
if [[ ${1:-all} == all ]]; then
icon tb_fileNew -draw "$page" -draw "$fold" -fill '#3aa757' -stroke none -draw 'circle 46,48 46,38' \
    -stroke white -strokewidth 4 -draw 'line 46,42 46,54' -draw 'line 40,48 52,48'
icon tb_fileOpen -fill '#e9b949' -stroke '#a47a1d' -draw 'path "M 4,14 L 24,14 L 30,20 L 58,20 L 58,54 L 4,54 Z"' \
    -fill '#f6d27a' -draw 'path "M 4,54 L 14,30 L 62,30 L 58,54 Z"'
icon tb_fileSave -draw "$floppy" -draw "$floppyLabel" -draw "$floppyShutter"
icon tb_fileSaveAs -draw "$floppy" -draw "$floppyLabel" -draw "$floppyShutter" \
    -fill '#e9b949' -stroke '#7a5a12' -strokewidth 2 -draw 'path "M 34,62 L 36,52 L 58,30 L 64,36 L 42,58 Z"'
gear tb_settings '#5a6472'
gear tb_settings2 '#2f8f5b'
icon tb_statistics -stroke none -fill '#3d6fb6' -draw 'rectangle 8,34 20,58' -fill '#3aa757' -draw 'rectangle 26,18 38,58' \
    -fill '#e08a2c' -draw 'rectangle 44,8 56,58' -stroke '#5a6472' -draw 'line 4,60 60,60'
icon tb_controlStart -fill '#2e9e4f' -stroke '#1d6b34' -draw 'path "M 14,8 L 56,32 L 14,56 Z"'
icon tb_controlPause -fill '#e08a2c' -stroke '#9a5a14' -draw 'roundrectangle 12,8 26,56 3,3' -draw 'roundrectangle 38,8 52,56 3,3'
icon tb_controlStop -fill '#d64541' -stroke '#8e2623' -draw 'roundrectangle 10,10 54,54 5,5'
icon tb_dbEditor -fill '#6c8ebf' -stroke '#2f4f7f' -draw 'rectangle 10,14 54,52' -draw 'ellipse 32,52 22,8 0,180' \
    -fill '#9db7dc' -draw 'ellipse 32,14 22,8 0,360' -fill none -draw 'ellipse 32,27 22,8 0,180' -draw 'ellipse 32,40 22,8 0,180'
icon tb_programEditor -draw "$page" -draw "$fold" -fill '#3d6fb6' -stroke none -font $F -pointsize 26 \
    -draw 'text 17,48 "{ }"'
icon tb_panelEditor -fill '#eef1f5' -stroke '#5a6472' -draw 'roundrectangle 4,8 60,56 5,5' \
    -fill '#3d6fb6' -stroke none -draw 'circle 20,26 20,18' -fill '#e08a2c' -draw 'circle 44,26 44,18' \
    -stroke '#5a6472' -strokewidth 4 -draw 'line 12,46 52,46' -fill '#3aa757' -stroke none -draw 'rectangle 30,40 38,52'
icon english -fill '#27427a' -stroke none -draw 'roundrectangle 2,10 62,54 4,4' -fill white -font $F -pointsize 28 \
    -draw 'text 11,43 "EN"'
icon china -fill '#d22b2b' -stroke none -draw 'roundrectangle 2,10 62,54 4,4' -fill '#ffd83b' \
    -draw 'polygon 18,16 21,25 30,25 23,30 26,39 18,33 10,39 13,30 6,25 15,25'
icon tb_about -fill '#3d6fb6' -stroke '#24446f' -draw 'circle 32,32 32,4' -fill white -stroke none \
    -draw 'circle 32,17 32,12' -draw 'roundrectangle 27,26 37,52 3,3'
for n in 1 2; do
    icon tb_diagLamp-$n -fill '#f2c53d' -stroke '#9a7a12' -draw 'circle 32,28 32,6' -fill '#8a8f98' -stroke '#5a6472' \
        -draw 'rectangle 22,48 42,60' -fill '#3a3f47' -stroke none -font $F -pointsize 30 -draw "text 23,40 '$n'"
done
icon tb_decimalMode -fill '#eef1f5' -stroke '#5a6472' -draw 'roundrectangle 2,10 62,54 5,5' -stroke none \
    -fill '#3d6fb6' -font $F -pointsize 26 -draw 'text 7,42 "0x"' -fill '#e08a2c' -draw 'text 35,42 "9"'
icon tb_msgSender -fill '#f4f6fa' -stroke '#5a6472' -draw 'rectangle 4,14 50,50' -fill none -draw 'path "M 4,14 L 27,34 L 50,14"' \
    -fill '#2e9e4f' -stroke '#1d6b34' -strokewidth 2 -draw 'path "M 38,36 L 50,36 L 50,28 L 62,42 L 50,56 L 50,48 L 38,48 Z"'
icon tb_connect -stroke '#1d6b34' -fill '#2e9e4f' -draw 'roundrectangle 6,22 28,42 4,4' -draw 'roundrectangle 36,22 58,42 4,4' \
    -strokewidth 5 -draw 'line 28,32 36,32' -draw 'line 0,32 6,32' -draw 'line 58,32 64,32'
icon tb_disconnect -stroke '#8e2623' -fill '#d64541' -draw 'roundrectangle 2,22 22,42 4,4' -draw 'roundrectangle 42,22 62,42 4,4' \
    -strokewidth 4 -draw 'line 27,22 37,42'
icon tb_upgrade -fill '#5a6472' -stroke '#3a3f47' -draw 'rectangle 12,36 52,58' -fill '#2e9e4f' -stroke '#1d6b34' \
    -draw 'path "M 32,4 L 52,26 L 40,26 L 40,44 L 24,44 L 24,26 L 12,26 Z"'
icon tb_reset -fill none -stroke '#d64541' -strokewidth 8 -draw 'arc 10,10 54,54 -60,230' -fill '#d64541' -stroke none \
    -draw 'polygon 40,2 58,16 38,26'
icon remote -fill '#6c8ebf' -stroke '#2f4f7f' -draw 'circle 32,32 32,4' -fill none -draw 'ellipse 32,32 12,28 0,360' \
    -draw 'line 4,32 60,32' -draw 'line 8,18 56,18' -draw 'line 8,46 56,46'
icon tb_preferences -fill '#3a3f47' -stroke '#1d2127' -draw 'roundrectangle 4,8 60,46 4,4' -fill '#7fb6e8' -stroke none \
    -draw 'rectangle 9,13 55,41' -fill '#5a6472' -draw 'rectangle 26,46 38,54' -draw 'rectangle 16,54 48,58'
icon tb_logConverter -draw "$page" -draw "$fold" -stroke '#8a8f98' -draw 'line 18,22 34,22' -draw 'line 18,30 40,30' \
    -fill '#2e9e4f' -stroke '#1d6b34' -strokewidth 2 -draw 'path "M 26,44 L 44,44 L 44,36 L 60,50 L 44,62 L 44,54 L 26,54 Z"'
icon logviewer -draw "$page" -draw "$fold" -stroke '#8a8f98' -draw 'line 18,22 40,22' -draw 'line 18,30 40,30' \
    -draw 'line 18,38 30,38' -fill 'rgba(255,255,255,0.6)' -stroke '#3d6fb6' -strokewidth 5 -draw 'circle 40,44 40,34' \
    -strokewidth 7 -draw 'line 47,51 58,62'
icon doip -stroke '#5a6472' -strokewidth 4 -draw 'line 32,14 12,50' -draw 'line 32,14 52,50' -draw 'line 12,50 52,50' \
    -fill '#3d6fb6' -stroke '#24446f' -strokewidth 2 -draw 'circle 32,14 32,6' -draw 'circle 12,50 12,42' -draw 'circle 52,50 52,42'
icon diagnostics -fill '#f4f6fa' -stroke '#5a6472' -draw 'roundrectangle 4,8 60,56 5,5' -fill none -stroke '#d64541' -strokewidth 4 \
    -draw 'polyline 8,34 20,34 26,18 34,48 40,28 44,34 56,34'
icon tb_traceWindow -fill '#f4f6fa' -stroke '#5a6472' -draw 'rectangle 4,6 60,58' -fill '#3d6fb6' -stroke none \
    -draw 'rectangle 4,6 60,16' -stroke '#8a8f98' -draw 'line 10,26 54,26' -draw 'line 10,36 54,36' -draw 'line 10,46 54,46'
icon tb_dataWindow -fill '#f4f6fa' -stroke '#5a6472' -draw 'rectangle 4,6 60,58' -draw 'line 4,22 60,22' \
    -draw 'line 4,40 60,40' -draw 'line 24,6 24,58' -fill '#3aa757' -stroke none -draw 'rectangle 6,8 22,20'
icon tb_graphicWindow -fill '#f4f6fa' -stroke '#5a6472' -draw 'rectangle 4,6 60,58' -fill none -stroke '#e08a2c' \
    -draw 'polyline 8,48 20,30 32,40 44,16 56,26'

# The device lamp of a channel's root box: 16 × 16.
convert -size 64x64 xc:none -fill '#9aa0a8' -stroke '#5a6472' -strokewidth 4 -draw 'circle 32,32 32,6' \
    -fill '#c6cbd2' -stroke none -draw 'circle 26,26 26,18' -resize 16x16 PNG32:light_off.png
convert -size 64x64 xc:none -fill '#2fc35a' -stroke '#1d6b34' -strokewidth 4 -draw 'circle 32,32 32,6' \
    -fill '#a8f0bd' -stroke none -draw 'circle 26,26 26,18' -resize 16x16 PNG32:light_on.png

# The database object pickers' tree: network and node, 16 × 16 (messages and
# signals wear the trace's row icons).
treeIcon() {
    local name=$1; shift
    convert -size 64x64 xc:none -strokewidth 5 "$@" -resize 16x16 "PNG32:$name.png"
}
treeIcon ic_network -stroke '#24446f' -draw 'line 4,20 60,20' -draw 'line 14,20 14,44' -draw 'line 32,20 32,44' \
    -draw 'line 50,20 50,44' -fill '#3d6fb6' -strokewidth 3 -draw 'rectangle 6,42 22,58' -draw 'rectangle 24,42 40,58' \
    -draw 'rectangle 42,42 58,58'
treeIcon ic_node -fill '#2e9e4f' -stroke '#1d6b34' -draw 'roundrectangle 12,12 52,52 6,6' -strokewidth 4 \
    -draw 'line 22,2 22,12' -draw 'line 42,2 42,12' -draw 'line 22,52 22,62' -draw 'line 42,52 42,62'

# The row icons of the trace window: 16 × 16, in views/images (a subshell, so
# the node editor's set below is drawn here again).
(
cd ../../../views/images
row() {
    local name=$1; shift
    convert -size 64x64 xc:none -strokewidth 4 "$@" -resize 16x16 "PNG32:$name.png"
}
# A frame: a blue envelope of bytes.
row ic_message -fill '#dce8f7' -stroke '#3d6fb6' -draw 'roundrectangle 4,12 60,52 6,6' \
    -fill '#3d6fb6' -stroke none -draw 'rectangle 12,22 22,42' -draw 'rectangle 27,22 37,42' -draw 'rectangle 42,22 52,42'
# A frame sent by several nodes: two envelopes, one behind the other.
row ic_messageMultiTxNodes -fill '#eaf3e4' -stroke '#2e9e4f' -draw 'roundrectangle 14,4 62,40 6,6' \
    -fill '#dce8f7' -stroke '#3d6fb6' -draw 'roundrectangle 2,22 50,60 6,6' \
    -fill '#3d6fb6' -stroke none -draw 'rectangle 10,32 18,50' -draw 'rectangle 22,32 30,50' -draw 'rectangle 34,32 42,50'
# An error frame: red, with an exclamation mark.
row ic_messageError -fill '#d64541' -stroke '#8e2623' -draw 'roundrectangle 4,8 60,56 6,6' \
    -fill white -stroke none -draw 'roundrectangle 28,14 36,38 3,3' -draw 'circle 32,47 32,42'
# A decoded signal: a wave on a light ground.
row ic_signal -fill '#fdf3e1' -stroke '#e08a2c' -strokewidth 3 -draw 'roundrectangle 4,8 60,56 6,6' \
    -fill none -stroke '#9a5a14' -strokewidth 6 -draw 'polyline 10,40 20,40 20,22 34,22 34,44 46,44 46,26 54,26'
)

fi

# The node editor's frame pictures, 95 × 105 like the frames: the root item
# in gold, items of one node in steel blue, an item of several nodes with
# stacked cards. The labels are drawn over the upper half, the buttons over
# the lower band, so the middle stays calm.
frame_picture() {
    local name=$1 top=$2 bottom=$3 edge=$4; shift 4
    convert -size 95x105 "gradient:$top-$bottom" -fill none -stroke "$edge" -strokewidth 2 \
        -draw 'roundrectangle 1,1 93,103 6,6' -fill 'rgba(255,255,255,0.55)' -stroke none \
        -draw 'roundrectangle 5,7 89,48 4,4' "$@" -quality 92 "$name.jpg"
}
frame_picture gold '#fff3c4' '#e0b54a' '#9a7a12'
frame_picture frame '#eef4fb' '#a9c3e3' '#3d6fb6'
frame_picture multi '#eef4fb' '#a9c3e3' '#3d6fb6' -fill '#d4e1f2' -stroke '#3d6fb6' -strokewidth 1 \
    -draw 'roundrectangle 30,52 64,72 3,3' -draw 'roundrectangle 34,56 68,76 3,3'

# Logging button of the root and real frames: start (a record dot on a page)
# and stop (a square on the page).
icon ic_logstart -draw "$page" -draw "$fold" -fill '#d64541' -stroke '#8e2623' -draw 'circle 32,40 32,28'
icon ic_logstop -draw "$page" -draw "$fold" -fill '#3a3f47' -stroke '#1d2127' -draw 'rectangle 22,30 42,50'
gear tb_configure '#3d6fb6'
# A node of the bus: a box on a short stem.
icon node -stroke '#5a6472' -strokewidth 4 -draw 'line 32,40 32,60' -fill '#3d6fb6' -stroke '#24446f' \
    -strokewidth 3 -draw 'roundrectangle 10,6 54,40 5,5'
# Entries of the node editor's menu: a letter on a coloured tile.
letter() {
    icon "$1" -fill "$2" -stroke none -draw 'roundrectangle 4,4 60,60 8,8' -fill white -font DejaVu-Sans-Bold \
        -pointsize 44 -gravity center -draw "text 0,2 '$1'"
}
letter N '#3d6fb6'
letter I '#2e9e4f'
letter R '#e08a2c'
letter D '#7a4fb6'

# The simulated items' frames. The node frames' tool buttons are Windows
# icon files: a pen (edit), a gear wheel with a play mark (compile) and a
# small panel of controls.
ico() {
    local name=$1; shift
    convert -size ${S}x${S} xc:none -strokewidth 3 "$@" -resize 32x32 "ICO:$name.ico"
}
ico pen -fill '#e9b949' -stroke '#7a5a12' -draw 'path "M 10,54 L 14,40 L 44,10 L 54,20 L 24,50 Z"' \
    -fill '#3a3f47' -stroke none -draw 'polygon 10,54 14,44 20,50'
ico compile -fill '#3d6fb6' -stroke '#24446f' -draw 'roundrectangle 4,8 60,56 6,6' \
    -fill white -stroke none -draw 'polygon 24,18 46,32 24,46'
ico panel -fill '#eef1f5' -stroke '#5a6472' -draw 'roundrectangle 4,8 60,56 5,5' \
    -fill '#3aa757' -stroke none -draw 'rectangle 12,18 24,30' -fill '#e08a2c' -draw 'circle 44,24 44,18' \
    -stroke '#5a6472' -strokewidth 4 -draw 'line 12,44 52,44'
icon tb_compile -fill '#3d6fb6' -stroke '#24446f' -draw 'roundrectangle 4,8 60,56 6,6' \
    -fill white -stroke none -draw 'polygon 24,18 46,32 24,46'
# A disabled node: the frame picture in grey with a bar across.
convert -size 95x105 'gradient:#f2f2f2-#b5b5b5' -fill none -stroke '#7a7a7a' -strokewidth 2 \
    -draw 'roundrectangle 1,1 93,103 6,6' -fill 'rgba(255,255,255,0.45)' -stroke none \
    -draw 'roundrectangle 5,7 89,48 4,4' -stroke '#9a9a9a' -strokewidth 4 -draw 'line 20,88 75,60' \
    "PNG32:bg_deactive.png"
# Replay buttons: play, pause and stop on a round plate.
plate='fill #eef1f5 stroke #5a6472 circle 32,32 32,4'
icon ic_replayStart -draw "$plate" -fill '#2e9e4f' -stroke none -draw 'polygon 24,16 48,32 24,48'
icon ic_replayPause -draw "$plate" -fill '#e08a2c' -stroke none -draw 'rectangle 20,18 28,46' -draw 'rectangle 36,18 44,46'
icon ic_replayStop -draw "$plate" -fill '#d64541' -stroke none -draw 'rectangle 20,20 44,44'
