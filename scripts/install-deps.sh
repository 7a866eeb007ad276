#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run and test.
# Idempotent and quiet: it does nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
    libqcustomplot-dev libkf5itemmodels-dev
    srecord python3-intelhex libbenchmark-dev python3-canmatrix python3-crcmod
    zlib1g-dev libdeflate-dev python3-can tshark python3-scapy iproute2
    xvfb xauth fonts-wqy-microhei locales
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
if [[ ${#missing[@]} -gt 0 ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests read and write files under languages with a decimal comma (and
# Japanese as a control); a test whose locale is missing skips.
locales=(de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 ja_JP.UTF-8)
available=$(locale -a 2>/dev/null || true)
missingLocales=()
for name in "${locales[@]}"; do
    # locale -a names them with "utf8": de_DE.utf8.
    if ! grep -qx "${name%%.*}.utf8" <<<"$available"; then
        missingLocales+=("$name")
    fi
done
[[ ${#missingLocales[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
    echo "Missing locales: ${missingLocales[*]} (run as root to generate them; the tests that need them skip)" >&2
    exit 0
fi
# Listed in /etc/locale.gen, so that locale-gen, which the locales package
# runs again on its upgrades, keeps them.
for name in "${missingLocales[@]}"; do
    line="$name UTF-8"
    if grep -qx "# *$line" /etc/locale.gen 2>/dev/null; then
        sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    elif ! grep -qx "$line" /etc/locale.gen 2>/dev/null; then
        echo "$line" >>/etc/locale.gen
    fi
done
locale-gen --keep-existing >/dev/null
