#!/usr/bin/env bash
# ctest cores: 4 (the package is built with four jobs)
# ctest seconds: 30
# The Debian package, built as `make package` builds it, passes lintian
# without errors, installs into a scratch root with dpkg, starts there from
# another folder and finds its data, and uninstalls leaving nothing behind.
# Root only (dpkg --root), otherwise skipped.
. "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root for dpkg --root"
    exit 0
fi
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh installs it)"
bash "$SRC/tools/package.sh" "$WORK/build" 4 >"$WORK/package.log" 2>&1 || { cat "$WORK/package.log"; fail "the package was not built or lintian found errors"; }
package=$(tail -n 1 "$WORK/package.log")
[ -f "$package" ] || fail "no package: $(cat "$WORK/package.log")"
grep -q '^E: ' "$WORK/package.log" && fail "lintian errors: $(grep '^E: ' "$WORK/package.log")"
[ "$(dpkg-deb -f "$package" Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")" ] ||
    fail "the package's version is not the project's"

root="$WORK/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The libraries it depends on are this machine's, not the scratch root's.
dpkg --root="$root" --force-depends -i "$package" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "dpkg could not install the package"; }
for f in usr/games/kickmere usr/games/kickmere-lobby usr/games/kickmere-directory usr/share/games/kickmere/kickmere.dat \
         usr/share/doc/kickmere/copyright usr/share/man/man6/kickmere.6.gz usr/share/man/man6/kickmere-lobby.6.gz \
         usr/share/man/man6/kickmere-directory.6.gz \
         usr/share/icons/hicolor/scalable/apps/kickmere.svg; do
    [ -e "$root/$f" ] || fail "$f not installed"
done
cmp -s "$root/usr/share/doc/kickmere/copyright" "$SRC/LICENSE" || fail "the copyright file is not the licence"

# Started from an empty folder, the installed game finds its data file in the
# package's data folder, and writes its trace to the folder it was started in.
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 53) % 20000))}
play_installed "$root/usr/games/kickmere-lobby" package

dpkg --root="$root" --purge kickmere >"$WORK/remove.log" 2>&1 || { cat "$WORK/remove.log"; fail "dpkg could not remove the package"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var -not -path ./var/lib)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package_install: ok"
