// The controls: the poster's play control, the seek bar, the button row, chapters, keys, touch,
// fullscreen, the status line and the address bar.
'use strict';

const controls = (() => {
  const root = document.documentElement;
  const stage = document.getElementById('stage');
  const canvas = player.canvas;
  const poster = document.getElementById('poster');
  const play = document.getElementById('play');
  const playAgain = document.getElementById('play-again');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const startsAt = document.getElementById('starts-at');
  const toggleButton = document.getElementById('toggle');
  const shareButton = document.getElementById('share');
  const fullscreenButton = document.getElementById('fullscreen');
  const leaveFullscreen = document.getElementById('leave-fullscreen');
  const pausedBadge = document.getElementById('paused');
  const seekingBadge = document.getElementById('seeking');
  const status = document.getElementById('status-text');
  const note = document.getElementById('note');
  const timeText = document.getElementById('time');
  const seek = document.getElementById('seek');
  const track = document.getElementById('track');
  const played = document.getElementById('played');
  const thumb = document.getElementById('thumb');
  const preview = document.getElementById('preview');
  const previewPicture = document.getElementById('preview-picture');
  const previewTime = document.getElementById('preview-time');
  const chapterLinks = Array.from(document.querySelectorAll('#chapters a[data-scene]'));
  const SHOW = player.show;
  const report = player.report;
  const params = new URLSearchParams(location.search);
  const webAudio = !!(window.AudioContext || window.webkitAudioContext);
  let isReady = false;
  let failedAlready = false;
  let pending = null; // a start asked for while the files were still arriving: its options
  let starting = false; // waiting for the sound to run
  // Where Play starts the show: ?t= (show seconds), else ?scene=, else the beginning.
  let chosen = {scene: '', at: 0};

  function say(sentence) { status.textContent = sentence; }
  let soundNote = ''; // what the status line says while a silent run plays

  // --- Times and scenes -------------------------------------------------------------------------

  // "1:23" for 83.4 seconds (whole seconds, rounded down).
  function clock(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  function sceneAt(seconds) {
    let found = SHOW.scenes[0];
    for (const s of SHOW.scenes) if (s.start <= seconds + 1e-6) found = s;
    return found;
  }

  function sceneNamed(name) { return SHOW.scenes.find((s) => s.name === name) || null; }

  function markChapter(name, attribute) {
    for (const link of chapterLinks) {
      if (link.dataset.scene === name) link.setAttribute(attribute, 'true');
      else link.removeAttribute(attribute);
    }
  }

  // A moment as a link parameter: whole milliseconds, rounded down, no trailing zeros. A seek lands
  // on the first frame-clock tick at or after its moment, so the link of a tick's moment opens on
  // that tick.
  function moment(seconds) { return String(Math.floor(seconds * 1000 + 1e-6) / 1000); }

  // The address bar holds a link to what is on the screen: the scene while it plays, the moment
  // while paused or chosen (replaced, never pushed: Back leaves the page as before).
  function address(what) {
    const p = new URLSearchParams(location.search);
    p.delete('scene');
    p.delete('t');
    if (what.at !== undefined) p.set('t', moment(what.at));
    else if (what.scene) p.set('scene', what.scene);
    const query = p.toString();
    const url = location.pathname + (query ? '?' + query : '');
    if (url !== location.pathname + location.search) history.replaceState(null, '', url);
  }

  function shareLink(seconds) {
    const p = new URLSearchParams();
    p.set('t', moment(seconds));
    return location.origin + location.pathname + '?' + p.toString();
  }

  // --- The seek bar -----------------------------------------------------------------------------

  // The scenes as segments of the track, each named.
  for (const [i, s] of SHOW.scenes.entries()) {
    const end = i + 1 < SHOW.scenes.length ? SHOW.scenes[i + 1].start : SHOW.end;
    const segment = document.createElement('div');
    segment.className = 'scene';
    segment.style.left = (100 * s.start / SHOW.end) + '%';
    segment.style.width = (100 * (end - s.start) / SHOW.end) + '%';
    segment.title = s.title;
    track.appendChild(segment);
  }

  let dragging = false;
  let shownTime = 0;
  function showPosition(seconds) {
    shownTime = Math.min(Math.max(seconds, 0), SHOW.end);
    const share = 100 * shownTime / SHOW.end;
    played.style.width = share + '%';
    thumb.style.left = share + '%';
    const scene = sceneAt(shownTime);
    timeText.textContent = clock(shownTime) + ' / ' + clock(SHOW.end);
    seek.setAttribute('aria-valuenow', moment(shownTime));
    seek.setAttribute('aria-valuetext', clock(shownTime) + ', ' + scene.title);
  }

  function timeAtPointer(e) {
    const r = seek.getBoundingClientRect();
    return Math.min(Math.max((e.clientX - r.left) / r.width, 0), 1) * SHOW.end;
  }

  // The thumbnail of a moment: the storyboard's picture nearest before it.
  let storyboardLoaded = false;
  function showPreview(seconds, e) {
    const board = SHOW.storyboard;
    if (!storyboardLoaded) {
      previewPicture.style.backgroundImage = 'url(storyboard.jpg)';
      storyboardLoaded = true;
    }
    const k = Math.min(Math.floor(seconds / board.step), board.count - 1);
    const column = k % board.columns, row = Math.floor(k / board.columns);
    previewPicture.style.backgroundPosition =
      (-column * board.width) + 'px ' + (-row * board.height) + 'px';
    previewTime.textContent = clock(seconds) + ' ' + sceneAt(seconds).title;
    const r = seek.getBoundingClientRect();
    const half = preview.offsetWidth / 2 || board.width / 2;
    const x = Math.min(Math.max(e.clientX - r.left, half), r.width - half);
    preview.style.left = x + 'px';
    preview.hidden = false;
  }

  seek.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    dragging = true;
    seek.setPointerCapture(e.pointerId);
    const t = timeAtPointer(e);
    showPosition(t);
    showPreview(t, e);
  });
  seek.addEventListener('pointermove', (e) => {
    const t = timeAtPointer(e);
    if (dragging) showPosition(t);
    if (dragging || e.pointerType === 'mouse') showPreview(t, e);
  });
  const endDrag = (e, go) => {
    if (!dragging) return;
    dragging = false;
    if (e.pointerType !== 'mouse') preview.hidden = true;
    if (go) seekTo(timeAtPointer(e), true);
  };
  seek.addEventListener('pointerup', (e) => endDrag(e, true));
  seek.addEventListener('pointercancel', (e) => endDrag(e, false));
  seek.addEventListener('pointerleave', () => { if (!dragging) preview.hidden = true; });
  seek.addEventListener('lostpointercapture', () => { dragging = false; });

  // --- Moving through the show ------------------------------------------------------------------

  const FRAME_HZ = 70.086; // the frame clock of a run at the show's own rate
  let seekState = null; // {target, since}
  // Each seek: [target seconds, milliseconds from the request to the landed picture].
  report.seeks = [];

  // A run-up holds the page's thread, so no timer could show the cue during it: the cue is
  // shown at once, and its style fades it in only after SEEK_CUE_MS (page.css), an animation
  // the browser runs beside a busy page; the seek itself waits until that is on the screen.
  function seekBegun(target) {
    seekState = {target, since: performance.now()};
    seekingBadge.hidden = false;
  }
  function seekDone() {
    if (!seekState) return;
    seekingBadge.hidden = true;
    report.seeks.push([seekState.target, performance.now() - seekState.since]);
    seekState = null;
  }

  // Runs `request` once the cue's style has reached the screen: after the next painted frame.
  function afterPaint(request) {
    requestAnimationFrame(() => setTimeout(request, 0));
  }

  // To a moment of the show: before the start it is where Play starts (and a gesture on the bar
  // starts it); in a run the show moves there.
  function seekTo(seconds, startIt = false) {
    const t = Math.min(Math.max(seconds, 0), SHOW.end);
    showPosition(t);
    if (!player.live()) {
      choose({scene: '', at: t});
      if (startIt) requestStart();
      return;
    }
    seekBegun(t);
    afterPaint(() => {
      const landsAt = player.seek(t);
      if (seekState) seekState.target = landsAt;
    });
  }

  // Where the show is, or where Play starts it.
  function now() {
    if (player.live()) return report.time;
    return chosen.scene ? sceneNamed(chosen.scene).start : chosen.at;
  }

  // Presses in a row add up from the moment the last one asked for.
  function seekBy(seconds) { seekTo((seekState ? seekState.target : now()) + seconds); }

  // The previous / next scene's start (the previous one's when just past a start).
  function sceneStep(direction) {
    const at = now();
    const starts = SHOW.scenes.map((s) => s.start);
    let target;
    if (direction > 0) target = starts.find((s) => s > at + 0.5);
    else target = starts.slice().reverse().find((s) => s < at - 1);
    if (target === undefined) target = direction > 0 ? null : 0;
    if (target !== null) seekTo(target);
  }

  // --- Starting ---------------------------------------------------------------------------------

  function choose(options) {
    chosen = {scene: options.scene || '', at: options.at || 0};
    const scene = chosen.scene ? sceneNamed(chosen.scene) : null;
    if (scene) {
      markChapter(scene.name, 'data-chosen');
      startsAt.textContent = 'Starts at: ' + scene.title;
      showPosition(scene.start);
      address({scene: scene.name});
    } else if (chosen.at > 0) {
      markChapter(sceneAt(chosen.at).name, 'data-chosen');
      startsAt.textContent = 'Starts at ' + clock(chosen.at) + ': ' + sceneAt(chosen.at).title;
      showPosition(chosen.at);
      address({at: chosen.at});
    } else {
      markChapter('', 'data-chosen');
      showPosition(0);
      address({});
    }
    startsAt.hidden = !scene && !(chosen.at > 0);
  }

  // The run starts once the sound runs; when it cannot (no Web Audio, or no sound within a
  // moment), one sentence says so and the show plays silently on the real clock.
  const SOUND_WAIT_MS = 1500;
  function begin() {
    if (starting) return;
    starting = true;
    say(webAudio ? 'Starting the sound…' : '');
    player.soundRuns(SOUND_WAIT_MS).then((withSound) => {
      starting = false;
      poster.hidden = true;
      canvas.focus({preventScroll: true, focusVisible: false});
      soundNote = withSound ? '' : webAudio ?
        'The sound could not start here, so the show plays without it.' :
        'This browser has no Web Audio, so the show plays without sound.';
      say(soundNote);
      player.start(chosen, withSound);
    });
  }

  // A click, a tap, Enter or Space: the gesture that lets the browser start the sound. While the
  // files still arrive the start waits for them.
  function requestStart() {
    if (failedAlready || starting) return;
    player.soundContext(); // made or resumed inside the gesture
    if (isReady) {
      begin();
    } else if (!pending) {
      pending = true;
      progressText.textContent = 'Starting as soon as everything has arrived';
      play.setAttribute('aria-busy', 'true');
    }
  }

  // --- Loading ----------------------------------------------------------------------------------

  function megabytes(bytes) { return (bytes / 1e6).toFixed(1); }

  function loading(received, total) {
    if (failedAlready || isReady) return;
    const share = total > 0 ? Math.min(received / total, 1) : 0;
    progress.value = share;
    progressText.textContent = (pending ? 'Starting when all is in: ' : 'Loading ') +
                               megabytes(Math.min(received, total)) + ' of ' +
                               megabytes(total) + ' MB (' + Math.floor(share * 100) + ' %)';
  }

  function ready() {
    isReady = true;
    report.ready = true;
    progress.hidden = true;
    progressText.textContent = '';
    play.removeAttribute('aria-busy');
    if (pending) {
      pending = null;
      begin();
      return;
    }
    say(webAudio ? 'Press Play to start the show, with sound.' :
      'Press Play to start the show (this browser plays it without sound).');
  }

  function failed(sentence) {
    if (failedAlready) return;
    failedAlready = true;
    progressText.textContent = sentence;
    progressText.setAttribute('role', 'alert');
    progress.hidden = true;
    play.disabled = true;
    play.removeAttribute('aria-busy');
    say('');
    player.failed(sentence);
  }

  // The page's own notes (the offline copy's update) beside the status line.
  function notice(sentence) {
    note.textContent = sentence;
    note.hidden = false;
  }

  // A newer version of the page is cached and waits: one button switches to it (a reload).
  function offerUpdate(apply) {
    note.textContent = 'A newer version of this page is ready. ';
    const button = document.createElement('button');
    button.id = 'update';
    button.textContent = 'Reload to use it';
    button.addEventListener('click', apply);
    note.appendChild(button);
    note.hidden = false;
  }

  // --- The show's course ------------------------------------------------------------------------

  let lastScene = '';
  player.listen((what) => {
    if (what === 'started') {
      poster.hidden = true;
      toggleButton.hidden = false;
      shareButton.hidden = false;
      toggleButton.textContent = 'Pause';
      pausedBadge.hidden = true;
      playAgain.hidden = true;
      play.setAttribute('aria-label', 'Play the show');
      markChapter('', 'data-chosen');
      lastScene = '';
    } else if (what === 'paused' || what === 'resumed') {
      pausedBadge.hidden = !report.paused;
      toggleButton.textContent = report.paused ? 'Resume' : 'Pause';
      if (report.paused) address({at: report.time});
      else address({scene: report.scene});
      say(report.paused ? 'Paused at ' + clock(report.time) +
                          ': P, a tap or a click on the picture goes on.' :
          soundNote);
    } else if (what === 'time') {
      if (!dragging) showPosition(report.time);
    } else if (what === 'seeked') {
      seekDone();
      report.seekLanded = true;
      report.landedAt = report.time;
      if (report.paused) address({at: report.time});
    } else if (what === 'scene') {
      markChapter(report.scene, 'aria-current');
      if (report.scene !== lastScene && !report.paused) address({scene: report.scene});
      lastScene = report.scene;
    } else if (what === 'ended') {
      seekDone();
      pausedBadge.hidden = true;
      markChapter('', 'aria-current');
      if (failedAlready) return;
      // Back to the poster, which starts the show again.
      const hadFocus = document.activeElement === canvas;
      toggleButton.hidden = true;
      shareButton.hidden = true;
      poster.hidden = false;
      playAgain.hidden = false;
      play.setAttribute('aria-label', 'Play the show again');
      startsAt.hidden = true;
      chosen = {scene: '', at: 0};
      player.showPoster(null);
      showPosition(report.exitStatus === 0 ? SHOW.end : report.time);
      address({});
      if (hadFocus) play.focus({preventScroll: true});
      if (report.exitStatus === -1 && report.error) say('The program stopped: ' + report.error);
      else if (report.exitStatus === 0) say('The show has ended.');
      else if (report.exitStatus === 1) say('The show was stopped.');
      else say('The show stopped with status ' + report.exitStatus + '; its message is below.');
    }
  });

  play.addEventListener('click', requestStart);
  toggleButton.addEventListener('click', () => player.togglePause());
  // A tap or a click on the picture pauses and resumes, as on video sites.
  canvas.addEventListener('click', () => {
    if (!player.live()) requestStart();
    else player.togglePause();
  });

  // Share: the link of the moment on the screen, to the system's share sheet where there is one,
  // else to the clipboard; the status line shows it either way.
  shareButton.addEventListener('click', () => {
    const url = shareLink(player.live() ? report.time : chosen.at);
    report.sharedLink = url;
    const told = () => say('Link to ' + clock(player.live() ? report.time : chosen.at) + ': ' +
                           url);
    if (navigator.share) {
      navigator.share({title: document.title, url}).then(() => {}, told);
      return;
    }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(url).then(() => say('Link copied: ' + url), told);
      return;
    }
    told();
  });

  // Chapters: a seek to the scene's start (before the start: where Play starts, and it starts).
  for (const link of chapterLinks) {
    link.addEventListener('click', (e) => {
      if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return; // a new tab or window
      e.preventDefault();
      const scene = sceneNamed(link.dataset.scene);
      if (!scene) return;
      if (player.live()) {
        seekTo(scene.start);
        return;
      }
      choose({scene: scene.name});
      requestStart();
    });
  }

  // Where the page was asked to start: ?t= wins over ?scene=.
  const askedAt = Number(params.get('t'));
  if (params.has('t') && Number.isFinite(askedAt) && askedAt > 0)
    choose({at: Math.min(askedAt, SHOW.end)});
  else if (player.scene && sceneNamed(player.scene)) choose({scene: player.scene});
  else showPosition(0);

  // --- Fullscreen -------------------------------------------------------------------------------

  // The element's fullscreen where the browser has it (phones: landscape where it may lock);
  // else (some phones) the stage fills the window as far as the page can make it.
  function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }
  function enterFullscreen() {
    const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    if (!request) {
      stage.classList.add('filling');
      leaveFullscreen.hidden = false;
      return;
    }
    Promise.resolve(request.call(stage, {navigationUI: 'hide'})).then(() => {
      if (screen.orientation && screen.orientation.lock)
        screen.orientation.lock('landscape').catch(() => {});
    }).catch(() => {
      stage.classList.add('filling');
      leaveFullscreen.hidden = false;
    });
  }
  function exitFullscreen() {
    if (stage.classList.contains('filling')) {
      stage.classList.remove('filling');
      leaveFullscreen.hidden = true;
      return;
    }
    const exit = document.exitFullscreen || document.webkitExitFullscreen;
    if (exit) exit.call(document);
  }
  function toggleFullscreen() {
    if (fullscreenElement() || stage.classList.contains('filling')) exitFullscreen();
    else enterFullscreen();
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  leaveFullscreen.addEventListener('click', exitFullscreen);
  const fullscreenChanged = () => {
    fullscreenButton.setAttribute('aria-pressed', fullscreenElement() ? 'true' : 'false');
  };
  document.addEventListener('fullscreenchange', fullscreenChanged);
  document.addEventListener('webkitfullscreenchange', fullscreenChanged);

  // --- Keys -------------------------------------------------------------------------------------

  // Focus shows as a ring after the keyboard moved it, not after a click or a tap.
  document.addEventListener('pointerdown', () => root.classList.add('pointer'), true);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Tab') root.classList.remove('pointer');
  }, true);

  // Set-1 scan codes by key position, characters as a PC keyboard gives them.
  const SCAN_CODES = {
    Escape: 1, Minus: 12, Equal: 13, Backspace: 14, BracketLeft: 26, BracketRight: 27,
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
    else if (e.key.length === 1 && !e.altKey) {
      const c = e.key.charCodeAt(0);
      if (e.ctrlKey && /^[a-z]$/i.test(e.key)) character = (c | 32) - 96;
      else if (c >= 32 && c < 127) character = c;
    }
    return scan || character ? [scan, character] : null;
  }

  // Enter and Space belong to the focused control; Tab always moves the focus.
  function onControl(e) {
    const target = e.target;
    return target !== document.body && target !== canvas && target.closest &&
           target.closest('a, button, input, select, textarea') !== null;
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

  // The player's keys, as in the window: the show never sees them.
  function playerKey(e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return false;
    switch (e.code) {
    case 'KeyF': toggleFullscreen(); return true;
    case 'ArrowLeft': seekBy(-5); return true;
    case 'ArrowRight': seekBy(5); return true;
    case 'PageUp': sceneStep(-1); return true;
    case 'PageDown': sceneStep(1); return true;
    case 'Home': seekTo(0); return true;
    case 'Comma': case 'Period': {
      const frames = e.code === 'Period' ? 1 : -1;
      if (player.live()) {
        if (!report.paused) player.togglePause(); // a frame step pauses, as in the window
        seekBegun(report.time + frames / (report.frameHz || FRAME_HZ));
        afterPaint(() => { if (!player.step(frames)) seekDone(); });
      }
      return true;
    }
    case 'KeyP': player.togglePause(); return true;
    case 'KeyO': player.toggleOverlay(); return true;
    default: return false;
    }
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
    if (e.key === 'Tab' || ((e.key === 'Enter' || e.key === ' ') && onControl(e))) return;
    if (!player.live()) {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        requestStart();
      } else if (!onControl(e) && ['KeyF', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown',
                                   'Home'].includes(e.code) && playerKey(e)) {
        e.preventDefault();
      }
      return;
    }
    if (playerKey(e)) {
      e.preventDefault();
      return;
    }
    const key = pcKeystroke(e);
    if (!key || e.metaKey) return;
    e.preventDefault();
    player.key(key[0], key[1]);
  });

  return {loading, ready, failed, notice, offerUpdate, say, seekTo};
})();

// "Reduce flashing": the page's switch for the flash limiter (what is shown only), remembered
// for the next visit, on at first when the system asks for reduced motion. The show reads it at
// every picture.
(() => {
  const KEY = 'zelkmirl-reduce-flashing';
  const box = document.getElementById('reduce-flashing');
  if (!box) return;
  let stored = null;
  try { stored = localStorage.getItem(KEY); } catch (e) { /* storage may be off */ }
  box.checked = stored !== null ? stored === '1'
                                : matchMedia('(prefers-reduced-motion: reduce)').matches;
  box.addEventListener('change', () => {
    try { localStorage.setItem(KEY, box.checked ? '1' : '0'); } catch (e) { /* not kept */ }
  });
  player.reduceFlashing(() => box.checked);
})();
