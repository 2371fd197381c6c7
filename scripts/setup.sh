#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the tool.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-serialbus-dev qt6-charts-dev libqt6opengl6-dev
    qt6-svg-dev libgl-dev
    qt6-translations-l10n fonts-noto-cjk
    socat xvfb xauth xdotool mbpoll
    dpkg-dev lintian desktop-file-utils appstream man-db
    clang-14 libclang-rt-14-dev
    libmosquitto-dev prometheus-cpp-dev mosquitto mosquitto-clients prometheus systemd curl openssl
    qt6-httpserver-dev qt6-websockets-dev libsystemd-dev chromium python3
    ser2net python3-pymodbus python3-serial-asyncio
    libsqlite3-dev libjs-chart.js faketime
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
