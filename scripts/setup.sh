#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: it asks apt only
# for what is missing, and runs `apt-get update` at most once per call.
set -euo pipefail

PACKAGES=(
  # toolchain and test framework
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  # libFuzzer
  clang libclang-rt-14-dev
  # graphics, sound and input (platform/gfx, platform/audio, platform/input, platform/framework)
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev
  libvorbis-dev
  # HTTP client, XML, MD5/Base64 and TLS for the fake remote server
  libcurl4-openssl-dev libpugixml-dev libssl-dev openssl
  # fonts for the placeholder resource generator
  fonts-dejavu-core
  libsdl2-ttf-dev fonts-ipafont-gothic  # glyph rasteriser and Japanese glyphs for the placeholder fonts
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
