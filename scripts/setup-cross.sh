#!/usr/bin/env bash
# Installs what a cross build for ARCH (arm64 or armhf) needs beside the native one:
# Debian's cross compiler, qemu-user-static to run the result, and the libraries of
# ARCH from Debian's multiarch archive. Quiet and quick when everything is there.
#   scripts/setup-cross.sh ARCH
# prometheus-cpp-dev of another architecture cannot be installed beside the native one
# (it takes the civetweb server, which is not multiarch), so its files are unpacked into
# build-cross-ARCH/sysroot instead and the native build keeps its own; the libraries its
# CMake files ask for are multiarch and installed as usual.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: scripts/setup-cross.sh arm64|armhf}
case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) echo "setup-cross: no cross build for $arch (arm64 or armhf)" >&2; exit 2 ;;
esac
scripts/setup.sh

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
packages=(g++-"$triplet" qemu-user-static)
for p in qt6-base-dev qt6-serialport-dev qt6-serialbus-dev qt6-charts-dev qt6-svg-dev \
    libqt6opengl6-dev libgl-dev qt6-httpserver-dev qt6-websockets-dev libmosquitto-dev \
    libsystemd-dev libsqlite3-dev libprometheus-cpp-core1.0 libprometheus-cpp-pull1.0 \
    libprometheus-cpp-push1.0 libcivetweb-dev zlib1g-dev libcurl4-openssl-dev; do
    packages+=("$p:$arch")
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

sysroot=build-cross-$arch/sysroot
version=$(dpkg-query -W -f='${Version}' "libprometheus-cpp-core1.0:$arch")
stamp=$sysroot/.prometheus-cpp-dev_$version
if [ ! -e "$stamp" ]; then
    rm -rf "$sysroot"
    mkdir -p "$sysroot/debs"
    # The headers, the CMake files and the libraries they name, from the same version.
    # apt fetches as root where _apt may not write; the folder is for this run only.
    chmod 777 "$sysroot/debs"
    (cd "$sysroot/debs" && apt-get download -qq "prometheus-cpp-dev:$arch=$version" \
        "libprometheus-cpp-core1.0:$arch=$version" "libprometheus-cpp-pull1.0:$arch=$version" \
        "libprometheus-cpp-push1.0:$arch=$version")
    for deb in "$sysroot"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    rm -rf "$sysroot/debs"
    touch "$stamp"
fi
