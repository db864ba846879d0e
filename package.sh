#!/usr/bin/env bash
# Builds the Debian package: installs what the build needs with apt-get (when missing), builds
# it with dpkg-buildpackage from a copy of the source in build-deb/, checks it with lintian and
# leaves dist/zelkmirl_<version>_<arch>.deb.
# Usage: ./package.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/packages.sh"
install_missing build-essential dpkg-dev debhelper lintian
# The rest of what the build needs, as debian/control names it.
if ! (cd "$here" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
  echo "Installing the package's build dependencies"
  (cd "$here" && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get build-dep -y -qq ./) >/dev/null
fi

version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
deb="zelkmirl_${version}_${arch}.deb"
work="$here/build-deb"
stage="$work/zelkmirl-$version"
log="$work/build.log"
rm -rf "$work"
mkdir -p "$stage" "$here/dist"
# dpkg-buildpackage builds in the source folder and writes beside it: a copy keeps both clean.
tar -C "$here" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$stage" -xf -

echo "Building $deb (log: $log)"
if ! (cd "$stage" && DEB_BUILD_OPTIONS="noddebs parallel=$(nproc)" \
        dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The package build failed; the whole log is in $log" >&2
  exit 1
fi
mv -f "$work/$deb" "$here/dist/$deb"

# Errors fail the build; the warnings that stay are explained in README ("Installing").
lintian_status=0
lintian_out="$(lintian --fail-on error "$here/dist/$deb" 2>&1)" || lintian_status=$?
lintian_out="$(grep -v '^running with root privileges' <<<"$lintian_out" || true)"
[ -z "$lintian_out" ] || echo "$lintian_out"
if ((lintian_status)); then
  echo "lintian found errors in dist/$deb" >&2
  exit 1
fi
echo "Made dist/$deb"
