#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run and test.
# Idempotent and quiet: it does nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
    libqcustomplot-dev libkf5itemmodels-dev
    srecord python3-intelhex libbenchmark-dev python3-canmatrix python3-crcmod
    zlib1g-dev python3-can tshark python3-scapy iproute2
    xvfb xauth fonts-wqy-microhei
)
if [[ "${CORVANE_WITH_FUZZ:-0}" == 1 ]]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
