#!/usr/bin/env bash
# ctest seconds: 2
# cmake --install puts the program, the lobby launcher, the directory, the data file where the
# program looks for it (its own setting) and the desktop entry under the
# prefix's usual folders.
. "$(dirname "$0")/lib.sh"
root="$WORK/root"
DESTDIR="$root" cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install failed"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
datadir=$(sed -n "s/^CMAKE_INSTALL_DATADIR:PATH=//p" "$BUILD/CMakeCache.txt")
# GNUInstallDirs leaves DATADIR empty in the cache when it is DATAROOTDIR.
[ -n "$datadir" ] || datadir=$(sed -n "s/^CMAKE_INSTALL_DATAROOTDIR:PATH=//p" "$BUILD/CMakeCache.txt")
bindir=$(sed -n 's/^CMAKE_INSTALL_BINDIR:PATH=//p' "$BUILD/CMakeCache.txt")
for f in "$bindir/kickmere" "$bindir/kickmere-lobby" "$bindir/kickmere-directory"; do
    [ -x "$root$prefix/$f" ] || fail "$f not installed"
done
gamedata=$(sed -n 's/^KICKMERE_DATADIR:STRING=//p' "$BUILD/CMakeCache.txt")
cmp "$BUILD/kickmere.dat" "$root$prefix/$gamedata/kickmere.dat" || fail "data file not installed"
appid=$(sed -n 's/^KICKMERE_APP_ID:STRING=//p' "$BUILD/CMakeCache.txt")
desktop="$root$prefix/$datadir/applications/$appid.desktop"
[ -f "$desktop" ] || fail "desktop entry not installed"
grep -q '^Categories=.*Game;' "$desktop" || fail "desktop entry is not in the Game category"
grep -q '^Exec=kickmere$' "$desktop" || fail "desktop entry does not start kickmere"
# The desktop groups the match window (class "kickmere") with the entry, and
# shows the entry's icon, from the icon theme's folders.
grep -q '^StartupWMClass=kickmere$' "$desktop" || fail "desktop entry names no window class"
grep -q '^Icon=kickmere$' "$desktop" || fail "desktop entry has no icon"
for size in 16 32 48 64 128 256; do
    icon="$root$prefix/$datadir/icons/hicolor/${size}x${size}/apps/kickmere.png"
    [ "$(identify -format '%w %h %m' "$icon" 2>/dev/null)" = "$size $size PNG" ] || fail "no ${size}x${size} icon at $icon"
done
# The program looks for its data file in that same folder.
strings "$root$prefix/$bindir/kickmere" | grep -qx "$prefix/$gamedata/kickmere.dat" ||
    fail "the program does not look in $prefix/$gamedata"

# Installed under another prefix and started from an empty folder, the game
# still finds its data file beside its program, and writes its trace here.
other="$WORK/elsewhere"
cmake --install "$BUILD" --prefix "$other" >"$WORK/install2.log" 2>&1 || { cat "$WORK/install2.log"; fail "install failed"; }
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 41) % 20000))}
play_installed "$other/$bindir/kickmere-lobby" prefix
echo "launcher_install: ok"
