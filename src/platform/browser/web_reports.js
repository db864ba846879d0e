// A deterministic run's frame reports (linked before the program's own JavaScript): the
// checksums, FNV-1a over each frame's 320x200 RGB picture, are summed by a worker beside the
// page while the show runs on, and reach the page (Module.zPage) in the order the show made
// them, with the trace's lines between them. Without a worker the page sums them itself.
Module.zReports = (function () {
  'use strict';

  // The sums of the first `count` frames of a batch: a buffer holding the pixels of each of its
  // frames (64,000 bytes), then their colours (256 words each, red | green << 8 | blue << 16).
  // One sum is one long chain of multiplies, so four frames' chains run side by side.
  function sumFrames(buffer, count) {
    const PIXELS = 320 * 200;
    const PRIME = 16777619;
    const capacity = buffer.byteLength / (PIXELS + 1024);
    const pixels = new Uint8Array(buffer, 0, capacity * PIXELS);
    const colours = new Uint32Array(buffer, capacity * PIXELS, capacity * 256);
    const sums = new Uint32Array(count);
    for (let k = 0; k < count; k += 4) {
      // Past the last frame the chains run on it again, unread.
      const k1 = Math.min(k + 1, count - 1), k2 = Math.min(k + 2, count - 1);
      const k3 = Math.min(k + 3, count - 1);
      const p0 = k * PIXELS, p1 = k1 * PIXELS, p2 = k2 * PIXELS, p3 = k3 * PIXELS;
      const c0 = k * 256, c1 = k1 * 256, c2 = k2 * 256, c3 = k3 * 256;
      let h0 = 0x811c9dc5 | 0, h1 = h0, h2 = h0, h3 = h0;
      for (let i = 0; i < PIXELS; ++i) {
        const v0 = colours[c0 + pixels[p0 + i]], v1 = colours[c1 + pixels[p1 + i]];
        const v2 = colours[c2 + pixels[p2 + i]], v3 = colours[c3 + pixels[p3 + i]];
        h0 = Math.imul(h0 ^ (v0 & 255), PRIME);
        h1 = Math.imul(h1 ^ (v1 & 255), PRIME);
        h2 = Math.imul(h2 ^ (v2 & 255), PRIME);
        h3 = Math.imul(h3 ^ (v3 & 255), PRIME);
        h0 = Math.imul(h0 ^ ((v0 >>> 8) & 255), PRIME);
        h1 = Math.imul(h1 ^ ((v1 >>> 8) & 255), PRIME);
        h2 = Math.imul(h2 ^ ((v2 >>> 8) & 255), PRIME);
        h3 = Math.imul(h3 ^ ((v3 >>> 8) & 255), PRIME);
        h0 = Math.imul(h0 ^ (v0 >>> 16), PRIME);
        h1 = Math.imul(h1 ^ (v1 >>> 16), PRIME);
        h2 = Math.imul(h2 ^ (v2 >>> 16), PRIME);
        h3 = Math.imul(h3 ^ (v3 >>> 16), PRIME);
      }
      sums[k] = h0;
      if (k + 1 < count) sums[k + 1] = h1;
      if (k + 2 < count) sums[k + 2] = h2;
      if (k + 3 < count) sums[k + 3] = h3;
    }
    return sums;
  }

  // Batches in the show's order: trace lines and frames, their pictures, and once summed, their
  // sums. Picture buffers go to the worker and come back to be used again.
  const BATCH = 32;
  const BATCH_BYTES = BATCH * (64000 + 1024);
  const queue = [];
  const spare = [];
  let open = {items: [], count: 0, buffer: null, sums: null};
  let worker;
  let nextId = 0;
  function startWorker() {
    if (worker !== undefined) return worker;
    worker = null;
    if (typeof Worker === 'undefined' || typeof Blob === 'undefined') return worker;
    try {
      const source = 'const sumFrames = ' + sumFrames.toString() + ';\n' +
                     'onmessage = (e) => {\n' +
                     '  const sums = sumFrames(e.data.buffer, e.data.count);\n' +
                     '  postMessage({id: e.data.id, sums: sums, buffer: e.data.buffer},\n' +
                     '              [e.data.buffer, sums.buffer]);\n' +
                     '};\n';
      const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
      worker.onmessage = (e) => {
        const batch = queue.find((b) => b.id === e.data.id);
        if (batch) batch.sums = e.data.sums;
        spare.push(e.data.buffer);
        deliver();
      };
      // The pictures it held are gone: the run cannot report them.
      worker.onerror = () => abort('the page could not sum the frames (its worker failed)');
    } catch (e) {
      worker = null;
    }
    return worker;
  }

  function deliver() {
    while (queue.length && queue[0].sums) {
      const b = queue.shift();
      let k = 0;
      for (const item of b.items) {
        if (typeof item === 'string') Module.zPage.reportEvent(item);
        else Module.zPage.reportFrame(item[0], b.sums[k++], item[1]);
      }
    }
  }

  return {
    line(line) { open.items.push(line); },
    // A frame and its picture (64,000 pixels, 256 colours, in the program's memory); true once
    // its batch is full.
    frame(number, scene, pixels, colours) {
      if (!open.buffer) open.buffer = spare.pop() || new ArrayBuffer(BATCH_BYTES);
      const k = open.count++;
      const bytes = new Uint8Array(open.buffer);
      bytes.set(HEAPU8.subarray(pixels, pixels + 64000), k * 64000);
      bytes.set(HEAPU8.subarray(colours, colours + 1024), BATCH * 64000 + k * 1024);
      open.items.push([number, scene]);
      return open.count === BATCH;
    },
    // The open batch goes to be summed.
    send() {
      const b = open;
      open = {items: [], count: 0, buffer: null, sums: null};
      b.id = nextId++;
      queue.push(b);
      const w = b.count ? startWorker() : null;
      if (w) {
        w.postMessage({id: b.id, buffer: b.buffer, count: b.count}, [b.buffer]);
      } else {
        b.sums = b.count ? sumFrames(b.buffer, b.count) : new Uint32Array(0);
        if (b.buffer) spare.push(b.buffer);
        deliver();
      }
      b.buffer = null;
    },
    // Whether sums are still on their way; once all are in, the worker ends.
    waiting() {
      if (queue.length) return true;
      if (worker) worker.terminate();
      worker = undefined;
      return false;
    },
  };
})();
