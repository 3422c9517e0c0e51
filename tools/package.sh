#!/usr/bin/env bash
# Builds the Debian package as a distribution's build would: the game alone
# (no test tools), Debian's hardening flags, the programs in /usr/games and
# the data in /usr/share/games/kickmere; then lintian checks it.
#   tools/package.sh [BUILD-FOLDER [JOBS]]
# The last line printed names the package file.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-package}
jobs=${2:-$(nproc)}
# Every hardening Debian offers, as a package built with debhelper would ask.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
export CFLAGS="$(flags CFLAGS) $(flags CPPFLAGS)"
export CXXFLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)"
export LDFLAGS="$(flags LDFLAGS)"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None -DKICKMERE_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games \
      -DKICKMERE_DATADIR=share/games/kickmere >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/kickmere_*.deb
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
package=$(ls "$build"/kickmere_*.deb)
# Errors fail the package; the warnings that stay are listed in README.
if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$package"
else
    echo "lintian is not installed: the package was not checked" >&2
fi
echo "$package"
