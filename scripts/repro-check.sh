#!/usr/bin/env bash
# Builds the Debian package twice, each from its own copy of the source, and compares the two
# .deb files byte for byte. The second build varies what must not matter: the folder (another
# path and depth), the clock (faketime, a year and a half ahead), the time zone, the locale
# (Turkish, whose case rules differ, when it is installed), the umask (002 against 022), the
# number of parallel jobs and the user's name in the environment. On a difference it shows
# what differs (diffoscope) and fails.
# Usage: [JOBS=N] scripts/repro-check.sh [WORK_DIR]   (default: build-repro, left for a look)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(realpath -m "${1:-$here/build-repro}")"
source "$here/scripts/packages.sh"
install_missing build-essential dpkg-dev debhelper faketime diffoscope-minimal
if ! (cd "$here" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
  echo "Installing the package's build dependencies"
  (cd "$here" && DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get build-dep -y -qq ./) >/dev/null
fi

version="$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)"
deb="zelkmirl_${version}_$(dpkg --print-architecture).deb"
jobs="${JOBS:-$(nproc)}" # JOBS=N to share the machine
locale_b=C.UTF-8
if locale -a 2>/dev/null | grep -qx 'tr_TR.utf8'; then locale_b=tr_TR.UTF-8; fi

rm -rf "$work"
# build NAME FOLDER UMASK JOBS [VAR=VALUE...] [WRAPPER...]: one package build of a fresh copy
# of the source in FOLDER, dpkg-buildpackage started by env(1) with these.
build() {
  local name="$1" folder="$2" mask="$3" parallel="$4"
  shift 4
  local stage="$folder/zelkmirl-$version"
  mkdir -p "$stage"
  tar -C "$here" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$stage" -xf -
  echo "Building $name in $folder (log: $folder/build.log)"
  if ! (cd "$stage" && umask "$mask" &&
        env DEB_BUILD_OPTIONS="noddebs parallel=$parallel" "$@" dpkg-buildpackage -b -us -uc) \
       >"$folder/build.log" 2>&1; then
    tail -n 40 "$folder/build.log"
    echo "repro-check: the build $name failed; its log is $folder/build.log" >&2
    return 1
  fi
}

# The two builds run side by side, each with half the cores.
half=$(((jobs + 1) / 2))
build first "$work/a" 022 "$half" LC_ALL=C.UTF-8 TZ=UTC USER=builder LOGNAME=builder &
first=$!
build second "$work/elsewhere/deeper/b" 002 "$((half > 1 ? half - 1 : 1))" \
  LC_ALL="$locale_b" TZ=Pacific/Kiritimati USER=someone LOGNAME=someone \
  faketime -f +540d &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
((status == 0)) || exit 1

a="$work/a/$deb" b="$work/elsewhere/deeper/b/$deb"
if cmp -s "$a" "$b"; then
  echo "repro-check: $deb is byte-identical across folder, time, time zone, locale, umask," \
    "jobs and user ($(stat -c %s "$a") bytes, sha256 $(sha256sum "$a" | cut -c1-16)...)"
  exit 0
fi
echo "repro-check: the two builds of $deb differ:" >&2
diffoscope --no-progress "$a" "$b" >&2 || true
exit 1
