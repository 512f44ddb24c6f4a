#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Safe to run
# again: it installs only what is missing. Needs root, or sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake g++ pkg-config ccache
  libsdl1.2-dev libsdl1.2-compat zlib1g-dev libstb-dev
  libgtest-dev libbenchmark-dev libpixman-1-dev libopenmpt-dev libxmp-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-apps x11-utils
  fonts-dejavu-core
  ffmpeg
  man-db desktop-file-utils appstream lintian dpkg-dev file tmux
  pulseaudio pulseaudio-utils libpulse-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=(apt-get -o DPkg::Lock::Timeout=900 -o APT::Sandbox::User=root)
echo "Installing: ${missing[*]}"
$SUDO "${APT[@]}" update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
