#!/usr/bin/env bash
# ctest seconds: 1
# What a distribution checks of the installed files: the manual pages cover
# every option the programs' --help lists and render without warnings; the
# desktop entry and the AppStream metadata pass their validators; the
# licence is the MIT licence of the kickmere developers.
. "$(dirname "$0")/lib.sh"
root="$WORK/root"
DESTDIR="$root" cmake --install "$BUILD" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install failed"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
man6="$root$prefix/share/man/man6"

# page_text PAGE: the page as a terminal shows it, in plain ASCII.
page_text() { LC_ALL=C MANWIDTH=200 man -E ascii -l "$1" 2>/dev/null | col -b; }
game_text=$(page_text "$man6/kickmere.6.gz")
for program in kickmere kickmere-lobby kickmere-directory; do
    page="$man6/$program.6.gz"
    [ -f "$page" ] || fail "no manual page $page"
    # As lintian reads it: groff's warnings are the page's faults.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$program.6: $warnings"
    text=$(page_text "$page")
    echo "$text" | grep -q "kickmere $version" || fail "$program.6 does not name version $version"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS"; do
        echo "$text" | grep -qx "$section" || fail "$program.6 has no $section section"
    done
    # Every option the program lists, on either stream, whatever its status,
    # heads an entry of its page; the lobby's page may leave the game's
    # options, which it hands on, to the game's page.
    items="$text"
    [ "$program" != kickmere-lobby ] || items="$text
$game_text"
    options=$("$BUILD/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u || true)
    [ -n "$options" ] || fail "$program --help lists no option"
    for option in $options; do
        echo "$items" | grep -q -- "^ *$option\([ ,]\|\$\)" || fail "$program.6 does not describe $option"
    done
done
# Every variable the programs read is in a page.
for variable in $(grep -rhoE 'getenv\("[A-Z_]+"\)' "$SRC/src" "$SRC/tools" | grep -oE '[A-Z_]{3,}' | sort -u) KICKMERE_LOBBY_FD; do
    LC_ALL=C man -l "$man6"/*.6.gz 2>/dev/null | col -b | grep -q "^ *$variable$" || fail "no page describes $variable"
done

desktop=$(ls "$root$prefix"/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
metainfo=$(ls "$root$prefix"/share/metainfo/*.metainfo.xml)
[ "$(basename "$metainfo" .metainfo.xml)" = "$(basename "$desktop" .desktop)" ] || fail "the metadata's id is not the desktop entry's"
appstreamcli validate --no-net "$metainfo" >"$WORK/appstream.log" 2>&1 || { cat "$WORK/appstream.log"; fail "appstreamcli: $metainfo"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata names no release $version"

grep -q '^MIT License$' "$SRC/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q '^Copyright (c) [0-9]* the kickmere developers$' "$SRC/LICENSE" || fail "LICENSE names another holder"
echo "packaging_files: ok"
