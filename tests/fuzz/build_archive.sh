#!/usr/bin/env bash
# build_archive.sh CLANG ARCHIVE SRC SOURCES...: compiles the game's sources
# for the fuzzers (sanitizers on, the fuzzer's coverage hooks in) into one
# archive that several fuzz targets link.
set -eu
export CLANG=$1 SRC=$3 OBJECTS
archive=$2
shift 3
OBJECTS=$(dirname "$archive")/objects
mkdir -p "$OBJECTS"
FLAGS="-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
FLAGS="$FLAGS $(fltk-config --cxxflags) $(pkg-config --cflags allegro libenet)"
export FLAGS
compile() {
    local name
    name=$(echo "$1" | md5sum | cut -c1-8)_$(basename "$1" .cpp).o
    # shellcheck disable=SC2086
    "$CLANG" $FLAGS -I"$SRC" -DKICKMERE_VERSION="\"$KICKMERE_VERSION\"" -DKICKMERE_DATA_DIR='"."' -DKICKMERE_DATA_FROM_BIN='"."' -c "$1" -o "$OBJECTS/$name"
}
export -f compile
rm -f "$OBJECTS"/*.o
printf '%s\n' "$@" | xargs -P "$(nproc)" -I{} bash -c 'compile "$@"' _ {}
rm -f "$archive"
ar rcs "$archive" "$OBJECTS"/*.o
