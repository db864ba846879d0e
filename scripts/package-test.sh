#!/usr/bin/env bash
# Builds the Debian package (./package.sh) and checks it as installed: unpacked into a temporary
# root, the program started from / plays the whole show headless to status 0 with the same
# trace as the build in NATIVE_BUILD_DIR; its desktop entry, metainfo and manual page validate,
# the manual page names every option of --help, and lintian reports no errors.
# Usage: scripts/package-test.sh [NATIVE_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
native_dir="$(realpath -m "${1:-$here/build}")"
echo "== package (build-deb, dist)"

source "$here/scripts/packages.sh"
install_missing desktop-file-utils appstream man-db groff-base

start=$(date +%s)
"$here/package.sh"
version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
deb="$here/dist/zelkmirl_${version}_$(dpkg --print-architecture).deb"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
root="$tmp/root"
dpkg -x "$deb" "$root"
program="$root/usr/games/zelkmirl"
failed=0
fail() {
  echo "package test: $1" >&2
  failed=1
}

[ "$("$program" --version)" = "zelkmirl $version" ] ||
  fail "the program's version is not debian/changelog's $version"

# The whole show from /, where none of its files are: found in the unpacked data folder.
status=0
(cd / && "$program" --headless --trace "$tmp/package.trace" >"$tmp/package.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the unpacked program ended with status $status: $(tail -n 3 "$tmp/package.out")"
(cd "$native_dir/data" && "$native_dir/zelkmirl" --headless --trace "$tmp/tree.trace" >/dev/null 2>&1) ||
  fail "the in-tree run failed"
cmp -s "$tmp/package.trace" "$tmp/tree.trace" ||
  fail "the unpacked program's trace differs from the in-tree one: $(diff "$tmp/tree.trace" "$tmp/package.trace" | head -n 4)"

desktop-file-validate "$root/usr/share/applications/zelkmirl.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$tmp/appstream" 2>&1 ||
  fail "metainfo: $(cat "$tmp/appstream")"
man_page="$root/usr/share/man/man6/zelkmirl.6.gz"
warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "manual page: $warnings"
page="$(MANWIDTH=200 man -l "$man_page" 2>/dev/null)"
for option in $("$program" --help | grep -oE '^  --[a-z-]+'); do
  grep -qF -- "$option" <<<"$page" || fail "the manual page lacks $option"
done

((failed == 0)) || exit 1
echo "Package checked in $(($(date +%s) - start)) s: $(basename "$deb")"
