#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: it asks apt only
# for what is missing, and runs `apt-get update` at most once per call.
set -euo pipefail

PACKAGES=(
  # toolchain and test framework
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  # libFuzzer
  clang libclang-rt-14-dev
  # the layout check (tools/format_check.sh)
  clang-format-14
  # the mutation sampler (tools/mutation_sample.py) and its test
  python3 git
  # window, graphics and input (platform/framework, platform/gfx, platform/input)
  libsdl2-dev libsdl2-image-dev libpng-dev
  # sound: SDL's audio device with our own mixer, Ogg Vorbis waves (platform/audio)
  libvorbis-dev
  # HTTP client and the TLS of the fake remote server (platform/net/http, tools/fake_remote)
  libcurl4-openssl-dev libssl-dev openssl
  # the web API's XML documents (netclient); Base64 in platform/crypto rests on libssl-dev's libcrypto
  libpugixml-dev
  # placeholder resource generator: glyph rasteriser, Latin and Japanese fonts
  libsdl2-ttf-dev fonts-dejavu-core fonts-ipafont-gothic
  # the service's network upkeep tests: namespaces and links, a DHCP server, the DHCP
  # client the service runs as its renew command
  iproute2 dnsmasq-base isc-dhcp-client
  # a line to the demo's board simulator, driving the cabinet by hand (README)
  socat
  # the renderer comparison's reference: SDL's opengl renderer on Mesa's CPU rasteriser
  # through EGL, with no display
  libegl-mesa0 libgl1-mesa-dri
  # a display whose OpenGL is that CPU rasteriser, for the test of the game's window on it
  xvfb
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
