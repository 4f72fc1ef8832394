#!/usr/bin/env bash
# Installs everything the build and the tests need from Debian 12 packages.
# Idempotent: packages already present are left alone.
#   scripts/install-deps.sh          build and run dependencies
#   scripts/install-deps.sh --test   also the reference programs that tests compare against
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  zlib1g-dev libminizip-dev libdxflib-dev libdmtx-dev libqrcodegen-dev
  libnng-dev libcurl4-openssl-dev libssl-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpolyclipping-dev libboost-dev
  libfontconfig-dev libfreetype-dev fonts-liberation fonts-dejavu-core
  libespeak-ng-dev libudev-dev hershey-fonts-data
  libcups2-dev
  libxml2-dev
  python3
)
test_packages=( gerbv libpng-dev locales-all linuxcnc-uspace poppler-utils qpdf zbar-tools dmtx-utils ncompress libarchive-tools zip unzip zxing-cpp-tools python3-pil python3-openpyxl python3-fonttools fontconfig cups-daemon cups-filters cups-client ghostscript imagemagick x11-utils xdotool nng-utils protobuf-compiler socat xclip xvfb xauth inotify-tools libxml2-utils curl jq tcl python3-pefile nlohmann-json3-dev )

if [ "${1:-}" = "--test" ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
