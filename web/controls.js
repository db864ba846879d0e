// The controls: the poster's play control, the button row, chapters, keys, touch and fullscreen.
'use strict';

const controls = (() => {
  const stage = document.getElementById('stage');
  const canvas = player.canvas;
  const poster = document.getElementById('poster');
  const play = document.getElementById('play');
  const progress = document.getElementById('progress');
  const progressText = document.getElementById('progress-text');
  const startsAt = document.getElementById('starts-at');
  const playButton = document.getElementById('start');
  const fullscreenButton = document.getElementById('fullscreen');
  const leaveFullscreen = document.getElementById('leave-fullscreen');
  const pausedBadge = document.getElementById('paused');
  const status = document.getElementById('status');
  const chapterLinks = Array.from(document.querySelectorAll('#chapters a[data-scene]'));
  const AUTOSTART_KEY = 'zelkmirl-autostart';
  let isReady = false;
  let failedAlready = false;
  let scene = player.scene;
  let pending = null; // a start asked for while the files were still arriving: {audio}

  function say(sentence) { status.textContent = sentence; }

  function sceneTitle(name) {
    const link = chapterLinks.find((a) => a.dataset.scene === name);
    return link ? link.dataset.title : name;
  }

  function markChapter(name, attribute) {
    for (const link of chapterLinks) {
      if (link.dataset.scene === name) link.setAttribute(attribute, 'true');
      else link.removeAttribute(attribute);
    }
  }

  // The address bar holds a link that opens the page at the chosen scene.
  function chooseScene(name) {
    scene = name;
    const params = new URLSearchParams(location.search);
    params.set('scene', name);
    history.replaceState(null, '', '?' + params.toString());
    markChapter(name, 'data-chosen');
    startsAt.textContent = 'Starts at: ' + sceneTitle(name);
    startsAt.hidden = false;
  }

  function begin(audio) {
    poster.hidden = true;
    canvas.focus();
    player.start(scene, audio);
  }

  // A click, a tap, Enter or Space: the gesture that lets the browser start the sound.
  function requestStart() {
    if (player.started()) return;
    if (isReady) {
      begin();
    } else if (!failedAlready && !pending) {
      pending = {audio: player.makeAudio()};
      say('Starting as soon as everything has arrived.');
    }
  }

  // --- Loading ----------------------------------------------------------------------------------

  function megabytes(bytes) { return (bytes / 1e6).toFixed(1); }

  function loading(received, total) {
    if (failedAlready) return;
    const share = total > 0 ? Math.min(received / total, 1) : 0;
    progress.value = share;
    progressText.textContent = 'Loading ' + megabytes(Math.min(received, total)) + ' of ' +
                               megabytes(total) + ' MB (' + Math.floor(share * 100) + ' %)';
  }

  function ready() {
    isReady = true;
    progress.value = 1;
    progressText.textContent = 'Ready';
    play.disabled = false;
    playButton.disabled = false;
    if (pending) {
      begin(pending.audio);
      return;
    }
    say('Ready: press Play (sound on).');
    if (document.activeElement === document.body) play.focus({preventScroll: true});
    autostart();
  }

  // A chapter chosen while the show was playing reloads the page at that scene; it starts on its
  // own where the browser still allows sound (else the play control waits for a gesture).
  function autostart() {
    let wanted = null;
    try {
      wanted = sessionStorage.getItem(AUTOSTART_KEY);
      sessionStorage.removeItem(AUTOSTART_KEY);
    } catch (e) {
      return;
    }
    if (wanted === null || wanted !== scene) return;
    const audio = player.makeAudio();
    if (!audio) {
      begin(null);
      return;
    }
    const running = () => audio.context.state === 'running';
    const settled = new Promise((resolve) => setTimeout(resolve, 500));
    Promise.race([audio.context.resume(), settled]).then(() => {
      if (!player.started() && running()) begin(audio);
      else audio.context.close();
    });
  }

  function failed(sentence) {
    if (failedAlready) return;
    failedAlready = true;
    progressText.textContent = sentence;
    progressText.setAttribute('role', 'alert');
    progress.hidden = true;
    say('');
    player.failed(sentence);
  }

  // The page's own notes (offline copy, no sound) in the status line, while nothing else is said.
  function notice(sentence) {
    const note = document.getElementById('note');
    note.textContent = sentence;
    note.hidden = false;
  }

  // A newer version of the page is cached and waits: one button switches to it (a reload).
  function offerUpdate(apply) {
    const note = document.getElementById('note');
    note.textContent = 'A newer version of this page is ready. ';
    const button = document.createElement('button');
    button.id = 'update';
    button.textContent = 'Reload to use it';
    button.addEventListener('click', apply);
    note.appendChild(button);
    note.hidden = false;
  }

  // --- The show's course ------------------------------------------------------------------------

  player.listen((what) => {
    const report = player.report;
    if (what === 'started') {
      poster.hidden = true;
      playButton.textContent = 'Pause';
      say('');
    } else if (what === 'paused' || what === 'resumed') {
      pausedBadge.hidden = !report.paused;
      playButton.textContent = report.paused ? 'Resume' : 'Pause';
      say(report.paused ? 'Paused: P, a tap or a click on the picture continues.' : '');
    } else if (what === 'scene') {
      markChapter(report.scene, 'aria-current');
    } else if (what === 'ended') {
      if (failedAlready) return;
      pausedBadge.hidden = true;
      playButton.textContent = 'Watch again';
      markChapter('', 'aria-current');
      if (report.exitStatus === -1 && report.error) say('The program stopped: ' + report.error);
      else if (report.exitStatus === 0 || report.exitStatus === 1)
        say('The show has ended. Reload the page to watch it again.');
      else say('The show stopped with status ' + report.exitStatus + '; its message is below.');
    }
  });

  play.addEventListener('click', requestStart);
  playButton.addEventListener('click', () => {
    if (!player.started()) requestStart();
    else if (player.report.ended) location.reload();
    else player.togglePause();
  });
  // A tap or a click on the picture pauses and resumes, as on video sites.
  canvas.addEventListener('click', () => {
    if (!player.started()) requestStart();
    else player.togglePause();
  });

  for (const link of chapterLinks) {
    link.addEventListener('click', (e) => {
      if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return; // a new tab or window
      e.preventDefault();
      const name = link.dataset.scene;
      if (player.started()) {
        try { sessionStorage.setItem(AUTOSTART_KEY, name); } catch (err) { /* just reload */ }
        const params = new URLSearchParams(location.search);
        params.set('scene', name);
        location.assign('?' + params.toString());
        return;
      }
      chooseScene(name);
      requestStart();
    });
  }
  if (scene) {
    markChapter(scene, 'data-chosen');
    startsAt.textContent = 'Starts at: ' + sceneTitle(scene);
    startsAt.hidden = false;
  }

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
    if (!player.started()) {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        requestStart();
      }
      return;
    }
    if (player.report.ended) return;
    if (!e.altKey && !e.ctrlKey && !e.metaKey && (e.code === 'KeyP' || e.code === 'KeyO')) {
      e.preventDefault();
      if (e.code === 'KeyP') player.togglePause();
      else player.toggleOverlay();
      return;
    }
    const key = pcKeystroke(e);
    if (!key || e.metaKey) return;
    e.preventDefault();
    player.key(key[0], key[1]);
  });

  return {loading, ready, failed, notice, offerUpdate, say};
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
  Module.zPage.reduceFlashing = () => box.checked;
})();
