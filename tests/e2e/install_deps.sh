#!/usr/bin/env bash
# ctest seconds: 1
# tools/install-deps.sh against stand-ins for dpkg-query, apt-cache, apt-get
# and id: it asks only for what the chosen build needs, and on a release
# without clang 14's runtime it still installs the rest and says what it
# skipped; a package the game itself needs cannot be skipped.
. "$(dirname "$0")/lib.sh"
bin="$WORK/bin"
mkdir -p "$bin"
# Nothing is installed; the release lacks the packages named in $LACKING.
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/sh
echo not-installed
STUB
cat >"$bin/apt-cache" <<'STUB'
#!/bin/sh
for p in $LACKING; do [ "$p" = "$2" ] && { echo "$2:"; echo "  Candidate: (none)"; exit 0; }; done
echo "$2:"; echo "  Candidate: 1.0-1"
STUB
cat >"$bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$APT_LOG"
STUB
cat >"$bin/id" <<'STUB'
#!/bin/sh
echo "$USER_ID"
STUB
chmod +x "$bin"/*

# run_deps KIND LACKING USER-ID: runs the script; sets STATUS, OUT (stderr and
# stdout) and INSTALLED (the packages apt-get was asked to install).
run_deps() {
    rm -f "$WORK/apt.log"
    STATUS=0
    OUT=$(PATH="$bin:$PATH" LACKING="$2" USER_ID="$3" APT_LOG="$WORK/apt.log" \
          bash "$SRC/tools/install-deps.sh" $1 2>&1) || STATUS=$?
    INSTALLED=$(sed -n 's/^install -y --no-install-recommends //p' "$WORK/apt.log" 2>/dev/null | tr ' ' '\n' || true)
}
has() { echo "$INSTALLED" | grep -qx "$1"; }

run_deps game "" 0
[ "$STATUS" = 0 ] || fail "game: status $STATUS: $OUT"
for p in g++ cmake liballegro4-dev libfltk1.3-dev libenet-dev zlib1g-dev; do has "$p" || fail "game: $p not installed"; done
for p in libgtest-dev libbenchmark-dev clang lintian; do has "$p" && fail "game: $p installed for the game alone"; done

run_deps package "" 0
for p in liballegro4-dev lintian appstream desktop-file-utils dpkg-dev; do has "$p" || fail "package: $p not installed"; done
has libgtest-dev && fail "package: the test tools installed for the package"

run_deps all "libclang-rt-14-dev" 0
[ "$STATUS" = 0 ] || fail "all without clang 14's runtime: status $STATUS: $OUT"
for p in liballegro4-dev libgtest-dev libbenchmark-dev clang xvfb lintian; do has "$p" || fail "all: $p not installed"; done
has libclang-rt-14-dev && fail "all: asked for a package the release lacks"
echo "$OUT" | grep -q "Skipped.*libclang-rt-14-dev" || fail "all: does not say what it skipped: $OUT"

run_deps game "zlib1g-dev" 0
[ "$STATUS" != 0 ] || fail "a game package the release lacks was skipped"
[ -z "$INSTALLED" ] || fail "installed without a package the game needs"

# Not root: the exact command, and nothing run.
run_deps all "libclang-rt-14-dev" 1000
[ "$STATUS" = 1 ] || fail "not root: status $STATUS"
[ -f "$WORK/apt.log" ] && fail "not root: apt-get was run"
echo "$OUT" | grep -q "sudo apt-get install .*libgtest-dev" || fail "not root: no command given: $OUT"
echo "$OUT" | grep -q "sudo apt-get install .*libclang-rt-14-dev" && fail "not root: asks for what the release lacks"
# Without root there was no apt-get update: a game package apt does not know
# yet is still asked for.
run_deps game "zlib1g-dev" 1000
echo "$OUT" | grep -q "sudo apt-get install .*zlib1g-dev" || fail "not root: a game package left out: $OUT"
echo "install_deps: ok"
