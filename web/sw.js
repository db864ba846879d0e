// The page's offline copy: this build's own files, from the page's own origin and folder, kept
// under a cache name of their own. The build writes the version (a digest of the files) and the
// list; a file that does not match it is never kept, so one cache never holds two builds.
'use strict';

const VERSION = '@PAGE_VERSION@';
// [name, bytes, SHA-256, fetched at install (else when the page first asks for it)]
const FILES = @PAGE_FILE_LIST@;

const SCOPE = self.registration.scope;
const PREFIX = 'zelkmirl ' + SCOPE + ' ';
const CACHE = PREFIX + VERSION;
const BY_NAME = new Map(FILES.map((f) => [f[0], f]));

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The file from the server, checked against this build's list (past any HTTP cache).
function fetchChecked(name) {
  const [, size, digest] = BY_NAME.get(name);
  return fetch(new Request(SCOPE + name, {cache: 'no-cache'})).then((response) => {
    if (!response.ok) throw new Error(name + ': ' + response.status);
    return response.clone().arrayBuffer().then((bytes) => {
      if (bytes.byteLength !== size) throw new Error(name + ': not this build\'s file');
      return crypto.subtle.digest('SHA-256', bytes).then((d) => {
        if (hex(d) !== digest) throw new Error(name + ': not this build\'s file');
        return response;
      });
    });
  });
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    Promise.all(FILES.filter((f) => f[3]).map((f) =>
      fetchChecked(f[0]).then((response) => cache.put(SCOPE + f[0], response))))
  ).catch((error) => caches.delete(CACHE).then(() => { throw error; })));
});

// An open page of the old build keeps it until the page asks for the new one (and reloads).
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) =>
    Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE)
                     .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// Only the page's own files are answered here, the page itself with any query (?scene=...).
function ownFile(request) {
  if (request.method !== 'GET' || !request.url.startsWith(SCOPE)) return null;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return null;
  const name = decodeURIComponent(url.pathname.slice(new URL(SCOPE).pathname.length));
  if (name === '' || name === 'index.html') return 'index.html';
  return url.search === '' && BY_NAME.has(name) ? name : null;
}

self.addEventListener('fetch', (event) => {
  const name = ownFile(event.request);
  if (!name) return;
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(SCOPE + name).then((kept) => kept || fetchChecked(name).then((response) => {
      cache.put(SCOPE + name, response.clone());
      return response;
    }))));
});
