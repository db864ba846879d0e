#!/usr/bin/env bash
# Builds the Debian package: installs what the build needs with apt-get (when missing), builds
# it with dpkg-buildpackage from a copy of the source in build-deb/, checks it with lintian and
# leaves dist/zelkmirl_<version>_<arch>.deb. With --arch arm64 it cross-builds the arm64
# package with Debian's cross toolchain, its tools run under qemu-user.
# Usage: ./package.sh [--arch arm64]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
arch="$(dpkg --print-architecture)"
cross=()
build_options="noddebs parallel=$(nproc)"
if [ "${1:-}" = --arch ] && [ -n "${2:-}" ]; then
  if [ "$2" != "$arch" ]; then
    if [ "$2" != arm64 ]; then
      echo "package.sh: --arch builds for $arch or arm64, not $2" >&2
      exit 2
    fi
    arch=arm64
    # The cross profile brings qemu-user, which runs the build's tools.
    cross=(-a arm64 -Pcross)
    # The package's build runs no tests (./test.sh does): nocheck says so to a cross build.
    build_options="$build_options nocheck"
  fi
  shift 2
fi
if (($#)); then
  echo "Usage: ./package.sh [--arch arm64]" >&2
  exit 2
fi
source "$here/scripts/packages.sh"
install_missing build-essential dpkg-dev debhelper lintian
if ((${#cross[@]})); then
  source "$here/scripts/arm64-packages.sh"
  arm64_install_missing
fi
# The rest of what the build needs, as debian/control names it.
if ! (cd "$here" && dpkg-checkbuilddeps "${cross[@]}") >/dev/null 2>&1; then
  echo "Installing the package's build dependencies"
  (cd "$here" && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get build-dep -y -qq \
     "${cross[@]/#-Pcross/--build-profiles=cross}" ./) >/dev/null
fi

version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
deb="zelkmirl_${version}_${arch}.deb"
work="$here/build-deb"
stage="$work/zelkmirl-$version"
log="$work/build.log"
rm -rf "$work"
mkdir -p "$stage" "$here/dist"
# dpkg-buildpackage builds in the source folder and writes beside it: a copy keeps both clean.
tar -C "$here" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$stage" -xf -

echo "Building $deb (log: $log)"
if ! (cd "$stage" && DEB_BUILD_OPTIONS="$build_options" \
        dpkg-buildpackage -b -us -uc "${cross[@]}") >"$log" 2>&1; then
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
