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

The player, with real clicks and keys: Play focuses the picture without a ring (Tab shows one),
a chapter while playing moves there without a reload, the address bar follows, Esc returns to
the poster and Play again starts a new run; an early click while the files arrive starts the
show when they are in; without Web Audio one sentence says so and the show plays; the layout
stays put under a long status line, no text on a phone is under 12 px, link previews and icons
are there, F toggles fullscreen. Seeks: ?t= in a deterministic run gives the whole run's frames
from there on; a drag on the seek bar, seeks to a table of moments and a frame step land on the
whole run's frame of their moment (the canvas's checksum), and the Share link opens on the same
picture; on a phone a finger's drag on the bar seeks. Prints each seek's time, request to
landed picture, and the worst. The player's and
the seeks' checks run in Firefox ESR too (WebDriver BiDi), when it is installed.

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
              "manifest.webmanifest", "poster.png", "icon-192.png", "icon-512.png", "icon-180.png",
              "icon-maskable-512.png", "storyboard.jpg", "zelkmirl.js",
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


class PageBase:
    """What the checks need of a page in either browser: evaluate, wait, navigate, real input."""
    name = ""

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
        raise RuntimeError("%s: timed out waiting for %s; page: %s" % (self.name, what, state))


class Page(PageBase):
    """One page target over the DevTools protocol."""
    name = "Chromium"

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0

    async def navigate(self, url):
        await self.call("Page.navigate", url=url)

    async def click_at(self, x, y):
        await self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        for kind in ("mousePressed", "mouseReleased"):
            await self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                            clickCount=1)

    async def drag(self, x0, x1, y):
        """A mouse drag from x0 to x1 at height y, in steps."""
        await self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x0, y=y)
        await self.call("Input.dispatchMouseEvent", type="mousePressed", x=x0, y=y,
                        button="left", clickCount=1)
        for i in range(1, 9):
            await self.call("Input.dispatchMouseEvent", type="mouseMoved",
                            x=x0 + (x1 - x0) * i / 8, y=y, button="left", buttons=1)
        await self.call("Input.dispatchMouseEvent", type="mouseReleased", x=x1, y=y,
                        button="left", clickCount=1)

    async def press_key(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            await self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                            windowsVirtualKeyCode=key_code)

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


# WebDriver BiDi's codes of the keys the checks press.
BIDI_KEYS = {"Escape": "\ue00c", "Tab": "\ue004", "ArrowLeft": "\ue012", "ArrowRight": "\ue014",
             "Home": "\ue011", "PageDown": "\ue00f", "PageUp": "\ue00e"}


class FirefoxPage(PageBase):
    """Firefox's tab over WebDriver BiDi."""
    name = "Firefox"

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.context = None

    async def call(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        await self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            message = json.loads(await self.ws.recv())
            if message.get("id") == my_id:
                if message.get("type") == "error":
                    raise RuntimeError("%s: %s: %s" % (method, message.get("error"),
                                                       message.get("message")))
                return message.get("result", {})

    async def evaluate(self, expression, gesture=False):
        # Values come back as JSON text: BiDi's own serialisation is not the page's JSON.
        result = await self.call(
            "script.evaluate", expression="(async () => JSON.stringify(await (%s)))()" %
            expression, target={"context": self.context}, awaitPromise=True,
            userActivation=gesture)
        if result.get("type") == "exception":
            raise RuntimeError("page: %s" % result["exceptionDetails"].get("text"))
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    async def navigate(self, url):
        await self.call("browsingContext.navigate", context=self.context, url=url,
                        wait="interactive")

    async def pointer(self, actions):
        await self.call("input.performActions", context=self.context, actions=[
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": actions}])

    async def click_at(self, x, y):
        await self.pointer([{"type": "pointerMove", "x": int(x), "y": int(y)},
                            {"type": "pointerDown", "button": 0},
                            {"type": "pointerUp", "button": 0}])

    async def drag(self, x0, x1, y):
        moves = [{"type": "pointerMove", "x": int(x0 + (x1 - x0) * i / 8), "y": int(y),
                  "duration": 20} for i in range(1, 9)]
        await self.pointer([{"type": "pointerMove", "x": int(x0), "y": int(y)},
                            {"type": "pointerDown", "button": 0}, *moves,
                            {"type": "pointerUp", "button": 0}])

    async def press_key(self, key, code, key_code):
        value = BIDI_KEYS.get(key, key)
        await self.call("input.performActions", context=self.context, actions=[
            {"type": "key", "id": "keyboard",
             "actions": [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}])


@contextlib.contextmanager
def firefox(work):
    """Firefox ESR headless with its WebDriver BiDi agent on a free port; None when it is not
    installed."""
    if not shutil.which("firefox-esr"):
        yield None
        return
    port = free_port()
    profile = os.path.join(work, "firefox-profile")
    os.makedirs(profile)
    # Sound may start without a gesture, as in the Chromium runs; the page still makes one.
    with open(os.path.join(profile, "user.js"), "w") as f:
        f.write('user_pref("media.autoplay.default", 0);\n'
                'user_pref("browser.shell.checkDefaultBrowser", false);\n')
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_CONFIG_HOME=os.path.join(work, "config"), MOZ_HEADLESS="1")
    browser = subprocess.Popen(["firefox-esr", "--headless", "--no-remote", "--profile", profile,
                                "--remote-debugging-port=%d" % port, "about:blank"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=env)
    try:
        deadline = time.monotonic() + 60
        while "WebDriver BiDi listening" not in browser.stderr.readline():
            if time.monotonic() > deadline or browser.poll() is not None:
                raise RuntimeError("Firefox did not start its WebDriver BiDi agent")
        yield port
    finally:
        browser.terminate()
        browser.wait(10)


async def open_firefox_page(port):
    ws = await websockets.connect("ws://127.0.0.1:%d/session" % port, max_size=64 << 20)
    page = FirefoxPage(ws)
    await page.call("session.new", capabilities={})
    tree = await page.call("browsingContext.getTree")
    page.context = tree["contexts"][0]["context"]
    return page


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
    await page.press_key(key, code, key_code)


async def start_normal_page(page, base_url):
    await page.call("Page.navigate", url=base_url + "index.html")
    await page.wait_for("zelkmirl.ready", 60, "the files")
    await page.evaluate("document.getElementById('play').click()", gesture=True)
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
    sounding = "zelkmirl.overlayText()"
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
    await page.click_at(x, y)


CANVAS_SUM = ("(() => { const c = document.getElementById('screen'); const d = c.getContext('2d')"
              ".getImageData(0, 0, c.width, c.height).data; let h = 2166136261; "
              "for (let i = 0; i < d.length; ++i) { if ((i & 3) === 3) continue; "
              "h = Math.imul(h ^ d[i], 16777619) >>> 0; } "
              "return [c.width, c.height, h.toString(16).padStart(8, '0')]; })()")


async def open_ready_page(page, url):
    if url:
        await page.call("Page.navigate", url=url)
    await page.wait_for("zelkmirl.ready", 60, "the files")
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


async def element_center(page, selector):
    return await page.evaluate("(() => { const r = document.querySelector(%s)"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()" % json.dumps(selector))


PLAYER_STATE = ("({frame: zelkmirl.frame, scene: zelkmirl.scene, time: zelkmirl.time, "
                "runs: zelkmirl.runs, ended: zelkmirl.ended, status: zelkmirl.exitStatus, "
                "paused: zelkmirl.paused, address: location.search, "
                "poster: !document.getElementById('poster').hidden, "
                "again: !document.getElementById('play-again').hidden, "
                "line: document.getElementById('status-text').textContent, "
                "focus: document.activeElement && document.activeElement.id, "
                "ring: getComputedStyle(document.activeElement).outlineStyle, "
                "kept: window.zelkmirlCheck === 1, focused: document.hasFocus()})")


async def player_run(page, base_url):
    """The page as a player, with real clicks and keys: the play control starts the show (the
    picture focused, without a ring), a chapter while it plays moves there without a reload, P
    puts the moment in the address bar, Esc returns to the poster with Play again, which starts
    the show again; Tab then shows the focus ring."""
    failures = []
    where = page.name
    await page.navigate(base_url + "index.html")
    await page.wait_for("zelkmirl.ready", 60, "the files")
    await page.evaluate("window.zelkmirlCheck = 1")
    await click(page, "#play")
    await page.wait_for("zelkmirl.frame >= 10", 30, "the show after a click on Play")
    state = await page.evaluate(PLAYER_STATE)
    # A window without the system's focus (Firefox headless) matches no :focus at all.
    rings = state["focused"]
    if not rings:
        print("%s: the window has no focus here, so the focus rings were not checked" % where)
    if state["focus"] != "screen" or (rings and state["ring"] != "none") or state["poster"]:
        failures.append("%s: after a click on Play: %s" % (where, state))
    await click(page, "#chapters a[data-scene=tree]")
    await page.wait_for("zelkmirl.scene === 'tree' && zelkmirl.frame >= 10", 30,
                        "the tree chapter while playing")
    state = await page.evaluate(PLAYER_STATE)
    if (not state["kept"] or state["poster"] or state["address"] != "?scene=tree" or
            not 184 <= state["time"] < 200):
        failures.append("%s: a chapter while playing: %s" % (where, state))
    await press(page, "p", "KeyP", 80)
    await page.wait_for("zelkmirl.paused", 10, "the pause")
    state = await page.evaluate(PLAYER_STATE)
    if not state["address"].startswith("?t=") or \
            abs(float(state["address"][3:]) - state["time"]) > 0.06:
        failures.append("%s: paused, the address is %s at %.2f s" %
                        (where, state["address"], state["time"]))
    await press(page, "p", "KeyP", 80)
    runs = state["runs"]
    await press(page, "Escape", "Escape", 27)
    await page.wait_for("zelkmirl.ended", 10, "the end after Esc")
    await animation_frames(page, 5)
    state = await page.evaluate(PLAYER_STATE)
    if (state["status"] != 1 or not state["poster"] or not state["again"] or
            state["line"] != "The show was stopped."):
        failures.append("%s: after Esc: %s" % (where, state))
    await click(page, "#play")
    await page.wait_for("!zelkmirl.ended && zelkmirl.frame >= 10", 30, "the show played again")
    state = await page.evaluate(PLAYER_STATE)
    if state["runs"] != runs + 1 or state["scene"] != "opening" or not state["kept"]:
        failures.append("%s: Play again: %s" % (where, state))
    await press(page, "Tab", "Tab", 9)
    state = await page.evaluate(PLAYER_STATE)
    if (rings and state["ring"] in ("none", None)) or state["focus"] == "screen":
        failures.append("%s: after Tab the focus shows no ring: %s" % (where, state))
    await press(page, "Escape", "Escape", 27)
    return failures


async def early_click_run(page, base_url):
    """Over a slow line a click on the play control while the files arrive says so and starts
    the show once they are in, with no second click."""
    await page.call("Network.enable")
    await page.call("Network.setCacheDisabled", cacheDisabled=True)
    await page.call("Network.setBypassServiceWorker", bypass=True)
    await page.call("Network.emulateNetworkConditions", offline=False, latency=0,
                    downloadThroughput=1e6, uploadThroughput=-1)
    failures = []
    try:
        await page.navigate(base_url + "index.html")
        await page.wait_for("document.getElementById('progress').value > 0", 30, "the loading")
        await click(page, "#play")
        said = await page.evaluate("[zelkmirl.ready, document.getElementById('progress-text')"
                                   ".textContent]")
        await page.wait_for("zelkmirl.frame >= 10", 60, "the show after the early click")
        if said[0] or not said[1].startswith("Starting"):
            failures.append("an early click: ready %s, the poster says %r" % tuple(said))
    finally:
        await page.call("Network.emulateNetworkConditions", offline=False, latency=0,
                        downloadThroughput=-1, uploadThroughput=-1)
        await page.call("Network.setCacheDisabled", cacheDisabled=False)
        await page.call("Network.setBypassServiceWorker", bypass=False)
    return failures


async def silent_run(page, base_url):
    """Without Web Audio the page says so in one sentence and the show plays, silently."""
    script = await page.call("Page.addScriptToEvaluateOnNewDocument",
                             source="delete window.AudioContext; delete window.webkitAudioContext;")
    try:
        await open_ready_page(page, base_url + "index.html")
        before = await page.evaluate("document.getElementById('status-text').textContent")
        await click(page, "#play")
        await page.wait_for("zelkmirl.frame >= 70", 30, "the silent show")
        after = await page.evaluate("[document.getElementById('status-text').textContent, "
                                    "zelkmirl.silent]")
    finally:
        await page.call("Page.removeScriptToEvaluateOnNewDocument",
                        identifier=script["identifier"])
    want = ["Press Play to start the show (this browser plays it without sound).",
            ["This browser has no Web Audio, so the show plays without sound.", True]]
    return [] if [before, after] == want else ["without Web Audio the page says %s, then %s" %
                                               (before, after)]


# Every element's box of the layout's parts, to compare.
BOXES = ("(() => { const box = (e) => { const r = e.getBoundingClientRect(); "
         "return [r.left, r.top, r.width, r.height].map(Math.round); }; "
         "return {screen: box(document.getElementById('screen')), "
         "seek: box(document.getElementById('seek')), "
         "chapters: Array.from(document.querySelectorAll('#chapters li')).map(box)}; })()")

# Visible text smaller than 12 px: [tag#id, size] of each element that holds some.
SMALL_TEXT = ("(() => { const small = []; const walk = document.createTreeWalker(document.body, "
              "NodeFilter.SHOW_TEXT); for (let n = walk.nextNode(); n; n = walk.nextNode()) { "
              "const e = n.parentElement; if (!n.textContent.trim() || !e.getClientRects().length)"
              " continue; const size = parseFloat(getComputedStyle(e).fontSize); "
              "if (size < 12) small.push([e.tagName + '#' + e.id, size]); } return small; })()")


async def page_parts_run(page, base_url):
    """The layout stays put while the status line grows; on a phone no text is under 12 px; no
    <pre> has a name; link previews have the poster; F toggles fullscreen; the manifest has a
    maskable icon and every icon and picture it names is there."""
    failures = []
    await page.call("Emulation.setDeviceMetricsOverride", width=1280, height=800,
                    deviceScaleFactor=1, mobile=False)
    await open_ready_page(page, base_url + "index.html")
    before = await page.evaluate(BOXES)
    await page.evaluate("controls.say('A long sentence that goes on ' + 'and on '.repeat(40))")
    await animation_frames(page, 2)
    after = await page.evaluate(BOXES)
    if after != before:
        failures.append("a long status line moved the layout: %s, then %s" % (before, after))
    await press(page, "f", "KeyF", 70)
    await page.wait_for("document.fullscreenElement?.id === 'stage'", 10, "fullscreen after F")
    await press(page, "f", "KeyF", 70)
    await page.wait_for("!document.fullscreenElement", 10, "the end of fullscreen after F")
    parts = await page.evaluate(
        "(async () => { const meta = (k) => document.querySelector(`meta[property='${k}'], "
        "meta[name='${k}']`)?.content; const manifest = await (await fetch("
        "document.querySelector('link[rel=manifest]').href)).json(); const icons = ["
        "document.querySelector('link[rel=apple-touch-icon]').href, meta('og:image'), "
        "meta('twitter:image'), ...manifest.icons.map((i) => i.src)]; const found = []; "
        "for (const i of icons) found.push((await fetch(i)).ok); return {image: meta('og:image'),"
        " card: meta('twitter:card'), found, maskable: manifest.icons.some((i) => "
        "i.purpose === 'maskable'), named: document.querySelectorAll('pre[aria-label], "
        "pre[aria-labelledby]').length}; })()")
    if (parts["image"] != "poster.png" or parts["card"] != "summary_large_image" or
            not all(parts["found"]) or not parts["maskable"] or parts["named"]):
        failures.append("the page's parts: %s" % parts)
    await page.call("Emulation.setDeviceMetricsOverride", width=360, height=740,
                    deviceScaleFactor=2, mobile=True)
    await open_ready_page(page, base_url + "index.html")
    small = await page.evaluate(SMALL_TEXT)
    if small:
        failures.append("text under 12 px on a phone: %s" % small)
    await page.call("Emulation.clearDeviceMetricsOverride")
    return failures


def read_times(frames_dir):
    """{frame: show seconds} of a frame folder's index."""
    with open(os.path.join(frames_dir, "index.txt")) as f:
        return {int(l.split("\t")[0]): float(l.split("\t")[1]) for l in f
                if not l.startswith("#")}


# Moments the seeks go to: a scene's first frame, the middle of the opening's echo, the tree's
# growth, the last frames of the longest scene (the longest run-up), inside the slideshow, the
# scroller's credits, and the show's start.
SEEK_MOMENTS = [76.81, 38.0, 230.0, 184.5, 290.0, 400.0, 0.0]
# Moments whose picture no frame of a whole run's --frames holds (the palette changes after the
# last frame was copied: the objects' fade-out, the slideshow's cross-fades): their seeks are
# timed and their moment and frame checked, not their picture.
FADING = [184.5, 290.0]
BLACK = "%08x" % fnv1a(bytes(RGB_BYTES))
FRAME_SECONDS = 1 / 70.086


def frame_at(times, seconds):
    """The frame on the screen at a moment: the last one whose time is not after it (0 before
    the first)."""
    best = 0
    for frame, t in times.items():
        if t <= seconds + 1e-6 and frame > best:
            best = frame
    return best


async def shown_frame(page):
    """The picture on the canvas once a seek has landed: [frame, show seconds, canvas sum]."""
    await page.wait_for("zelkmirl.seekLanded", 10, "the seek to land")
    await animation_frames(page, 3)
    return await page.evaluate("[zelkmirl.frame, zelkmirl.time, %s[2]]" % CANVAS_SUM)


def native_moment(native_dir, work, hz, seconds):
    """[frame, checksum] of what a whole headless run with the frame clock at `hz` shows at
    `seconds` ([0, None] before its first frame), from a native run that starts a little before
    (--start gives the whole run's frames; the slideshow holds a picture for seconds)."""
    frames = os.path.join(work, "moment-frames")
    shutil.rmtree(frames, ignore_errors=True)
    start = max(0.0, seconds - 6)
    args = [os.path.join(native_dir, "zelkmirl"), "--headless", "--fps", repr(hz),
            "--duration", "%.6f" % (seconds - start + 0.1), "--frames", frames]
    if start > 0:
        args += ["--start", "%.6f" % start]
    subprocess.run(args, cwd=os.path.join(native_dir, "data"), check=True,
                   stdout=subprocess.DEVNULL)
    frame = frame_at(read_times(frames), seconds)
    return [frame, native_checksum(frames, frame) if frame else None]


async def seek_run(page, base_url, native_dir, work, native_sums, times):
    """Seeks land on a whole run's frames: ?t= in a deterministic run (its frames from there on
    are the whole run's); in a page that plays, a real drag on the seek bar, seeks to a table of
    moments and a frame step, each while paused and checked against a whole native run at the
    page's frame clock (its rate comes from the display's refresh), on the first tick at or
    after the moment; the Share link of the paused moment opens a page that lands there.
    Returns the failures and the seeks' [moment, milliseconds]."""
    failures = []
    where = page.name
    for t in (SEEK_MOMENTS[1], SEEK_MOMENTS[3]):
        # The last page (a whole run) is marked: the navigation may be answered while it stands.
        await page.evaluate("window.lastPage = true")
        await page.navigate(base_url + "index.html?headless&t=%s" % t)
        await page.wait_for("!window.lastPage && (zelkmirl.frames.length >= 300 || zelkmirl.ended)",
                            120, "300 frames from ?t=%s" % t)
        got = (await page.evaluate("zelkmirl.frames.slice(0, 300)"))
        want_first = frame_at(times, t)
        wrong = [f for f in got if native_sums.get(f[0]) != f[1]]
        if not got or got[0][0] not in (want_first, want_first + 1) or wrong:
            state = await page.evaluate(
                "JSON.stringify({ended: zelkmirl.ended, status: zelkmirl.exitStatus, "
                "text: document.getElementById('text').textContent.slice(-300)})")
            failures.append("%s: ?t=%s: first frame %s (the whole run's %d there), %d of %d "
                            "frames differ; page: %s" % (where, t, got[0][0] if got else None,
                                                         want_first, len(wrong), len(got), state))
    await page.navigate(base_url + "index.html")
    await page.wait_for("zelkmirl.ready", 60, "the files")
    await click(page, "#play")
    await page.wait_for("zelkmirl.frame >= 10 && zelkmirl.frameHz > 0", 30, "the show")
    await press(page, "p", "KeyP", 80)
    await page.wait_for("zelkmirl.paused", 10, "the pause")
    hz = await page.evaluate("zelkmirl.frameHz")
    tick = 1 / hz

    async def check(what, target):
        frame, seconds, canvas = await shown_frame(page)
        want = native_moment(native_dir, work, hz, seconds)
        if target in FADING:
            want[1] = canvas
        if want[0] == 0:
            # Before the first frame's tick the screen is black (the first frame may wait in
            # video memory for its tick, and counts).
            want = [frame if frame in (0, 1) else 0, BLACK]
        if (not target - 1e-6 <= seconds < target + tick + 1e-6 or [frame, canvas] != want):
            failures.append("%s: %s to %.3f s: frame %d at %.4f s, canvas %s; a whole run at "
                            "%.3f Hz shows frame %d (%s)" % (where, what, target, frame, seconds,
                                                              canvas, hz, want[0], want[1]))
        return frame, seconds, canvas

    # A real drag on the bar, from a tenth of it to 45 %.
    box = await page.evaluate("(() => { const r = document.getElementById('seek')"
                              ".getBoundingClientRect(); return [r.x, r.width, r.y + r.height / 2];"
                              " })()")
    await page.evaluate("zelkmirl.seekLanded = false")
    await page.drag(box[0] + box[1] * 0.1, box[0] + box[1] * 0.45, box[2])
    await page.wait_for("zelkmirl.seekLanded", 10, "the seek of the drag")
    end, target = await page.evaluate("[player.show.end, zelkmirl.seeks.at(-1)[0]]")
    if abs(target / end - 0.45) > 0.01:
        failures.append("%s: a drag to 45 %% of the bar went to %.2f s of %.2f" %
                        (where, target, end))
    await check("a drag on the seek bar", target)
    for t in SEEK_MOMENTS:
        await page.evaluate("(zelkmirl.seekLanded = false, controls.seekTo(%s))" % t)
        await check("a seek", t)
    # A frame forward while paused, and the link of that moment.
    before = await page.evaluate("zelkmirl.time")
    await page.evaluate("zelkmirl.seekLanded = false")
    await press(page, ".", "Period", 190)
    frame, seconds, canvas = await check("a frame step", before + tick - 1e-6)
    seeks = await page.evaluate("zelkmirl.seeks")
    await click(page, "#share")
    await page.wait_for("zelkmirl.sharedLink", 10, "the shared link")
    link = await page.evaluate("zelkmirl.sharedLink")
    await page.navigate(link)
    await page.wait_for("zelkmirl.ready", 60, "the shared page")
    await click(page, "#play")
    await page.wait_for("zelkmirl.seekLanded", 30, "the shared moment")
    landed = await page.evaluate("zelkmirl.landedAt")
    if not (link.endswith("?t=%g" % (int(seconds * 1000) / 1000)) and
            seconds - 1e-4 <= landed < seconds + 0.1):
        failures.append("%s: the moment %.4f s was shared as %s, which lands at %.4f s" %
                        (where, seconds, link, landed))
    await press(page, "Escape", "Escape", 27)
    return failures, seeks


async def touch_seek_run(page, base_url):
    """On a phone a finger drags the seek bar: the show moves to where the finger left it."""
    failures = []
    await page.call("Emulation.setDeviceMetricsOverride", width=360, height=740,
                    deviceScaleFactor=2, mobile=True)
    await page.call("Emulation.setTouchEmulationEnabled", enabled=True)
    try:
        await open_ready_page(page, base_url + "index.html")
        await click(page, "#play", touch=True)
        await page.wait_for("zelkmirl.frame >= 10", 30, "the show after a tap")
        x0, width, y = await page.evaluate(
            "(() => { const r = document.getElementById('seek').getBoundingClientRect(); "
            "return [r.x, r.width, r.y + r.height / 2]; })()")
        await page.evaluate("zelkmirl.seekLanded = false")
        await page.call("Input.dispatchTouchEvent", type="touchStart",
                        touchPoints=[{"x": x0 + width * 0.2, "y": y}])
        for i in range(1, 9):
            await page.call("Input.dispatchTouchEvent", type="touchMove",
                            touchPoints=[{"x": x0 + width * (0.2 + 0.5 * i / 8), "y": y}])
        await page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        await page.wait_for("zelkmirl.seekLanded", 10, "the seek of the finger's drag")
        end, target, time = await page.evaluate(
            "[player.show.end, zelkmirl.seeks.at(-1)[0], zelkmirl.time]")
        if abs(target / end - 0.7) > 0.02 or not target <= time < target + 1:
            failures.append("a finger's drag to 70 %% of the bar went to %.2f s, the show is at "
                            "%.2f s" % (target, time))
        await press(page, "Escape", "Escape", 27)
    finally:
        await page.call("Emulation.setTouchEmulationEnabled", enabled=False)
        await page.call("Emulation.clearDeviceMetricsOverride")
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
                            "!zelkmirl.ready && /^Loading [0-9.]+ of "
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
                    "-DSTORYBOARD=" + os.path.join(os.path.dirname(chapters), "storyboard.json"),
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


async def firefox_runs(work, base_url, query_frames, native_dir, native_sums, times):
    """The player's and the seeks' checks in Firefox ESR, and a deterministic run of
    ?scene=&keys= against the native frames."""
    with firefox(work) as port:
        if port is None:
            print("Firefox ESR is not installed: its checks did not run")
            return [], []
        page = await open_firefox_page(port)
        failures = await player_run(page, base_url)
        seek_failures, seeks = await seek_run(page, base_url, native_dir, work, native_sums,
                                              times)
        failures += seek_failures
        await page.navigate(base_url + "index.html?headless&scene=%s&keys=%s" % QUERY_RUN)
        await page.wait_for("zelkmirl.ended", 60, "the end of the ?scene=&keys= run")
        query = await page.evaluate("[zelkmirl.exitStatus, zelkmirl.frames]")
        if query != [1, query_frames]:
            failures.append("Firefox: ?scene=%s&keys=%s: status %s and %d frames, %d of them "
                            "different" % (*QUERY_RUN, query[0], len(query[1]),
                                           sum(a != b for a, b in zip(query[1], query_frames))))
        await page.ws.close()
        print("Firefox ESR: the player's checks ran")
        return failures, seeks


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
    position = await page.evaluate("zelkmirl.overlayText()")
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

        query_want_frames = [[f, native_checksum(query_frames, f), s] for f, s in
                             read_index(query_frames)]

        async def drive():
            with browser_and_server(web_dir, work) as (devtools_port, base_url):
                page = await open_page(devtools_port)
                result = await deterministic_run(page, base_url, hold, screenshot)
                key_failures = await keys_run(page, base_url)
                key_failures += await poster_run(page, base_url,
                                                 os.path.join(web_dir, "poster.png"))
                key_failures += await chapter_run(page, base_url)
                key_failures += await player_run(page, base_url)
                key_failures += await early_click_run(page, base_url)
                key_failures += await silent_run(page, base_url)
                key_failures += await page_parts_run(page, base_url)
                key_failures += await touch_seek_run(page, base_url)
                seek_failures, seeks = await seek_run(page, base_url, native_dir, work,
                                                      native_sums, times)
                key_failures += seek_failures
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
                firefox_failures, firefox_seeks = await firefox_runs(
                    work, base_url, query_want_frames, native_dir, native_sums, times)
                key_failures += firefox_failures
                return result, key_failures, query, normal, seeks, firefox_seeks

        times = read_times(frames_dir)
        result, key_failures, query, normal, seeks, firefox_seeks = asyncio.run(drive())
        failures += key_failures
        query_want = [1, query_want_frames]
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
        for browser, done in (("Chromium", seeks), ("Firefox", firefox_seeks)):
            if not done:
                continue
            worst = max(done, key=lambda s: s[1])
            print("%s: page seeks, request to the landed picture (paused): %s; worst %.0f ms "
                  "(to %.1f s)" % (browser, ", ".join("%.1f s %.0f ms" % (t, ms)
                                                      for t, ms in done), worst[1], worst[0]))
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
