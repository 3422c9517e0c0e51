#!/usr/bin/env bash
# Installs the Debian packages kickmere needs to build, run and test.
# As root it installs what is missing; otherwise it prints the exact command.
set -eu
packages=(
  g++ cmake make pkg-config
  liballegro4-dev allegro4-doc libx11-dev
  libfltk1.3-dev
  libenet-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick x11-utils xclip openbox
  iproute2 procps psmisc
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "kickmere needs these Debian packages. Run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
