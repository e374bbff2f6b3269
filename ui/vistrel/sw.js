// The shell worker of the installable viewer: network first for the viewer's own files, the
// kept copy when the network fails. The viewer server's own routes pass through untouched.
const BUILD = "wendlefax-1";
const CACHE = `zelph-vistrel-shell-${BUILD}`;
const FILES = [
  "assets/viewer.css",
  "assets/viewer.js",
  "assets/viewer-channel.js",
  "assets/viewer-file-offer.js",
  "assets/viewer-pools.js",
  "favicon.svg",
  "game-shell.html",
  "icon-192.png",
  "icon-512.png",
  "index.html",
  "manifest.webmanifest",
  "social-seat-scrub.js",
];
const SERVER_ROUTES = new Set([
  "consent", "deliveries", "destinations", "fixtures", "games", "generate", "generated",
  "live-tiles", "media", "models", "play", "prepare", "prepared", "private-vistrel", "programs",
  "relay", "report", "rooms", "vistrel.crt", "tiles", "v1", "whep", "whip",
]);

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches.open(CACHE).then((cache) =>
      Promise.all(FILES.map((file) => cache.add(new Request(file, { cache: "reload" })).catch(() => {}))),
    ),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys().then((keys) =>
      Promise.all(keys.filter((k) => k.startsWith("zelph-vistrel-shell-") && k !== CACHE).map((k) => caches.delete(k))),
    ),
  );
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (SERVER_ROUTES.has(url.pathname.split("/")[1])) return;
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  let file = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  if (request.mode === "navigate" && file !== null) file = "index.html";
  if (file === null || !FILES.includes(file)) return;
  event.respondWith(
    fetch(request)
      .then(async (answer) => {
        if (answer.ok) {
          const cache = await caches.open(CACHE);
          await cache.put(file, answer.clone());
        }
        return answer;
      })
      .catch(async (error) => {
        const kept = await caches.match(file);
        if (kept) return kept;
        throw error;
      }),
  );
});
