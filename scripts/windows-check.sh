#!/usr/bin/env bash
# Checks the Windows program under Wine against the native program, run for run:
#  - the whole show headless: exit status, standard output and error (line ends aside), the
#    trace, the WAV file and every frame shown (--frame-sums), byte for byte;
#  - every frame of the whole show: the recorder's picture and sound at every tick, as a stand-in
#    ffmpeg (tests/windows/ffmpeg_standin.cpp, built for both systems) receives them, and the
#    --frames PNGs of a part (of the whole show with --all-frames: a few minutes under Wine);
#  - --record of parts (.mkv scaled, .mp4, .gif): the stand-in's record of the arguments and the
#    bytes of both pipes;
#  - a window run of one scene under Xvfb ends with status 0; the sound setup screen opens on a
#    terminal and Esc cancels it (status 0); with no ffmpeg, --record says so in one line;
#    Ctrl+C on the terminal ends a recording with status 1 and the encoder's file finished.
# Builds what is missing first (./windows.sh). Wine's prefix lives in the Windows build folder.
# Usage: scripts/windows-check.sh [--all-frames] [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
all_frames=0
if [ "${1:-}" = "--all-frames" ]; then
  all_frames=1
  shift
fi
native_dir="$(realpath -m "${1:-$here/build}")"
win_dir="$(realpath -m "${2:-$here/build-windows}")"
source "$here/scripts/packages.sh"
install_missing wine64 xvfb xauth python3 g++ >&2

check_start=$(date +%s)
"$here/windows.sh" "$native_dir" "$win_dir"
native="$native_dir/zelkmirl"
exe="$win_dir/zelkmirl.exe"
work="$win_dir/check"
rm -rf "$work"
mkdir -p "$work/native-standin"
g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$work/native-standin/ffmpeg" \
  "$here/tests/windows/ffmpeg_standin.cpp"

# Wine on its own prefix, quiet, with no sound drivers (the show then plays to no device, as on
# a machine without sound) and no browser or .NET runtime to install.
export WINEPREFIX="$win_dir/wine" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
# Wine's desktop belongs to the first program of a session: one started with no display would
# keep the next from opening windows, so a run with a display starts a session of its own.
new_session() { "$wineserver" -w; }

failures=0
pass() { echo "  ok    $1"; }
fail() {
  echo "  FAIL  $1" >&2
  failures=$((failures + 1))
}
stage_start=0
stage() {
  stage_start=$(date +%s)
  echo "$1"
}
stage_time() { echo "  ($(($(date +%s) - stage_start)) s)"; }

# A run folder with the show's files, for a native and a Windows run of the same command.
run_dir() {
  local d="$work/$1"
  mkdir -p "$d"
  cp "$native_dir"/data/{zelkmirl.dat,mirl-kob.s3m,mirl-vut.s3m} "$d/"
  echo "$d"
}
# run SYSTEM NAME ARGS...: in its folder; status, stdout and stderr with Unix line ends beside.
run() {
  local system="$1" name="$2" d status=0
  shift 2
  d="$(run_dir "$system-$name")"
  if [ "$system" = native ]; then
    (cd "$d" && PATH="$work/native-standin:$PATH" "$native" "$@" >out.raw 2>err.raw) || status=$?
  else
    (cd "$d" && WINEPATH="$(winepath_of "$win_dir/standin")" "$wine" "$exe" "$@" \
       >out.raw 2>err.raw) || status=$?
  fi
  echo "$status" >"$d/status"
  tr -d '\r' <"$d/out.raw" >"$d/out"
  tr -d '\r' <"$d/err.raw" >"$d/err"
}
winepath_of() { echo "Z:${1//\//\\}"; }
# same NAME FILE...: each file of the native and the Windows run of NAME equal.
same() {
  local name="$1" f ok=1
  shift
  for f in status out err "$@"; do
    if ! cmp -s "$work/native-$name/$f" "$work/windows-$name/$f"; then
      fail "$name: $f differs (native-$name and windows-$name in $work)"
      ok=0
    fi
  done
  local files="$*"
  ((ok)) && pass "$name: status, output${files:+, ${files// /, }} equal"
  return 0
}

stage "Wine's prefix"
"$wine" wineboot -i >/dev/null 2>&1 || true
stage_time

stage "The whole show headless"
for system in native windows; do
  run "$system" show --headless --trace trace.txt --wav show.wav --frame-sums sums.txt
done
same show trace.txt show.wav sums.txt
[ -s "$work/native-show/sums.txt" ] || fail "show: no frame checksums"
stage_time

stage "Every frame of the whole show, through the recorder"
for system in native windows; do run "$system" film --record film.mkv; done
same film film.mkv
stage_time

frames_args=(--scene tree --duration 15)
((all_frames)) && frames_args=()
stage "The --frames PNGs (${frames_args[*]:-the whole show})"
for system in native windows; do run "$system" frames --headless --frames frames "${frames_args[@]}"; done
if diff -rq "$work/native-frames/frames" "$work/windows-frames/frames" >/dev/null &&
   [ -s "$work/native-frames/frames/index.txt" ]; then
  pass "frames: $(find "$work/native-frames/frames" -name '*.png' | wc -l) PNGs and the index equal"
else
  fail "frames: the PNGs or the index differ ($work/native-frames/frames, .../windows-frames/frames)"
fi
same frames
stage_time

stage "Recording parts"
for system in native windows; do
  run "$system" mkv --record part.mkv --record-size 1000x750 --scene disc --duration 4
  run "$system" mp4 --record part.mp4 --scene objects --duration 4
  run "$system" gif --record part.gif --record-size 640x400 --scene slideshow --duration 4
done
same mkv part.mkv
same mp4 part.mp4
same gif part.gif
stage_time

stage "A missing ffmpeg"
d="$(run_dir missing)"
status=0
(cd "$d" && "$wine" "$exe" --record none.mkv --duration 2 >out.raw 2>err.raw) || status=$?
expected="zelkmirl: recording needs the ffmpeg program: put ffmpeg.exe beside zelkmirl.exe or in a folder on PATH"
if [ "$status" = 2 ] && [ "$(tr -d '\r' <"$d/err.raw")" = "$expected" ] && [ ! -s "$d/out.raw" ]; then
  pass "one line, status 2"
else
  fail "missing ffmpeg: status $status, said: $(cat "$d/err.raw")"
fi
stage_time

stage "A window run of one scene under Xvfb"
new_session
d="$(run_dir window)"
status=0
(cd "$d" && timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
   "$wine" "$exe" --keys 0:space --scene disc --duration 3 >out.raw 2>err.raw) || status=$?
if [ "$status" = 0 ] && tr -d '\r' <"$d/out.raw" | grep -q '^Loading music$'; then
  pass "the window opened, the scene played, status 0"
else
  fail "window run: status $status ($d)"
fi
stage_time

stage "The sound setup screen on a terminal"
new_session
d="$(run_dir setup)"
status=0
(cd "$d" && timeout 120 python3 - "$wine" "$exe" <<'EOF') || status=$?
# On a new terminal: wait for the screen's title and its first device, then Esc. Wine's bridge
# from the terminal to the console holds a lone Esc for the key that may follow it, so the Esc
# goes twice (the second lands after the screen has gone).
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.environ.pop("TERM", None)  # ncurses' Windows console driver
    os.execv(sys.argv[1], sys.argv[1:] + ["--headless", "setup"])
seen = b""
def read(seconds):
    global seen
    r, _, _ = select.select([fd], [], [], seconds)
    if r:
        try:
            seen += os.read(fd, 4096)
        except OSError:
            pass
def wait_for(text):
    end = time.time() + 60
    while text not in seen and time.time() < end:
        read(0.1)
    return text in seen
opened = wait_for(b"configuration") and wait_for(b"Offline Renderer")
os.write(fd, b"\x1b\x1b")
status = None
end = time.time() + 60
while status is None and time.time() < end:
    read(0.05)
    done, st = os.waitpid(pid, os.WNOHANG)
    if done == pid:
        status = os.waitstatus_to_exitcode(st)
open("seen", "wb").write(seen)
print("setup screen: opened %s, status %s" % (opened, status))
sys.exit(0 if opened and status == 0 and b"Loading music" not in seen else 1)
EOF
if [ "$status" = 0 ]; then pass "opened, Esc cancelled it (status 0)"; else fail "setup screen ($d/seen)"; fi
stage_time

stage "Ctrl+C during a recording"
new_session
d="$(run_dir interrupt)"
status=0
(cd "$d" && WINEPATH="$(winepath_of "$win_dir/standin")" timeout 120 python3 - "$wine" "$exe" \
   --record film.mkv <<'EOF') || status=$?
# On a terminal, as a person would: Ctrl+C a few seconds into the film. The show ends the way Esc
# does (status 1) and closes the pipes, so the encoder still finishes its file.
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.environ.pop("TERM", None)
    os.execv(sys.argv[1], sys.argv[1:])
start, sent, status = time.time(), False, None
while status is None and time.time() < start + 90:
    r, _, _ = select.select([fd], [], [], 0.05)
    if r:
        try:
            os.read(fd, 4096)
        except OSError:
            pass
    if not sent and time.time() > start + 5:
        os.write(fd, b"\x03")
        sent = True
    done, st = os.waitpid(pid, os.WNOHANG)
    if done == pid:
        status = os.waitstatus_to_exitcode(st)
print("interrupted recording: status %s" % status)
sys.exit(0 if status == 1 else 1)
EOF
if [ "$status" = 0 ] && grep -q '^pipe:3 [1-9][0-9]* bytes$' "$d/film.mkv" &&
   grep -q '^pipe:4 [1-9][0-9]* bytes$' "$d/film.mkv"; then
  pass "status 1, the encoder got both pipes to their end and wrote its file"
else
  fail "interrupted recording ($d)"
fi
stage_time

if ((failures)); then
  echo "The Windows check failed: $failures difference(s)" >&2
  exit 1
fi
echo "The Windows program under Wine matches the native one ($(($(date +%s) - check_start)) s)"
