#!/usr/bin/env bash
# Makes a firmware file (.phex) from an image: a raw binary, Intel HEX or
# S-record file, converted with srec_cat. Line 1 is the MD5 digest of the
# image bytes, lines 2-4 the build time, version and product, then the image
# as hex data lines of --line-bytes bytes each (one upgrade data command each).
#
#   scripts/make-phex.sh IMAGE OUT.phex --product TALMOR --version V1.2.3 \
#       [--format binary|intel|srec] [--build-time TEXT] [--line-bytes N]
set -euo pipefail

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

[[ $# -ge 2 ]] || usage
image=$1 out=$2; shift 2
product='' version='' format='' build_time='' line_bytes=128
while [[ $# -gt 0 ]]; do
    case $1 in
        --product) product=$2; shift 2 ;;
        --version) version=$2; shift 2 ;;
        --format) format=$2; shift 2 ;;
        --build-time) build_time=$2; shift 2 ;;
        --line-bytes) line_bytes=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ -n $product && -n $version ]] || usage
[[ $line_bytes =~ ^[0-9]+$ && $line_bytes -ge 1 && $line_bytes -le 4096 ]] \
    || { echo "make-phex: --line-bytes must be 1-4096" >&2; exit 2; }
[[ -f $image ]] || { echo "make-phex: no file $image" >&2; exit 1; }
command -v srec_cat >/dev/null || { echo "make-phex: srec_cat is missing (apt install srecord)" >&2; exit 1; }

if [[ -z $format ]]; then
    case ${image,,} in
        *.hex|*.ihex|*.ihx) format=intel ;;
        *.srec|*.s19|*.s28|*.s37|*.mot) format=srec ;;
        *) format=binary ;;
    esac
fi
case $format in
    binary) fmt=-binary ;;
    intel) fmt=-Intel ;;
    srec) fmt=-Motorola ;;
    *) echo "make-phex: unknown format $format" >&2; exit 2 ;;
esac
[[ -n $build_time ]] || build_time=$(date -u '+%Y-%m-%d %H:%M:%S')

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Addressed images start at their lowest address; gaps are filled with 0xFF,
# as erased flash reads.
if [[ $format == binary ]]; then
    srec_cat "$image" -binary -o "$tmp/image.bin" -binary
else
    srec_cat '(' "$image" $fmt -fill 0xFF -over "$image" $fmt ')' \
        -offset - -minimum-address "$image" $fmt -o "$tmp/image.bin" -binary
fi

{
    md5sum < "$tmp/image.bin" | cut -d' ' -f1
    printf 'Data: %s\n' "$build_time"
    printf 'Version: %s\n' "$version"
    printf 'Product: %s\n' "$product"
    xxd -p -c "$line_bytes" "$tmp/image.bin"
} > "$out"
