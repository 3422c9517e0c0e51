#!/usr/bin/env bash
# cmake --install puts the program, the lobby launcher, the data file where the
# program looks for it and the desktop entry under the prefix's usual folders.
. "$(dirname "$0")/lib.sh"
root="$WORK/root"
DESTDIR="$root" cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install failed"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
datadir=$(sed -n "s/^CMAKE_INSTALL_DATADIR:PATH=//p" "$BUILD/CMakeCache.txt")
# GNUInstallDirs leaves DATADIR empty in the cache when it is DATAROOTDIR.
[ -n "$datadir" ] || datadir=$(sed -n "s/^CMAKE_INSTALL_DATAROOTDIR:PATH=//p" "$BUILD/CMakeCache.txt")
bindir=$(sed -n 's/^CMAKE_INSTALL_BINDIR:PATH=//p' "$BUILD/CMakeCache.txt")
for f in "$bindir/kickmere" "$bindir/kickmere-lobby"; do
    [ -x "$root$prefix/$f" ] || fail "$f not installed"
done
cmp "$BUILD/kickmere.dat" "$root$prefix/$datadir/kickmere/kickmere.dat" || fail "data file not installed"
desktop="$root$prefix/$datadir/applications/kickmere.desktop"
[ -f "$desktop" ] || fail "desktop entry not installed"
grep -q '^Categories=.*Game;' "$desktop" || fail "desktop entry is not in the Game category"
grep -q '^Exec=kickmere$' "$desktop" || fail "desktop entry does not start kickmere"
# The program looks for its data file in that same folder.
strings "$root$prefix/$bindir/kickmere" | grep -qx "$prefix/$datadir/kickmere/kickmere.dat" ||
    fail "the program does not look in $prefix/$datadir/kickmere"
echo "launcher_install: ok"
