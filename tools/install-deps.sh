#!/usr/bin/env bash
# Installs the Debian packages kickmere needs for one kind of build:
#   tools/install-deps.sh game      the game alone (make run, a packager's build)
#   tools/install-deps.sh package   the game and the tools that build and check its package
#   tools/install-deps.sh [all]     everything make test needs: the above, tests, fuzzers, benchmarks
# As root it installs what is missing; otherwise it prints the exact command.
# A package that this Debian release does not have is skipped, and said so,
# unless the game itself needs it.
set -eu
kind=${1:-all}
# What the game itself needs to build and run.
game=(
  g++ cmake make pkg-config zlib1g-dev
  liballegro4-dev libx11-dev
  libfltk1.3-dev
  libenet-dev
)
# What the tests, the fuzzers and the benchmarks need besides.
tests=(
  allegro4-doc librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick x11-utils xclip openbox
  iproute2 nftables procps psmisc
)
# What building and checking the Debian package needs.
packaging=(
  dpkg-dev file lintian appstream desktop-file-utils man-db groff-base bsdextrautils
)
case "$kind" in
  game) packages=("${game[@]}") ;;
  package) packages=("${game[@]}" "${packaging[@]}") ;;
  all) packages=("${game[@]}" "${tests[@]}" "${packaging[@]}") ;;
  *) echo "usage: tools/install-deps.sh [game|package|all]" >&2; exit 64 ;;
esac
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
is_game_package() {
  local g
  for g in "${game[@]}"; do [ "$g" = "$1" ] && return 0; done
  return 1
}
available() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}
# Drops the packages this release does not offer from missing, saying which.
# Only after apt-get update (as root) is a game package that apt does not
# know surely missing from the release; otherwise apt-get is left to say so.
drop_unavailable() {
  local p kept=() skipped=()
  for p in "${missing[@]}"; do
    if available "$p"; then kept+=("$p")
    elif ! is_game_package "$p"; then skipped+=("$p")
    elif [ "$1" = updated ]; then echo "kickmere needs $p, which this Debian release does not offer" >&2; exit 1
    else kept+=("$p")
    fi
  done
  [ ${#skipped[@]} -eq 0 ] || echo "Skipped, not offered by this Debian release: ${skipped[*]}" >&2
  missing=(${kept[@]+"${kept[@]}"})
}
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  drop_unavailable updated
  [ ${#missing[@]} -eq 0 ] && exit 0
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  drop_unavailable as-listed
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "kickmere needs these Debian packages. Run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
