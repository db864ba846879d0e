// The player: the program's side of the page (canvas, naps, sound, what it prints) and the report
// of a run that tests and page scripts read from window.zelkmirl. Each run of the show is a fresh
// instance of the program (compiled once), so the show can start again, at any scene, without
// reloading the page or asking again for sound.
'use strict';

const player = (() => {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const holdFrame = params.has('hold') ? Number(params.get('hold')) : -1;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', {alpha: false});
  const text = document.getElementById('text');
  const overlay = document.getElementById('overlay');
  const SHOW = JSON.parse(document.getElementById('page-scenes').textContent);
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
    time: 0,           // its show time in seconds (from the first scene's start)
    frameHz: 0,        // the run's frame clock (from the display's refresh)
    paused: false,
    ended: false,
    exitStatus: null,
    runs: 0,           // runs of the show started on this page
    silent: false,     // the run plays without sound (none could start)
    loadToFirstFrameMs: null,     // deterministic run: page load to its first frame
    startToFirstFrameMs: null,    // normal run: from the start to the first frame
    startedAtMs: null, // when the program started (page time)
    heldMs: 0,         // how long a deterministic run stood held (?hold)
    presents: 0,
    audioRestarts: 0,  // times the sound queue ran dry (the page was busy) and started again
    held: false,
    // What the overlay (O) shows of the run on the screen: scene and sounding order, pattern, row.
    overlayText() {
      return live() && run.running ? run.module.UTF8ToString(run.module._web_overlay_text()) : '';
    },
    resume() {
      if (report.held) report.heldMs += performance.now() - heldSince;
      holding = false;
      report.held = false;
    },
  };
  window.zelkmirl = report;
  let holding = holdFrame >= 0;
  let heldSince = 0;
  let program = null; // {factory, wasm, files}: what every run is made of
  let run = null;     // the run on the screen: {module, alive, audio, startedAt, scene, at}

  // Listeners hear 'started', 'paused', 'resumed', 'scene', 'time', 'seeked' (the first frame of
  // a run or of a seek is on the screen) and 'ended'.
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

  function live() { return run && run.alive && run.module && !report.ended; }

  // The scene on the screen, the show's frame count and its time, for the controls.
  function followShow() {
    const m = run.module;
    report.frame = m._web_frame_number();
    if (m._web_frame_hz) report.frameHz = m._web_frame_hz();
    const time = showTime();
    if (time !== report.time) {
      report.time = time;
      tell('time');
    }
    const scene = m.UTF8ToString(m._web_scene());
    if (scene && scene !== report.scene) {
      report.scene = scene;
      if (report.onScene) report.onScene(scene);
      tell('scene');
    }
  }

  // Show time: the program's own where it tells it; else the run's start plus the time it ran.
  function showTime() {
    const m = run.module;
    if (m._web_show_seconds) return m._web_show_seconds();
    if (!run.firstFrameAt) return run.at;
    const now = report.paused ? run.pausedAt : performance.now();
    return Math.min(SHOW.end, run.at + (now - run.firstFrameAt - run.pausedMs) / 1000);
  }

  let overlayOn = false;
  function animationFrame(t) {
    measureRefresh(t);
    if (live() && run.running) {
      const m = run.module;
      const landed = run.seeking && m._web_seek_settled() !== 0 &&
                     m._web_show_seconds() >= run.landsAfter;
      m._web_audio_pump();
      m._web_present();
      followShow();
      if (landed) {
        run.seeking = false;
        tell('seeked');
      }
      if (overlayOn) overlay.textContent = m.UTF8ToString(m._web_overlay_text()) + '  ' +
                                           fps.toFixed(1) + ' fps';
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

  // Naps of the show: a timer for a millisecond or more, else just a turn of the event loop. A
  // run that was replaced never wakes up again.
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => { const f = turns.shift(); if (f) f(); };
  function nap(r, ms, wakeUp) {
    const wake = () => { if (r.alive) wakeUp(); };
    if (ms >= 1) {
      setTimeout(wake, ms);
    } else {
      turns.push(wake);
      channel.port2.postMessage(0);
    }
  }

  // The page's side of one run (Module.zPage in the program's glue).
  function pageHooks(r) {
    return {
      // The show's nap (an Asyncify sleep). Once it has napped, main's return or exit arrives
      // at the end of a nap, through Asyncify's promise handlers.
      sleep(asyncify, ms) {
        if (!asyncify.asyncPromiseHandlers) {
          asyncify.asyncPromiseHandlers = {
            resolve: (code) => ended(r, code),
            reject: (e) => ended(r, e && typeof e.status === 'number' ? e.status : -1, e),
          };
        }
        asyncify.handleSleep((wakeUp) => nap(r, ms, wakeUp));
      },
      // The picture: 320x200 in graphics mode, 720x400 for the text screen; both shown 4:3.
      putImage(pointer, width, height) {
        if (!r.alive) return;
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
        }
        const pixels = new Uint8ClampedArray(r.module.HEAPU8.buffer, pointer, width * height * 4);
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
      firstFrame() {
        r.firstFrameAt = performance.now();
        report.startToFirstFrameMs = r.firstFrameAt - r.startedAt;
        tell('seeked');
      },
      holds: (frame) => holding && frame >= holdFrame,
      // A display-side setting of the page, read at every picture (false until one is set).
      reduceFlashing: () => reduceFlashing(),
    };
  }
  let reduceFlashing = () => false;

  // Sound: one audio context for the page, made by the gesture that first starts the show, since
  // browsers start audio only after one; every run plays into a node of its own, cut off when
  // the run is replaced.
  let audioContext = null;
  function soundContext() {
    if (audioContext) {
      if (audioContext.state === 'suspended') audioContext.resume();
      return audioContext;
    }
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return null;
    try {
      audioContext = new AudioContextClass({sampleRate: 44100, latencyHint: 'interactive'});
    } catch (e) {
      try { audioContext = new AudioContextClass(); } catch (e2) { return null; }
    }
    audioContext.resume();
    return audioContext;
  }

  // Whether the sound runs within `ms`: resolves true or false.
  function soundRuns(ms) {
    const ctx = audioContext;
    if (!ctx) return Promise.resolve(false);
    if (ctx.state === 'running') return Promise.resolve(true);
    return new Promise((resolve) => {
      const done = () => resolve(ctx.state === 'running');
      const timer = setTimeout(done, ms);
      ctx.resume().then(() => { clearTimeout(timer); done(); }, () => {});
    });
  }

  function runAudio(r, ctx, getModule) {
    const out = ctx.createGain();
    out.connect(ctx.destination);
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
        if (!r.alive) return;
        const heap = getModule().HEAPF32;
        const buffer = ctx.createBuffer(2, frames, ctx.sampleRate);
        buffer.copyToChannel(heap.subarray(left >> 2, (left >> 2) + frames), 0);
        buffer.copyToChannel(heap.subarray(right >> 2, (right >> 2) + frames), 1);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(out);
        source.start(when);
      },
      pause(paused) { if (paused) ctx.suspend(); else ctx.resume(); },
      restarted() { ++report.audioRestarts; },
      cut() { out.disconnect(); },
    };
  }

  // The program's arguments for a run: a deterministic run gets the headless options instead of
  // sound; ?keys= is the option of the same name.
  // A program that can seek takes --start (a run from any moment); else a run starts at the scene
  // that holds the moment.
  function programArguments(options, m) {
    let args = headless ? ['--headless', '--frames', 'page', '--trace', '/trace.txt'] : [];
    let scene = options.scene;
    if (options.at > 0 && !m._web_seek) scene = sceneHolding(options.at).name;
    else if (options.at > 0) args = args.concat(['--start', String(options.at)]);
    if (scene) args = args.concat(['--scene', scene]);
    if (params.has('keys')) args = args.concat(['--keys', params.get('keys')]);
    return args;
  }

  // Ends the run on the screen for good: it never wakes again and its sound stops at once.
  function retire() {
    if (!run) return;
    run.alive = false;
    if (run.audio) run.audio.cut();
    run = null;
  }

  // A run of the show from `options` ({scene, at: show seconds}), with sound where `withSound`
  // (the audio context runs by now) or silent; replaces the run on the screen.
  function start(options, withSound) {
    retire();
    const r = {alive: true, module: null, audio: null, startedAt: performance.now(),
               at: options.at || sceneStart(options.scene), running: false,
               firstFrameAt: 0, pausedMs: 0, pausedAt: 0};
    run = r;
    ++report.runs;
    Object.assign(report, {ended: false, exitStatus: null, paused: false, error: null,
                           frame: 0, scene: '', time: r.at, startToFirstFrameMs: null,
                           silent: !headless && !withSound});
    report.startedAtMs = r.startedAt;
    const config = {
      zPage: pageHooks(r),
      zAudio: null,
      print: printed,
      printErr: printed,
      stdin: () => null, // no terminal here: the show's keys come from the page
      onExit: (code) => ended(r, code),
      onAbort: (what) => ended(r, -1, what),
      noInitialRun: true,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(program.wasm, imports)
          .then((instance) => receive(instance, program.wasm))
          .catch((e) => ended(r, -1, e));
        return {}; // the exports arrive through receive
      },
    };
    if (audioContext && audioContext.state === 'suspended') audioContext.resume();
    if (!headless && withSound && audioContext)
      config.zAudio = r.audio = runAudio(r, audioContext, () => r.module);
    tell('started');
    program.factory(config).then((m) => {
      if (!r.alive) return;
      r.module = m;
      for (const [name, bytes] of program.files) m.FS.writeFile(name, bytes);
      r.running = true;
      // A run from a moment lands there after its run-up, as a seek does.
      r.seeking = options.at > 0 && !!m._web_seek;
      r.landsAfter = r.seeking ? options.at - 0.001 : 0;
      m.callMain(programArguments(options, m));
    }).catch((e) => ended(r, -1, e));
  }

  // To a moment of the show; returns the moment it goes to. The program's seek takes it at the
  // show's next wait ('seeked' follows once it has landed); a program without one starts again
  // at the scene that holds the moment.
  function seek(seconds) {
    if (!live()) return seconds;
    const m = run.module;
    if (run.running && m._web_seek) {
      m._web_seek(seconds);
      run.seeking = true;
      run.landsAfter = 0;
      return seconds;
    }
    const scene = sceneHolding(seconds).name;
    start({scene}, !!run.audio);
    return sceneStart(scene);
  }

  // While paused, a frame forward or back, where the program can.
  function step(frames) {
    if (!live() || !run.running || !run.module._web_seek_step) return false;
    run.module._web_seek_step(frames);
    run.seeking = true;
    run.landsAfter = 0;
    return true;
  }

  function sceneHolding(seconds) {
    let found = SHOW.scenes[0];
    for (const s of SHOW.scenes) if (s.start <= seconds + 1e-6) found = s;
    return found;
  }

  function sceneStart(name) {
    const scene = SHOW.scenes.find((s) => s.name === name);
    return scene ? scene.start : 0;
  }

  // P, a tap or a click on the picture: picture and sound stop and go on together.
  function togglePause() {
    if (!live() || !run.running) return;
    report.paused = run.module._web_toggle_pause() !== 0;
    if (report.paused) run.pausedAt = performance.now();
    else if (run.pausedAt) run.pausedMs += performance.now() - run.pausedAt;
    tell(report.paused ? 'paused' : 'resumed');
  }

  function toggleOverlay() {
    overlayOn = !overlayOn;
    overlay.hidden = !overlayOn;
  }

  function key(scanCode, character) {
    if (live() && run.running) run.module._web_key(scanCode, character);
  }

  // The poster until the show's first picture replaces it, and again after the show.
  let posterImage = null;
  function showPoster(image) {
    if (image) posterImage = image;
    if (live() || !posterImage) return;
    canvas.width = posterImage.naturalWidth;
    canvas.height = posterImage.naturalHeight;
    context2d.drawImage(posterImage, 0, 0);
  }

  // What the program prints: the panel beside the picture, and the text screen in text mode.
  function printed(line) {
    printLine(line);
    if (!live() || !run.running || !run.module._web_console_line) return;
    const m = run.module;
    const size = m.lengthBytesUTF8(line) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(line, pointer, size);
    m._web_console_line(pointer);
    m._free(pointer);
  }
  function ended(r, code, error) {
    if (r !== run || report.ended) return;
    report.ended = true;
    report.exitStatus = code;
    report.endedAtMs = performance.now();
    report.error = code === -1 && error ? String(error) : null;
    r.running = false;
    tell('ended');
  }

  // What every run is made of: the program's factory and compiled code, the show's files.
  function prepare(factory, wasm, files) {
    program = {factory, wasm, files};
  }

  // The page could not get the show going (a file, WebAssembly): the run is over before it began.
  function failed(sentence) {
    report.ended = true;
    report.exitStatus = -1;
    report.error = sentence;
    tell('ended');
  }

  return {
    report,
    canvas,
    headless,
    show: SHOW,
    scene: params.get('scene') || '',
    prepare,
    start,
    seek,
    step,
    failed,
    soundContext,
    soundRuns,
    togglePause,
    toggleOverlay,
    key,
    showPoster,
    started: () => run !== null,
    live: () => !!live(),
    listen: (listener) => listeners.push(listener),
    // The page's "Reduce flashing" switch: `wanted()` says whether it is on.
    reduceFlashing: (wanted) => { reduceFlashing = wanted; },
  };
})();
