#!/usr/bin/python3
"""The browser build in a real browser: Debian's Chromium, headless, driven over the DevTools
protocol, loading the page from a static server on 127.0.0.1.

Checks that the deterministic page (?headless) shows the same frames as a native headless run of
the same build (the checksums of every frame), that the trace's scene events match, and saves a
screenshot of the canvas during the disc scene; then, in a normal run with sound, that P pauses
the music and Esc ends the show with status 1. Prints how long the page's deterministic run took
against a plain native headless run on the same machine (`browser/native: R×`).

Usage: web/browser_test.py NATIVE_BUILD_DIR WEB_BUILD_DIR [--figures]
  --figures also plays the normal page (sound on, real clock) for a while and prints its
  frames per second and main-thread CPU share.
"""
import asyncio
import base64
import contextlib
import gzip
import hashlib
import json
import multiprocessing
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import numpy
import websockets
from PIL import Image

HOLD_SCENE = "disc"
NORMAL_SECONDS = 10


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


FNV_BASIS = 2166136261
FNV_PRIME = 16777619
RGB_BYTES = 320 * 200 * 3


def native_headless_seconds(native_dir):
    """Wall time of a plain native headless run (no frames written): the speed the page's
    deterministic run is measured against."""
    start = time.monotonic()
    subprocess.run([os.path.join(native_dir, "zelkmirl"), "--headless"],
                   cwd=os.path.join(native_dir, "data"), check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def native_run(native_dir, work):
    """Frames and trace of the native program in a headless run."""
    frames = os.path.join(work, "native-frames")
    trace = os.path.join(work, "native-trace.txt")
    subprocess.run([os.path.join(native_dir, "zelkmirl"), "--headless", "--frames", frames,
                    "--trace", trace], cwd=os.path.join(native_dir, "data"), check=True,
                   stdout=subprocess.DEVNULL)
    index = []  # (frame, scene)
    with open(os.path.join(frames, "index.txt")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            index.append((int(fields[0]), fields[4]))
    with open(trace) as f:
        events = [l.rstrip("\n") for l in f if not l.startswith("#")]
    return frames, index, events


def frame_path(frames_dir, frame):
    return os.path.join(frames_dir, "frame-%06d.png" % frame)


def fnv1a_frames(job):
    """FNV-1a of the RGB pictures of some frames. One sum is one long chain of multiplies, so
    the chains of all these frames run side by side, a byte position at a time."""
    frames_dir, frames = job
    rows = numpy.empty((len(frames), RGB_BYTES), numpy.uint8)
    for j, frame in enumerate(frames):
        with Image.open(frame_path(frames_dir, frame)) as picture:
            rows[j] = numpy.frombuffer(picture.convert("RGB").tobytes(), numpy.uint8)
    h = numpy.full(len(frames), FNV_BASIS, numpy.uint32)
    prime = numpy.uint32(FNV_PRIME)
    for start in range(0, RGB_BYTES, 4096):
        for column in numpy.ascontiguousarray(rows[:, start:start + 4096].T):
            numpy.bitwise_xor(h, column, out=h)
            numpy.multiply(h, prime, out=h)
    return ["%08x" % v for v in h.tolist()]


def native_checksums(frames_dir, index):
    """Every native frame's checksum, as the page reports it; a picture file that repeats an
    earlier one is summed once."""
    same_picture = {}
    for frame, _ in index:
        with open(frame_path(frames_dir, frame), "rb") as f:
            same_picture.setdefault(hashlib.sha1(f.read()).digest(), []).append(frame)
    firsts = [frames[0] for frames in same_picture.values()]
    jobs = [(frames_dir, firsts[i:i + 1024]) for i in range(0, len(firsts), 1024)]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        sums = [s for part in pool.map(fnv1a_frames, jobs) for s in part]
    by_first = dict(zip(firsts, sums))
    return {f: by_first[frames[0]] for frames in same_picture.values() for f in frames}


def scenes_by_frame(index):
    by_scene = {}
    for frame, scene in index:
        by_scene.setdefault(scene, []).append(frame)
    return by_scene


def scene_events(lines):
    return [l for l in lines if l.split("\t")[1] in ("scene_start", "scene_end")]


class Page:
    """One page target over the DevTools protocol."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0

    async def call(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        await self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            message = json.loads(await self.ws.recv())
            if message.get("id") == my_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})

    async def evaluate(self, expression, gesture=False):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                                 awaitPromise=True, userGesture=gesture)
        if "exceptionDetails" in result:
            raise RuntimeError("page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    async def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            # Until the new page's script has run, its names are not there yet.
            if await self.evaluate("(() => { try { return !!(%s); } catch (e) { return false; } })()"
                                   % expression):
                return
            await asyncio.sleep(0.05)
        state = await self.evaluate(
            "JSON.stringify({frames: zelkmirl.frames.length, ended: zelkmirl.ended, "
            "status: zelkmirl.exitStatus, text: document.getElementById('text').textContent, "
            "line: document.getElementById('status').textContent})")
        raise RuntimeError("timed out waiting for %s; page: %s" % (what, state))


@contextlib.contextmanager
def browser_and_server(web_dir, work):
    http_port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", web_dir, str(http_port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    profile = os.path.join(work, "chromium-profile")
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--remote-debugging-port=0", "--autoplay-policy=no-user-gesture-required",
             "--disable-dev-shm-usage", "--window-size=1024,900"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    # Everything Chromium keeps goes into the test's own folder, removed after the run.
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    browser = subprocess.Popen(["chromium", *flags, "about:blank"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if time.monotonic() > deadline or browser.poll() is not None:
                raise RuntimeError("Chromium did not start (is the chromium package installed?)")
            time.sleep(0.05)
        devtools_port = int(open(port_file).read().split("\n")[0])
        wait_for_server(http_port)
        yield devtools_port, "http://127.0.0.1:%d/" % http_port
    finally:
        browser.terminate()
        server.terminate()
        browser.wait(10)
        server.wait(10)


def wait_for_server(port):
    deadline = time.monotonic() + 10
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


async def open_page(devtools_port):
    request = urllib.request.Request("http://127.0.0.1:%d/json/new?about:blank" % devtools_port,
                                     method="PUT")
    with urllib.request.urlopen(request) as response:
        target = json.load(response)
    ws = await websockets.connect(target["webSocketDebuggerUrl"], max_size=64 << 20)
    page = Page(ws)
    await page.call("Page.enable")
    await page.call("Runtime.enable")
    return page


async def deterministic_run(page, base_url, hold_frame, screenshot_path):
    await page.call("Page.navigate", url=base_url + "index.html?headless&hold=%d" % hold_frame)
    await page.wait_for("window.zelkmirl && zelkmirl.held", 120, "the held disc frame")
    box = await page.evaluate("(() => { const r = document.getElementById('screen')"
                              ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
    shot = await page.call("Page.captureScreenshot", format="png",
                           clip={"x": box[0], "y": box[1], "width": box[2], "height": box[3],
                                 "scale": 1})
    with open(screenshot_path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    await page.evaluate("zelkmirl.resume()")
    await page.wait_for("zelkmirl.ended", 300, "the end of the show")
    return json.loads(await page.evaluate(
        "JSON.stringify({frames: zelkmirl.frames, events: zelkmirl.events, "
        "status: zelkmirl.exitStatus, firstFrameMs: zelkmirl.loadToFirstFrameMs, "
        "startedMs: zelkmirl.startedAtMs, heldMs: zelkmirl.heldMs, endedMs: zelkmirl.endedAtMs, "
        "fetched: performance.getEntriesByType('navigation').concat("
        "performance.getEntriesByType('resource')).map((e) => [e.name, e.transferSize])})"))


async def press(page, key, code, key_code):
    for kind in ("keyDown", "keyUp"):
        await page.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                        windowsVirtualKeyCode=key_code)


async def start_normal_page(page, base_url):
    await page.call("Page.navigate", url=base_url + "index.html")
    await page.wait_for("!document.getElementById('start').disabled", 60, "the start button")
    await page.evaluate("document.getElementById('start').click()", gesture=True)
    await page.wait_for("zelkmirl.startToFirstFrameMs !== null", 30, "the first frame")


async def keys_run(page, base_url):
    """A normal run with sound: P pauses the sound clock, P resumes it, Esc ends the show."""
    failures = []
    await start_normal_page(page, base_url)
    await press(page, "p", "KeyP", 80)
    position = "Module.UTF8ToString(Module._web_overlay_text())"
    paused_at = await page.evaluate(position)
    await asyncio.sleep(0.6)
    if await page.evaluate(position) != paused_at:
        failures.append("P did not pause the music (%s)" % paused_at)
    await press(page, "p", "KeyP", 80)
    await press(page, "Escape", "Escape", 27)
    await page.wait_for("zelkmirl.ended", 10, "the end of the show after Esc")
    exit_status = await page.evaluate("zelkmirl.exitStatus")
    if exit_status != 1:
        failures.append("Esc ended the show with status %s, not 1" % exit_status)
    return failures


async def normal_run(page, base_url, seconds):
    await page.call("Performance.enable")
    await start_normal_page(page, base_url)
    await asyncio.sleep(1)
    before = await metrics(page)
    presents0 = await page.evaluate("zelkmirl.presents")
    await asyncio.sleep(seconds)
    after = await metrics(page)
    presents1 = await page.evaluate("zelkmirl.presents")
    wall = after["Timestamp"] - before["Timestamp"]
    first = await page.evaluate("zelkmirl.startToFirstFrameMs")
    position = await page.evaluate("Module.UTF8ToString(Module._web_overlay_text())")
    return {"fps": (presents1 - presents0) / wall,
            "cpu_share": (after["TaskDuration"] - before["TaskDuration"]) / wall,
            "start_to_first_frame_ms": first, "position": position,
            "audio_restarts": await page.evaluate("zelkmirl.audioRestarts"),
            "text": await page.evaluate("document.getElementById('text').textContent")}


async def metrics(page):
    result = await page.call("Performance.getMetrics")
    return {m["name"]: m["value"] for m in result["metrics"]}


def transfer_size(web_dir):
    names = ["index.html", "page.js", "page.css", "zelkmirl.js", "zelkmirl.wasm",
             "zelkmirl.dat.gz", "mirl-kob.s3m", "mirl-vut.s3m"]
    raw = sum(os.path.getsize(os.path.join(web_dir, n)) for n in names)
    packed = sum(len(gzip.compress(open(os.path.join(web_dir, n), "rb").read(), 6))
                 for n in names)
    return raw, packed


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    figures = "--figures" in sys.argv
    if len(args) != 2:
        print(__doc__)
        return 2
    native_dir, web_dir = (os.path.abspath(a) for a in args)
    out_dir = os.path.join(web_dir, "test")
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zelkmirl-browser-", dir=out_dir)
    failures = []
    try:
        native_seconds = native_headless_seconds(native_dir)
        frames_dir, index, native_events = native_run(native_dir, work)
        native_sums = native_checksums(frames_dir, index)
        by_scene = scenes_by_frame(index)
        if HOLD_SCENE not in by_scene:
            failures.append("the native run shows no %s frame" % HOLD_SCENE)
            hold = index[len(index) // 2][0]
        else:
            disc = by_scene[HOLD_SCENE]
            hold = disc[len(disc) // 2]
        screenshot = os.path.join(out_dir, "disc.png")

        async def drive():
            with browser_and_server(web_dir, work) as (devtools_port, base_url):
                page = await open_page(devtools_port)
                result = await deterministic_run(page, base_url, hold, screenshot)
                key_failures = await keys_run(page, base_url)
                normal = await normal_run(page, base_url, NORMAL_SECONDS) if figures else None
                await page.ws.close()
                return result, key_failures, normal

        result, key_failures, normal = asyncio.run(drive())
        failures += key_failures
        browser_frames = {f[0]: f[1] for f in result["frames"]}
        if result["status"] != 0:
            failures.append("the page's show ended with status %s" % result["status"])
        if len(browser_frames) != len(index):
            failures.append("the page showed %d frames, the native run %d" %
                            (len(browser_frames), len(index)))
        differing = [f for f, _ in index if browser_frames.get(f) != native_sums[f]]
        for frame in differing[:10]:
            failures.append("frame %d: page %s, native %s" %
                            (frame, browser_frames.get(frame), native_sums[frame]))
        if len(differing) > 10:
            failures.append("%d more frames differ" % (len(differing) - 10))
        if scene_events(result["events"]) != scene_events(native_events):
            failures.append("scene events differ:\n page:   %s\n native: %s" %
                            (scene_events(result["events"]), scene_events(native_events)))
        with Image.open(screenshot) as shot:
            colours = len(set(shot.convert("RGB").resize((160, 100)).getdata()))
        if colours < 8:
            failures.append("the disc screenshot shows only %d colours" % colours)
        print("frames compared with the native run: all %d, %d differ" %
              (len(index), len(differing)))
        # The run stood still while the screenshot was taken: that time is not the show's.
        browser_seconds = (result["endedMs"] - result["startedMs"] - result["heldMs"]) / 1000
        print("page load to first frame: %.0f ms; the deterministic run's %d frames took %.1f s, "
              "a native headless run %.1f s (load average %.1f)" %
              (result["firstFrameMs"], len(browser_frames), browser_seconds, native_seconds,
               os.getloadavg()[0]))
        print("browser/native: %.1f×" % (browser_seconds / native_seconds))
        print("screenshot of frame %d (disc): %s" % (hold, screenshot))
        fetched = result["fetched"]
        print("page fetched %d files, %.2f MB: %s" % (
            len(fetched), sum(size for _, size in fetched) / 1e6,
            ", ".join("%s %d kB" % (name.rsplit("/", 1)[-1].split("?")[0] or "/", size // 1000)
                      for name, size in fetched)))
        raw, packed = transfer_size(web_dir)
        print("page transfer size: %.2f MB (%.2f MB where the host compresses)" %
          (raw / 1e6, packed / 1e6))
        if normal:
            print("normal run: %.1f fps, main-thread CPU share %.0f %%, start to first frame "
                  "%.0f ms, after %d s at %s, sound queue ran dry %d times" %
                  (normal["fps"], 100 * normal["cpu_share"], normal["start_to_first_frame_ms"] or -1,
                   NORMAL_SECONDS, normal["position"], normal["audio_restarts"]))
            print("page text:\n" + normal["text"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("browser test passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
