#!/usr/bin/env bash
# Cross-builds the show for arm64 (into a build folder kept between runs), plays the whole show
# headless under qemu-user and compares it with the native build's run: exit status, standard
# output, the trace, the WAV, every frame's checksum (--frame-sums) and the content the arm64
# tools made. Fails, naming what differs, when anything does.
# Usage: scripts/cross-check.sh arm64 [NATIVE_BUILD_DIR] [CROSS_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" != arm64 ]; then
  echo "Usage: scripts/cross-check.sh arm64 [NATIVE_BUILD_DIR] [CROSS_BUILD_DIR]" >&2
  exit 2
fi
native="$(realpath -m "${2:-$here/build}")"
cross="$(realpath -m "${3:-$here/build-arm64}")"
echo "== arm64 under qemu-user ($(basename "$cross"))"
start=$(date +%s)

source "$here/scripts/arm64-packages.sh"
arm64_install_missing
[ -x "$native/zelkmirl" ] || "$here/scripts/setup.sh" "$native"

mkdir -p "$cross"
log="$cross/build.log"
echo "Cross-building in $cross (log: $log)"
if ! { cmake -S "$here" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-aarch64-linux-gnu.cmake" \
         -DCMAKE_BUILD_TYPE=Release -DZELKMIRL_TESTS=OFF -DZELKMIRL_BENCH=OFF &&
       cmake --build "$cross" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The arm64 build failed; the whole log is in $log" >&2
  exit 1
fi
built=$(date +%s)
# The build's script that starts its program through the toolchain's emulator (help2man's).
emulated="$cross/desktop/emulated/zelkmirl"

out="$cross/cross-check"
rm -rf "$out"
mkdir -p "$out/native" "$out/arm64"
# run NAME DATA_DIR PROGRAM...: the whole show headless, its outputs in $out/NAME. A run that
# hangs (as one did with a mismatched arm64 C library) is ended after 10 minutes: status 124.
run() {
  local name="$1" data="$2"
  shift 2
  local status=0
  (cd "$data" && timeout --kill-after=10 600 "$@" --headless --trace "$out/$name/trace.txt" \
     --wav "$out/$name/show.wav" --frame-sums "$out/$name/sums.txt" \
     </dev/null >"$out/$name/out.txt" 2>"$out/$name/err.txt") ||
    status=$?
  echo "$status" >"$out/$name/status.txt"
}
run native "$native/data" "$native/zelkmirl" &
native_pid=$!
run arm64 "$cross/data" "$emulated"
wait "$native_pid"

failed=0
fail() {
  echo "cross check (arm64): $1" >&2
  failed=1
}
for side in native arm64; do
  [ "$(cat "$out/$side/status.txt")" = 0 ] || # 124: it did not end within 10 minutes
    fail "the $side run ended with status $(cat "$out/$side/status.txt"): $(tail -n 3 "$out/$side/err.txt")"
done
((failed == 0)) || exit 1
for f in out.txt err.txt trace.txt; do
  cmp -s "$out/native/$f" "$out/arm64/$f" ||
    fail "$f differs: $(diff "$out/native/$f" "$out/arm64/$f" | head -n 4 | tr '\n' ' ')"
done
cmp -s "$out/native/show.wav" "$out/arm64/show.wav" ||
  fail "the WAV differs: $(cmp "$out/native/show.wav" "$out/arm64/show.wav" 2>&1 | head -n 1)"
frames=$(grep -vc '^#' "$out/native/sums.txt" || true)
((frames > 0)) || fail "the native run showed no frames"
if ! cmp -s "$out/native/sums.txt" "$out/arm64/sums.txt"; then
  differing=$(diff <(grep -v '^#' "$out/native/sums.txt") <(grep -v '^#' "$out/arm64/sums.txt") |
              grep -c '^>' || true)
  first=$(diff "$out/native/sums.txt" "$out/arm64/sums.txt" | grep -m1 '^[<>]' | cut -c3- | cut -f1 ||
          true)
  fail "$differing of $frames frames differ (the first: frame $first)"
fi
# The content the arm64 tools made under qemu-user is the native tools' content.
for f in data/zelkmirl.dat data/mirl-kob.s3m data/mirl-vut.s3m; do
  cmp -s "$native/$f" "$cross/$f" || fail "$f differs from the native build's"
done
diff -rq "$native/icons" "$cross/icons" >/dev/null || fail "the icons differ from the native build's"

((failed == 0)) || { echo "The runs' outputs are in $out" >&2; exit 1; }
echo "arm64 under qemu-user: the same status, output, trace, WAV and all $frames frames as" \
  "the native run (build $((built - start)) s, runs $(($(date +%s) - built)) s)"
