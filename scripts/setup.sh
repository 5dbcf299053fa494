#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, testing and running krel.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  zlib1g-dev libminizip-dev libdeflate-dev uuid-dev
  qt6-base-dev qt6-multimedia-dev libgl-dev
  fonts-wqy-microhei fonts-arphic-ukai
  xvfb xauth x11-utils x11-apps xdotool openbox
  python3 microsocks tinyproxy dante-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
