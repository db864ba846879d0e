// The page around the browser build: the canvas, sound, keys, the data files, and the report of
// a deterministic run (?headless) that tests read from window.zelkmirl.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const holdFrame = params.has('hold') ? Number(params.get('hold')) : -1;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', {alpha: false});
  const text = document.getElementById('text');
  const overlay = document.getElementById('overlay');
  const startButton = document.getElementById('start');
  const status = document.getElementById('status');
  const DATA_FILES = ['zelkmirl.dat', 'mirl-kob.s3m', 'mirl-vut.s3m'];

  // What a test (or a curious viewer) reads: frames with their checksums, trace events, timings.
  const report = {
    headless: headless,
    frames: [],        // [frame number, checksum (hex), scene]
    events: [],        // trace lines
    onFrame: null,     // hooks a page script may set: onFrame(frame, checksum, scene),
    onEvent: null,     // onEvent(trace line)
    ended: false,
    exitStatus: null,
    loadToFirstFrameMs: null,     // deterministic run: page load to its first frame
    startToFirstFrameMs: null,    // normal run: from the start button to the first frame
    startedAtMs: null, // when the program started (page time)
    heldMs: 0,         // how long a deterministic run stood held (?hold)
    presents: 0,
    audioRestarts: 0,  // times the sound queue ran dry (the page was busy) and started again
    held: false,
    resume() {
      if (report.held) report.heldMs += performance.now() - heldSince;
      holding = false;
      report.held = false;
    },
  };
  window.zelkmirl = report;
  let holding = holdFrame >= 0;
  let heldSince = 0;
  let started = false;
  let startedAt = 0;

  function printLine(line) {
    text.textContent += line + '\n';
    text.scrollTop = text.scrollHeight;
  }

  // Animation frames: the refresh measurement, then one present per refresh. It locks once nearly
  // all of the last 30 frames came one refresh after another (within 5 %), so the page's own
  // loading does not spoil it; after 120 frames without that it reports what it saw, unlocked.
  const refreshTimes = [];
  let refreshFrames = 0;
  let refresh = {hz: 0, locked: false};
  function measureRefresh(t) {
    if (refresh.hz > 0) return;
    refreshTimes.push(t);
    if (refreshTimes.length > 31) refreshTimes.shift();
    if (refreshTimes.length < 31) return;
    const gaps = [];
    for (let i = 1; i < refreshTimes.length; ++i) gaps.push(refreshTimes[i] - refreshTimes[i - 1]);
    const median = gaps.slice().sort((a, b) => a - b)[gaps.length >> 1];
    const near = gaps.filter((g) => Math.abs(g - median) <= median * 0.05).length;
    const steady = median > 0 && near >= gaps.length * 0.9;
    if (steady || ++refreshFrames >= 90) refresh = {hz: 1000 / median, locked: steady};
  }

  let overlayOn = false;
  function animationFrame(t) {
    measureRefresh(t);
    if (started && !report.ended) {
      Module._web_audio_pump();
      Module._web_present();
      if (overlayOn) overlay.textContent = Module.UTF8ToString(Module._web_overlay_text()) +
                                           '  ' + fps.toFixed(1) + ' fps';
    }
    requestAnimationFrame(animationFrame);
  }
  requestAnimationFrame(animationFrame);

  // Frames shown per second, for the overlay.
  let fps = 0, presentsAtLastSecond = 0;
  setInterval(() => {
    fps = report.presents - presentsAtLastSecond;
    presentsAtLastSecond = report.presents;
  }, 1000);

  // Naps of the show: a timer for a millisecond or more, else just a turn of the event loop.
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => { const f = turns.shift(); if (f) f(); };
  function nap(ms, wakeUp) {
    if (ms >= 1) {
      setTimeout(wakeUp, ms);
    } else {
      turns.push(wakeUp);
      channel.port2.postMessage(0);
    }
  }

  Module.zPage = {
    // The show's nap (an Asyncify sleep). Once it has napped, main's return or exit arrives at
    // the end of a nap, through Asyncify's promise handlers.
    sleep(asyncify, ms) {
      if (!asyncify.asyncPromiseHandlers) {
        asyncify.asyncPromiseHandlers = {
          resolve: (code) => ended(code),
          reject: (e) => ended(e && typeof e.status === 'number' ? e.status : -1, e),
        };
      }
      asyncify.handleSleep((wakeUp) => nap(ms, wakeUp));
    },
    // The picture: 320x200 in graphics mode, 720x400 for the text screen; both shown 4:3.
    putImage(pointer, width, height) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, width * height * 4);
      context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
      ++report.presents;
    },
    refreshHz: () => refresh.hz,
    refreshLocked: () => refresh.locked,
    reportFrame(frame, checksum, scene) {
      if (report.loadToFirstFrameMs === null) report.loadToFirstFrameMs = performance.now();
      const entry = [frame, (checksum >>> 0).toString(16).padStart(8, '0'), scene];
      report.frames.push(entry);
      if (report.onFrame) report.onFrame(...entry);
      if (frame === holdFrame && holding) {
        report.held = true;
        heldSince = performance.now();
      }
    },
    reportEvent(line) {
      report.events.push(line);
      if (report.onEvent) report.onEvent(line);
    },
    firstFrame() { report.startToFirstFrameMs = performance.now() - startedAt; },
    holds: (frame) => holding && frame >= holdFrame,
  };

  // Sound: made by the start button, since browsers start audio only after a gesture.
  function makeAudio() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return null;
    let ctx;
    try {
      ctx = new AudioContextClass({sampleRate: 44100, latencyHint: 'interactive'});
    } catch (e) {
      try { ctx = new AudioContextClass(); } catch (e2) { return null; }
    }
    ctx.resume();
    return {
      ready: () => ctx.state !== 'closed',
      rate: () => ctx.sampleRate,
      queueTime: () => ctx.currentTime,
      // The context time of the sample the listener hears now.
      soundingTime() {
        if (ctx.getOutputTimestamp) {
          const ts = ctx.getOutputTimestamp();
          if (ts.performanceTime > 0 && ctx.state === 'running') {
            const t = ts.contextTime + (performance.now() - ts.performanceTime) / 1000;
            return Math.min(t, ctx.currentTime);
          }
        }
        return ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0);
      },
      queue(left, right, frames, when) {
        const buffer = ctx.createBuffer(2, frames, ctx.sampleRate);
        buffer.copyToChannel(Module.HEAPF32.subarray(left >> 2, (left >> 2) + frames), 0);
        buffer.copyToChannel(Module.HEAPF32.subarray(right >> 2, (right >> 2) + frames), 1);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(ctx.destination);
        source.start(when);
      },
      pause(paused) { if (paused) ctx.suspend(); else ctx.resume(); },
      restarted() { ++report.audioRestarts; },
    };
  }

  // Keys: set-1 scan codes by key position, characters as a PC keyboard gives them.
  const SCAN_CODES = {
    Escape: 1, Minus: 12, Equal: 13, Backspace: 14, Tab: 15, BracketLeft: 26, BracketRight: 27,
    Enter: 28, NumpadEnter: 28, Semicolon: 39, Quote: 40, Backquote: 41, Backslash: 43,
    Comma: 51, Period: 52, Slash: 53, NumpadMultiply: 55, Space: 57, Home: 71, ArrowUp: 72,
    PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80, PageDown: 81, Insert: 82,
    Delete: 83,
  };
  '1234567890'.split('').forEach((d, i) => { SCAN_CODES['Digit' + d] = 2 + i; });
  [['QWERTYUIOP', 16], ['ASDFGHJKL', 30], ['ZXCVBNM', 44]].forEach(([row, first]) =>
    row.split('').forEach((c, i) => { SCAN_CODES['Key' + c] = first + i; }));
  for (let f = 1; f <= 10; ++f) SCAN_CODES['F' + f] = 58 + f;
  const GREY_KEYS = new Set(['Home', 'ArrowUp', 'PageUp', 'ArrowLeft', 'ArrowRight', 'End',
                             'ArrowDown', 'PageDown', 'Insert', 'Delete']);

  function pcKeystroke(e) {
    const scan = SCAN_CODES[e.code] || 0;
    let character = 0;
    if (GREY_KEYS.has(e.code)) character = 0xE0;
    else if (e.key === 'Escape') character = 27;
    else if (e.key === 'Enter') character = 13;
    else if (e.key === 'Backspace') character = 8;
    else if (e.key === 'Tab') character = 9;
    else if (e.key.length === 1 && !e.altKey) {
      const c = e.key.charCodeAt(0);
      if (e.ctrlKey && /^[a-z]$/i.test(e.key)) character = (c | 32) - 96;
      else if (c >= 32 && c < 127) character = c;
    }
    return scan || character ? [scan, character] : null;
  }

  let screenshots = 0;
  function saveScreenshot() {
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'zelkmirl-' + String(screenshots++).padStart(4, '0') + '.png';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  function toggleFullscreen() {
    const stage = document.getElementById('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'F11' || (e.altKey && e.key === 'Enter')) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (e.key === 'F12') {
      e.preventDefault();
      saveScreenshot();
      return;
    }
    if (!started || report.ended) return;
    if (!e.altKey && !e.ctrlKey && !e.metaKey && (e.code === 'KeyP' || e.code === 'KeyO')) {
      e.preventDefault();
      if (e.code === 'KeyP') {
        const paused = Module._web_toggle_pause();
        status.textContent = paused ? 'paused (P continues)' : '';
      } else {
        overlayOn = !overlayOn;
        overlay.hidden = !overlayOn;
      }
      return;
    }
    const key = pcKeystroke(e);
    if (!key || e.metaKey) return;
    e.preventDefault();
    Module._web_key(key[0], key[1]);
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // The data file and the modules, fetched beside the page while the program compiles. The data
  // file comes gzip-packed where the browser can unpack it (a host may have unpacked it already).
  function fetchBytes(name) {
    return fetch(name).then((r) => {
      if (!r.ok) throw new Error('cannot fetch ' + name + ' (' + r.status + ')');
      return r.arrayBuffer();
    }).then((buffer) => new Uint8Array(buffer));
  }
  function fetchPacked(name) {
    if (typeof DecompressionStream === 'undefined') return fetchBytes(name);
    return fetchBytes(name + '.gz').then((bytes) => {
      if (bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
    }).catch(() => fetchBytes(name));
  }
  const files = Promise.all(DATA_FILES.map((name) =>
    (name.endsWith('.dat') ? fetchPacked(name) : fetchBytes(name)).then((bytes) => [name, bytes])));
  const runtime = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });

  function start(extraArguments) {
    started = true;
    startedAt = performance.now();
    report.startedAtMs = startedAt;
    startButton.hidden = true;
    status.textContent = '';
    let args = extraArguments;
    if (params.has('scene')) args = args.concat(['--scene', params.get('scene')]);
    if (params.has('keys')) args = args.concat(['--keys', params.get('keys')]);
    canvas.focus();
    Module.callMain(args);
  }

  Promise.all([files, runtime]).then(([loaded]) => {
    for (const [name, bytes] of loaded) Module.FS.writeFile(name, bytes);
    if (headless) {
      start(['--headless', '--frames', 'page', '--trace', '/trace.txt']);
      return;
    }
    startButton.disabled = false;
    status.textContent = 'Ready: press Start (sound on).';
    startButton.addEventListener('click', () => {
      Module.zAudio = makeAudio();
      start([]);
    }, {once: true});
  }).catch((error) => {
    status.textContent = String(error.message || error);
    report.ended = true;
    report.exitStatus = -1;
  });

  // What the program prints: the panel below the picture, and the text screen in text mode.
  function printed(line) {
    printLine(line);
    if (!started || report.ended || !Module._web_console_line) return;
    const size = Module.lengthBytesUTF8(line) + 1;
    const pointer = Module._malloc(size);
    Module.stringToUTF8(line, pointer, size);
    Module._web_console_line(pointer);
    Module._free(pointer);
  }
  Module.print = printed;
  Module.printErr = printed;
  Module.stdin = () => null; // no terminal here: the show's keys come from the page
  function ended(code, error) {
    if (report.ended) return;
    report.ended = true;
    report.exitStatus = code;
    report.endedAtMs = performance.now();
    status.textContent = code === -1 && error ? 'The program stopped: ' + error
                                              : 'The show has ended. Reload the page to watch it again.';
  }
  Module.onExit = (code) => ended(code);
  Module.onAbort = (what) => {
    report.ended = true;
    report.exitStatus = -1;
    status.textContent = 'The program stopped: ' + what;
  };
})();
