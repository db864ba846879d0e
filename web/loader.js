// Loading and caching: the program, the data file and the modules fetched with their progress,
// the poster, and the offline copy kept by the page's service worker (sw.js).
'use strict';

(() => {
  // Sizes of the files as the build wrote them (the page's progress does not trust a host's
  // Content-Length: a host that compresses reports the packed size).
  const SIZES = JSON.parse(document.getElementById('page-files').textContent);
  const report = player.report;

  class LoadError extends Error {}

  function couldNotLoad(name, why) {
    return new LoadError('Could not load ' + name + ' (' + why + '); check the connection ' +
                         'and reload the page.');
  }

  // Bytes arrived so far of the bytes the page needs; each file counts its own share.
  const arrived = {};
  const expected = {};
  function count(name, bytes) {
    arrived[name] = (arrived[name] || 0) + bytes;
    let got = 0, total = 0;
    for (const n in expected) {
      got += arrived[n] || 0;
      total += Math.max(expected[n], arrived[n] || 0);
    }
    controls.loading(got, total);
  }
  function expect(name) { expected[name] = SIZES[name] || 0; }
  function forget(name) {
    delete expected[name];
    delete arrived[name];
  }

  // A fetch whose body is counted as it streams in.
  function fetchCounted(name) {
    expect(name);
    return fetch(name).catch(() => { throw couldNotLoad(name, 'no answer from the server'); })
      .then((response) => {
        if (!response.ok)
          throw couldNotLoad(name, 'the server answered ' + response.status);
        if (!response.body) {
          return response.arrayBuffer().then((buffer) => {
            count(name, buffer.byteLength);
            return new Response(buffer);
          });
        }
        const counter = new TransformStream({
          transform(chunk, sink) {
            count(name, chunk.byteLength);
            sink.enqueue(chunk);
          },
        });
        return new Response(response.body.pipeThrough(counter));
      });
  }
  function fetchBytes(name) {
    return fetchCounted(name).then((r) => r.arrayBuffer()).then((b) => new Uint8Array(b));
  }

  // The data file comes gzip-packed where the browser can unpack it (a host may have unpacked it
  // already); else, or when the packed one fails, the plain one.
  function fetchPacked(name) {
    if (typeof DecompressionStream === 'undefined') return fetchBytes(name);
    return fetchBytes(name + '.gz').then((bytes) => {
      if (bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
    }).catch(() => {
      forget(name + '.gz');
      return fetchBytes(name);
    });
  }

  // The program: compiled while it streams in, instantiated when its script asks for it.
  function compileProgram() {
    const name = 'zelkmirl.wasm';
    return fetchCounted(name).then((response) => {
      const wasm = new Response(response.body, {headers: {'Content-Type': 'application/wasm'}});
      if (WebAssembly.compileStreaming) return WebAssembly.compileStreaming(wasm);
      return wasm.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
    }).catch((e) => {
      if (e instanceof LoadError) throw e;
      throw new LoadError('This browser could not start the show\'s program (' + e.message +
                          '); a current browser can.');
    });
  }

  function loadScript(name) {
    expect(name);
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = name;
      script.async = true;
      script.onload = () => {
        count(name, SIZES[name] || 0);
        resolve();
      };
      script.onerror = () => reject(couldNotLoad(name, 'no answer, or an error, from the server'));
      document.body.appendChild(script);
    });
  }

  function drawPoster() {
    const image = new Image();
    image.onload = () => player.showPoster(image);
    image.src = 'poster.png';
  }

  // The offline copy: the worker keeps this build's files under a name of their own. When a newer
  // build is cached and waits, the page offers to switch; switching reloads, so old and new
  // files never meet in one page.
  function keepOffline() {
    if (!('serviceWorker' in navigator)) {
      report.offline = 'unsupported';
      return;
    }
    const worker = navigator.serviceWorker;
    const hadController = !!worker.controller;
    let switching = false;
    // The first visit's worker taking over changes no file; a newer one does: the page reloads
    // into it when asked to, or when another tab switched while nothing plays here.
    worker.addEventListener('controllerchange', () => {
      if (switching || (hadController && (!player.started() || player.report.ended)))
        location.reload();
    });
    report.offline = 'installing';
    worker.register('sw.js').then((registration) => {
      const offer = () => {
        if (!registration.waiting || !worker.controller) return;
        report.offline = 'update-ready';
        controls.offerUpdate(() => {
          switching = true;
          registration.waiting.postMessage('take-over');
        });
      };
      const watch = (installing) => {
        if (!installing) return;
        installing.addEventListener('statechange', () => {
          if (installing.state === 'installed') offer();
        });
      };
      watch(registration.installing);
      registration.addEventListener('updatefound', () => watch(registration.installing));
      offer();
      return worker.ready;
    }).then(() => {
      if (report.offline === 'installing') report.offline = 'ready';
    }).catch(() => {
      report.offline = 'failed';
    });
  }

  drawPoster();
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    controls.failed('This browser cannot run WebAssembly, which the show needs; a current ' +
                    'browser can.');
    return;
  }
  const program = compileProgram();
  const files = Promise.all(['zelkmirl.dat', 'mirl-kob.s3m', 'mirl-vut.s3m'].map((name) =>
    (name.endsWith('.dat') ? fetchPacked(name) : fetchBytes(name)).then((bytes) => [name, bytes])));
  const script = loadScript('zelkmirl.js');

  // Every run of the show is an instance of the program made by its script's factory.
  Promise.all([files, script, program]).then(([loaded, , wasm]) => {
    player.prepare(window.createZelkmirl, wasm, loaded);
    if (player.headless) {
      const at = Number(new URLSearchParams(location.search).get('t'));
      player.start({scene: player.scene, at: at > 0 ? at : 0}, false);
    } else {
      controls.ready();
    }
    if (!player.headless) keepOffline(); // a deterministic run measures; it changes nothing

  }).catch((error) => {
    controls.failed(error instanceof LoadError ? error.message : String(error.message || error));
  });
})();
