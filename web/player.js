// The player: the program's side of the page (canvas, naps, sound, what it prints) and the report
// of a run that tests and page scripts read from window.zelkmirl.
'use strict';

var Module = {};

const player = (() => {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const holdFrame = params.has('hold') ? Number(params.get('hold')) : -1;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', {alpha: false});
  const text = document.getElementById('text');
  const overlay = document.getElementById('overlay');
  const listeners = [];

  // What a test (or a curious viewer) reads: frames with their checksums, trace events, timings.
  const report = {
    headless: headless,
    frames: [],        // deterministic run: [frame number, checksum (hex), scene]
    events: [],        // deterministic run: trace lines
    onFrame: null,     // hooks a page script may set: onFrame(frame, checksum, scene),
    onEvent: null,     // onEvent(trace line),
    onScene: null,     // onScene(scene) when the scene on the screen changes
    frame: 0,          // the last frame the show copied to the display
    scene: '',         // the scene it belongs to
    paused: false,
    ended: false,
    exitStatus: null,
    loadToFirstFrameMs: null,     // deterministic run: page load to its first frame
    startToFirstFrameMs: null,    // normal run: from the start to the first frame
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

  // Listeners hear 'started', 'paused', 'resumed', 'scene' and 'ended'.
  function tell(what) {
    for (const listener of listeners) listener(what);
  }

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

  // The scene on the screen and the show's frame count, for chapters and page scripts.
  function followShow() {
    report.frame = Module._web_frame_number();
    const scene = Module.UTF8ToString(Module._web_scene());
    if (scene && scene !== report.scene) {
      report.scene = scene;
      if (report.onScene) report.onScene(scene);
      tell('scene');
    }
  }

  let overlayOn = false;
  function animationFrame(t) {
    measureRefresh(t);
    if (started && !report.ended) {
      Module._web_audio_pump();
      Module._web_present();
      followShow();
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

  // Sound: made by the gesture that starts the show, since browsers start audio only after one.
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
      context: ctx,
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

  // The show starts at the scene asked for (the page's ?scene= or a chapter), with ?keys= as the
  // option of the same name. A deterministic run gets the headless options instead of sound.
  function start(scene, audio) {
    if (started) return;
    started = true;
    startedAt = performance.now();
    report.startedAtMs = startedAt;
    let args = headless ? ['--headless', '--frames', 'page', '--trace', '/trace.txt'] : [];
    if (!headless) Module.zAudio = audio || makeAudio();
    if (scene) args = args.concat(['--scene', scene]);
    if (params.has('keys')) args = args.concat(['--keys', params.get('keys')]);
    tell('started');
    Module.callMain(args);
  }

  // P, a tap or a click on the picture: picture and sound stop and go on together.
  function togglePause() {
    if (!started || report.ended) return;
    report.paused = Module._web_toggle_pause() !== 0;
    tell(report.paused ? 'paused' : 'resumed');
  }

  function toggleOverlay() {
    overlayOn = !overlayOn;
    overlay.hidden = !overlayOn;
  }

  function key(scanCode, character) {
    if (started && !report.ended) Module._web_key(scanCode, character);
  }

  // The poster until the show's first picture replaces it.
  function showPoster(image) {
    if (started) return;
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    context2d.drawImage(image, 0, 0);
  }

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
    report.error = code === -1 && error ? String(error) : null;
    tell('ended');
  }
  Module.onExit = (code) => ended(code);
  Module.onAbort = (what) => ended(-1, what);

  // The page could not get the show going (a file, WebAssembly): the run is over before it began.
  function failed(sentence) {
    ended(-1, sentence);
  }

  return {
    report,
    canvas,
    headless,
    scene: params.get('scene') || '',
    start,
    failed,
    makeAudio,
    togglePause,
    toggleOverlay,
    key,
    showPoster,
    started: () => started,
    listen: (listener) => listeners.push(listener),
  };
})();
