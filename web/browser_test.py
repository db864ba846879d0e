#!/usr/bin/python3
"""The browser build in a real browser: Debian's Chromium, headless, driven over the DevTools
protocol, loading the page from a static server on 127.0.0.1.

Checks that the deterministic page (?headless) shows the same frames as a native headless run of
the same build (the checksums of every frame), that the trace's scene events match, and saves a
screenshot of the canvas during the disc scene; then, in a normal run with sound, that P stops
the sounding row and the frames and a second P starts both again, and that Esc ends the show
with status 1. Prints how long the page's deterministic run took against a plain native
headless run on the same machine (`browser/native: R×`).

The page people land on: the poster on the canvas and the play control over it, a real click
that starts the show, a chapter that starts its scene and puts its link in the address bar, the
layout at 360x740 (with taps) and 1920x1080, ?scene= and ?keys= against the native options, a
missing file's sentence, the loading progress over a slow line, and the offline copy: a second
visit without the server runs the whole deterministic show with the same checksums, and a
rebuilt page replaces the cached files.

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
QUERY_RUN = ("greetings", "1:esc")  # ?scene= and ?keys= of a short deterministic run
# What a static host serves (README lists the same files).
SITE_FILES = ["index.html", "page.css", "player.js", "controls.js", "loader.js", "sw.js",
              "manifest.webmanifest", "poster.png", "icon-192.png", "icon-512.png", "zelkmirl.js",
              "zelkmirl.wasm", "zelkmirl.dat.gz", "zelkmirl.dat", "mirl-kob.s3m", "mirl-vut.s3m"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


FNV_BASIS = 2166136261
FNV_PRIME = 16777619
RGB_BYTES = 320 * 200 * 3


def fnv1a(data):
    h = FNV_BASIS
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFF
    return h


def native_headless_seconds(native_dir):
    """Wall time of a plain native headless run (no frames written), the fastest of three: the
    speed the page's deterministic run is measured against, not the machine's noise."""
    times = []
    for _ in range(3):
        start = time.monotonic()
        subprocess.run([os.path.join(native_dir, "zelkmirl"), "--headless"],
                       cwd=os.path.join(native_dir, "data"), check=True,
                       stdout=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    return min(times)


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


def read_index(frames_dir):
    """(frame, scene) of every frame in a frame folder's index."""
    with open(os.path.join(frames_dir, "index.txt")) as f:
        return [(int(l.split("\t")[0]), l.rstrip("\n").split("\t")[4]) for l in f
                if not l.startswith("#")]


def native_query_run(native_dir, work):
    """The native program with the options the page's ?scene= and ?keys= stand for."""
    frames = os.path.join(work, "native-query-frames")
    run = subprocess.run([os.path.join(native_dir, "zelkmirl"), "--headless", "--scene",
                          QUERY_RUN[0], "--keys", QUERY_RUN[1], "--frames", frames],
                         cwd=os.path.join(native_dir, "data"), stdout=subprocess.DEVNULL)
    if run.returncode != 1:
        raise RuntimeError("the native run with --keys %s ended with %d, not 1" %
                           (QUERY_RUN[1], run.returncode))
    return frames


def screenshot_mismatch(shot_path, frame_png):
    """Why a screenshot of the canvas is not the native frame, or None when it is: the screenshot
    read at the centre of each of the frame's 320x200 pixels (the canvas is drawn pixelated,
    stretched to 4:3), against the frame through its palette; a colour space on the way may move
    a level or two."""
    with Image.open(shot_path) as shot, Image.open(frame_png) as frame:
        shown = numpy.asarray(shot.convert("RGB"), dtype=numpy.int16)
        want = numpy.asarray(frame.convert("RGB"), dtype=numpy.int16)
    h, w = shown.shape[:2]
    rows = ((numpy.arange(want.shape[0]) + 0.5) * h / want.shape[0]).astype(int)
    cols = ((numpy.arange(want.shape[1]) + 0.5) * w / want.shape[1]).astype(int)
    diff = numpy.abs(shown[rows][:, cols] - want).max(axis=2)
    close = float((diff <= 8).mean())
    if diff.mean() <= 3 and close >= 0.98:
        return None
    return ("the disc screenshot is not the native frame: %.1f %% of its pixels within 8 levels, "
            "%.1f levels apart on average" % (100 * close, diff.mean()))


def native_checksum(frames_dir, frame):
    with Image.open(os.path.join(frames_dir, "frame-%06d.png" % frame)) as picture:
        return "%08x" % fnv1a(picture.convert("RGB").tobytes())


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
def static_server(folder, port):
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", folder, str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_server(port)
        yield
    finally:
        server.terminate()
        server.wait(10)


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


async def animation_frames(page, count):
    """Lets the page draw this many animation frames (the page is alive and showing)."""
    await page.evaluate("new Promise((done) => { let n = 0; const f = () => "
                        "(++n >= %d ? done(true) : requestAnimationFrame(f)); "
                        "requestAnimationFrame(f); })" % count)


async def keys_run(page, base_url):
    """A normal run with sound: P stops the sounding row and the frames, P starts both again,
    Esc ends the show."""
    failures = []
    await start_normal_page(page, base_url)
    sounding = "Module.UTF8ToString(Module._web_overlay_text())"
    await page.wait_for("%s.includes(' row ')" % sounding, 30, "the sounding row")
    await press(page, "p", "KeyP", 80)
    await animation_frames(page, 10)  # a frame already on its way may still arrive
    paused = await page.evaluate("[%s, zelkmirl.frame, zelkmirl.paused]" % sounding)
    await animation_frames(page, 40)
    still = await page.evaluate("[%s, zelkmirl.frame, zelkmirl.paused]" % sounding)
    if not paused[2] or still != paused:
        failures.append("P did not stop the music and the frames: %s, then %s" % (paused, still))
    await press(page, "p", "KeyP", 80)
    try:
        await page.wait_for("!zelkmirl.paused && zelkmirl.frame > %d && %s !== %s" %
                            (paused[1], sounding, json.dumps(paused[0])), 20,
                            "the music and the frames to go on after the second P")
    except RuntimeError as e:
        failures.append(str(e))
    await press(page, "Escape", "Escape", 27)
    await page.wait_for("zelkmirl.ended", 10, "the end of the show after Esc")
    exit_status = await page.evaluate("zelkmirl.exitStatus")
    if exit_status != 1:
        failures.append("Esc ended the show with status %s, not 1" % exit_status)
    return failures


async def click(page, selector, touch=False):
    """A real click (or tap) at the middle of the element: a gesture, as a person makes it."""
    x, y = await page.evaluate("(() => { const r = document.querySelector(%s)"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()" % json.dumps(selector))
    if touch:
        await page.call("Input.dispatchTouchEvent", type="touchStart",
                        touchPoints=[{"x": x, "y": y}])
        await page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        return
    await page.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
    for kind in ("mousePressed", "mouseReleased"):
        await page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                        clickCount=1)


CANVAS_SUM = ("(() => { const c = document.getElementById('screen'); const d = c.getContext('2d')"
              ".getImageData(0, 0, c.width, c.height).data; let h = 2166136261; "
              "for (let i = 0; i < d.length; ++i) { if ((i & 3) === 3) continue; "
              "h = Math.imul(h ^ d[i], 16777619) >>> 0; } "
              "return [c.width, c.height, h.toString(16).padStart(8, '0')]; })()")


async def open_ready_page(page, url):
    if url:
        await page.call("Page.navigate", url=url)
    await page.wait_for("!document.getElementById('play').disabled", 60, "the play control")
    # The poster is drawn when its picture has arrived, before or after the files.
    await page.wait_for("%s[2] !== %s" % (CANVAS_SUM, json.dumps("%08x" % fnv1a(b""))), 10,
                        "the poster")


async def poster_run(page, base_url, poster_path):
    """Before start the canvas holds the poster and the play control shows over it; a real click
    starts the show, whose frames then advance, no faster than the frame clock's 70 Hz."""
    failures = []
    await open_ready_page(page, base_url + "index.html")
    with Image.open(poster_path) as poster:
        want = [poster.width, poster.height, "%08x" % fnv1a(poster.convert("RGB").tobytes())]
    await page.wait_for("JSON.stringify(%s) === %s" %
                        (CANVAS_SUM, json.dumps(json.dumps(want, separators=(",", ":")))), 10,
                        "the poster's colours on the canvas")
    visible = await page.evaluate(
        "(() => { const p = document.getElementById('play').getBoundingClientRect(); "
        "const c = document.getElementById('screen').getBoundingClientRect(); "
        "const hit = document.elementFromPoint(p.x + p.width / 2, p.y + p.height / 2); "
        "return p.width >= 48 && p.left >= c.left && p.right <= c.right && p.top >= c.top && "
        "p.bottom <= c.bottom && !!hit && !!hit.closest('#play'); })()")
    if not visible:
        failures.append("the play control is not visible over the poster")
    await click(page, "#play")
    await page.wait_for("zelkmirl.frame >= 1", 30, "the first frame after the click")
    first = await page.evaluate("[zelkmirl.frame, performance.now()]")
    await page.wait_for("zelkmirl.frame >= %d" % (first[0] + 140), 30, "two seconds of frames")
    last = await page.evaluate("[zelkmirl.frame, performance.now(), zelkmirl.scene, "
                               "document.getElementById('poster').hidden]")
    rate = (last[0] - first[0]) / ((last[1] - first[1]) / 1000)
    if rate > 75:
        failures.append("frames advanced at %.1f Hz, faster than the frame clock" % rate)
    if last[2] != "opening" or not last[3]:
        failures.append("after the click: scene %r, poster hidden %s" % (last[2], last[3]))
    return failures


async def chapter_run(page, base_url):
    """A chapter chosen on the poster starts that scene and puts its link in the address bar;
    the chapter is marked while it plays."""
    failures = []
    await open_ready_page(page, base_url + "index.html")
    await page.evaluate("zelkmirl.scenes = []; zelkmirl.onScene = (s) => zelkmirl.scenes.push(s)")
    await click(page, "#chapters a[data-scene=greetings]")
    await page.wait_for("zelkmirl.scenes.length > 0 && zelkmirl.frame > 10", 30,
                        "the chosen scene")
    seen = await page.evaluate(
        "[zelkmirl.scenes, location.search, "
        "document.querySelector('#chapters a[aria-current]')?.dataset.scene]")
    if seen != [["greetings"], "?scene=greetings", "greetings"]:
        failures.append("the greetings chapter: scenes %s, address %s, marked %s" % tuple(seen))
    return failures


FITS = ("(() => { const c = document.getElementById('screen').getBoundingClientRect(); "
        "const d = document.documentElement; return {canvas: [c.left, c.top, c.right, c.bottom], "
        "view: [innerWidth, innerHeight], page: [d.scrollWidth, d.scrollHeight]}; })()")


async def layout_run(page, base_url, out_dir):
    """At a phone's 360x740 and a desktop's 1920x1080 the page fits the window, canvas and all,
    with nothing to scroll; on the phone a tap on Fullscreen fills the screen with the picture, a
    tap starts the show, a tap pauses, a tap resumes."""
    failures = []
    for width, height, mobile in ((360, 740, True), (1920, 1080, False)):
        await page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                        deviceScaleFactor=2 if mobile else 1, mobile=mobile)
        await page.call("Emulation.setTouchEmulationEnabled", enabled=mobile)
        await open_ready_page(page, base_url + "index.html")
        box = await page.evaluate(FITS)
        left, top, right, bottom = box["canvas"]
        if (left < 0 or top < 0 or right > width + 0.5 or bottom > height + 0.5 or
                box["view"] != [width, height] or box["page"][0] > width or
                box["page"][1] > height):
            failures.append("at %dx%d the page does not fit: %s" % (width, height, box))
        shot = await page.call("Page.captureScreenshot", format="png")
        with open(os.path.join(out_dir, "page-%dx%d.png" % (width, height)), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        if mobile:
            await click(page, "#fullscreen", touch=True)
            await page.wait_for("document.fullscreenElement?.id === 'stage'", 10,
                                "fullscreen after a tap")
            await page.evaluate("document.exitFullscreen()")
            await page.wait_for("!document.fullscreenElement", 10, "the end of fullscreen")
            await click(page, "#play", touch=True)
            await page.wait_for("zelkmirl.frame >= 10", 30, "the show after a tap")
            await click(page, "#screen", touch=True)
            await page.wait_for("zelkmirl.paused", 10, "a pause after a tap")
            await click(page, "#screen", touch=True)
            await page.wait_for("!zelkmirl.paused", 10, "the show going on after a tap")
    await page.call("Emulation.setTouchEmulationEnabled", enabled=False)
    await page.call("Emulation.clearDeviceMetricsOverride")
    return failures


async def query_run(page, base_url):
    """?scene= and ?keys= as the options of the same names, in a deterministic run."""
    await page.call("Page.navigate",
                    url=base_url + "index.html?headless&scene=%s&keys=%s" % QUERY_RUN)
    await page.wait_for("zelkmirl.ended", 60, "the end of the ?scene=&keys= run")
    return await page.evaluate("[zelkmirl.exitStatus, zelkmirl.frames]")


async def missing_file_run(page, site):
    """A file the host lacks: one sentence on the page says which, and the show cannot start."""
    port = free_port()
    with static_server(site, port):
        await page.call("Page.navigate", url="http://127.0.0.1:%d/index.html" % port)
        await page.wait_for("zelkmirl.ended", 30, "the page to give up")
        said = await page.evaluate("[document.getElementById('progress-text').textContent, "
                                   "document.getElementById('play').disabled]")
    want = ["Could not load mirl-vut.s3m (the server answered 404); check the connection and "
            "reload the page.", True]
    return [] if said == want else ["a missing module: the page says %s" % said]


async def offline_run(page, site, worker_script, chapters, want_frames):
    """After one visit the page works without the server; a rebuilt page replaces the cached
    files (after its offer to reload), under a new name, the old cache gone."""
    failures = []
    port = free_port()
    url = "http://127.0.0.1:%d/" % port
    with static_server(site, port):
        # The first visit over a slow line: the progress comes from the streams as they arrive.
        await page.call("Network.enable")
        await page.call("Network.emulateNetworkConditions", offline=False, latency=0,
                        downloadThroughput=1e6, uploadThroughput=-1)
        await page.call("Page.navigate", url=url + "index.html")
        await page.wait_for("(() => { const p = document.getElementById('progress'); "
                            "return p.value > 0 && p.value < 1 && "
                            "document.getElementById('play').disabled && /^Loading [0-9.]+ of "
                            "[0-9.]+ MB \\([0-9]+ %\\)$/.test("
                            "document.getElementById('progress-text').textContent); })()",
                            30, "the loading progress")
        await page.call("Network.emulateNetworkConditions", offline=False, latency=0,
                        downloadThroughput=-1, uploadThroughput=-1)
        await open_ready_page(page, None)
        await page.wait_for("zelkmirl.offline === 'ready'", 60, "the offline copy")
    await page.call("Page.navigate", url=url + "index.html?headless")
    await page.wait_for("zelkmirl.ended", 300, "the end of the show without a server")
    offline = json.loads(await page.evaluate(
        "JSON.stringify([zelkmirl.exitStatus, zelkmirl.frames])"))
    seconds = await page.evaluate("(zelkmirl.endedAtMs - zelkmirl.startedAtMs) / 1000")
    if offline != [0, want_frames]:
        failures.append("without a server the show ended with status %s and %d frames, %d "
                        "different from the first run" %
                        (offline[0], len(offline[1]),
                         sum(a != b for a, b in zip(offline[1], want_frames))))
    # The next build: another style sheet, and the worker's list made again by the build's step.
    with open(os.path.join(site, "page.css"), "a") as f:
        f.write("/* rebuilt */\n")
    subprocess.run(["cmake", "-DPAGE_DIR=" + site, "-DCHAPTERS=" + chapters,
                    "-DWEB_DIR=" + os.path.dirname(worker_script), "-P",
                    os.path.join(os.path.dirname(worker_script), "page_files.cmake")], check=True)
    with open(os.path.join(site, "sw.js")) as f:
        version = f.read().split("const VERSION = '")[1].split("'")[0]
    with static_server(site, port):
        await open_ready_page(page, url + "index.html")
        await page.wait_for("zelkmirl.offline === 'update-ready'", 60, "the offer of the new page")
        await click(page, "#update")
        await page.wait_for("zelkmirl.offline === 'ready' && navigator.serviceWorker.controller",
                            60, "the new page")
        state = await page.evaluate(
            "(async () => { const names = await caches.keys(); "
            "const css = await (await fetch('page.css')).text(); const kept = []; "
            "for (const n of names) for (const r of await (await caches.open(n)).keys()) "
            "kept.push(r.url); return [names, css.includes('/* rebuilt */'), kept]; })()")
    names, rebuilt, kept = state
    if len(names) != 1 or not names[0].endswith(" " + version) or not rebuilt:
        failures.append("after the rebuild: caches %s, new style sheet %s" % (names, rebuilt))
    if any(not k.startswith(url) for k in kept):
        failures.append("the offline copy holds another origin's files: %s" % kept)
    return failures, seconds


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
    names = [n for n in SITE_FILES if n != "zelkmirl.dat"]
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

        query_frames = native_query_run(native_dir, work)
        site = os.path.join(work, "site")
        os.makedirs(site)
        broken = os.path.join(work, "broken-site")
        os.makedirs(broken)
        for name in SITE_FILES:
            shutil.copy(os.path.join(web_dir, name), site)
            if name != "mirl-vut.s3m":
                shutil.copy(os.path.join(web_dir, name), broken)

        async def drive():
            with browser_and_server(web_dir, work) as (devtools_port, base_url):
                page = await open_page(devtools_port)
                result = await deterministic_run(page, base_url, hold, screenshot)
                key_failures = await keys_run(page, base_url)
                key_failures += await poster_run(page, base_url,
                                                 os.path.join(web_dir, "poster.png"))
                key_failures += await chapter_run(page, base_url)
                key_failures += await layout_run(page, base_url, out_dir)
                query = await query_run(page, base_url)
                key_failures += await missing_file_run(page, broken)
                offline_failures, offline_seconds = await offline_run(
                    page, site, os.path.abspath(__file__), os.path.join(web_dir, "chapters.txt"),
                    result["frames"])
                key_failures += offline_failures
                result["offlineSeconds"] = offline_seconds
                normal = await normal_run(page, base_url, NORMAL_SECONDS) if figures else None
                await page.ws.close()
                return result, key_failures, query, normal

        result, key_failures, query, normal = asyncio.run(drive())
        failures += key_failures
        query_want = [1, [[f, native_checksum(query_frames, f), s] for f, s in
                          read_index(query_frames)]]
        if query != query_want:
            failures.append("?scene=%s&keys=%s: status %s and %d frames, the native run's %s and "
                            "%d" % (*QUERY_RUN, query[0], len(query[1]), query_want[0],
                                    len(query_want[1])))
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
        mismatch = screenshot_mismatch(screenshot, frame_path(frames_dir, hold))
        if mismatch:
            failures.append(mismatch)
        print("frames compared with the native run: all %d, %d differ" %
              (len(index), len(differing)))
        # The run stood still while the screenshot was taken: that time is not the show's.
        first_seconds = (result["endedMs"] - result["startedMs"] - result["heldMs"]) / 1000
        # The page's two deterministic runs (the first while the browser still compiles the
        # program's hot code, the offline one after it) against the fastest of three native runs:
        # the faster page run is the ratio's.
        browser_seconds = min(first_seconds, result.get("offlineSeconds") or first_seconds)
        print("page load to first frame: %.0f ms; the deterministic run's %d frames took %.1f s "
              "(the offline run %.1f s), a native headless run %.1f s (load average %.1f)" %
              (result["firstFrameMs"], len(browser_frames), first_seconds,
               result.get("offlineSeconds") or 0, native_seconds, os.getloadavg()[0]))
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
