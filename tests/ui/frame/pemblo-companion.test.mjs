// The Pemblo companions' greeting rules, driven through a fake environment: what is in view,
// reduced motion, focus, a manual clock and decodes that settle when the test says.

import { test } from "node:test";
import assert from "node:assert/strict";

import { createFakeClock, deferred } from "../support/fake-clock.mjs";
import {
  GREETING_MS,
  greetingLength,
  inViewRatio,
  wireCompanions,
} from "../../../ui/modules/frame/pemblo-companion.js";

// An image element with attributes; every src written is logged.
function image(attributes) {
  const values = new Map(Object.entries(attributes));
  const sources = [];
  return {
    sources,
    getAttribute: (name) => (values.has(name) ? values.get(name) : null),
    setAttribute: (name, value) => {
      values.set(name, String(value));
      if (name === "src") sources.push(String(value));
    },
    removeAttribute: (name) => values.delete(name),
    has: (name) => values.has(name),
  };
}

const CHAT = {
  "data-companion": "chat",
  src: "/pemblo/chat-poster-128.png",
  "data-greeting-src": "/pemblo/chat-greeting-128.webp",
  "data-greeting-ms": "1800",
};

const NETWORK = {
  "data-companion": "network",
  src: "/pemblo/network-poster-128.png",
  srcset: "/pemblo/network-poster-128.png 1x, /pemblo/network-poster-256.png 2x",
  "data-poster-src": "/pemblo/network-poster-128.png",
  "data-poster-srcset": "/pemblo/network-poster-128.png 1x, /pemblo/network-poster-256.png 2x",
  "data-greeting-src": "/pemblo/network-greeting-128.webp",
  "data-greeting-srcset":
    "/pemblo/network-greeting-128.webp 1x, /pemblo/network-greeting-256.webp 2x",
};

// The page as the companions see it. Decodes wait for the test unless `decodeNow` is set.
function world({ reducedMotion = false, images = [image(CHAT)], decodeNow = true } = {}) {
  const clock = createFakeClock(1000);
  const reports = new Map();
  const changes = [];
  const decodes = [];
  const state = { reducedMotion, visible: true, focused: true };
  const env = {
    reducedMotion: () => state.reducedMotion,
    visible: () => state.visible,
    focused: () => state.focused,
    now: clock.env.now,
    setTimeout: clock.env.setTimeout,
    clearTimeout: clock.env.clearTimeout,
    decode: () => {
      if (decodeNow) return Promise.resolve(true);
      const pending = deferred();
      decodes.push(pending);
      return pending.promise;
    },
    observeInView: (node, report) => reports.set(node, report),
    onChange: (callback) => changes.push(callback),
  };
  const doc = {
    querySelectorAll: (selector) => (selector === "img[data-companion]" ? images : []),
  };
  const handle = wireCompanions(doc, env);
  return {
    clock,
    handle,
    images,
    decodes,
    // The intersection observer's report of a ratio in view.
    seen: async (node, ratio) => {
      reports.get(node)(inViewRatio(ratio));
      await clock.flush();
    },
    set: async (changesOf) => {
      Object.assign(state, changesOf);
      for (const callback of changes) callback();
      await clock.flush();
    },
  };
}

test("a greeting's length: anything but a finite number above 0 means the library's cycle", () => {
  const cases = [
    ["1800", 1800],
    ["2400", 2400],
    ["0", GREETING_MS],
    ["abc", GREETING_MS],
    ["-5", GREETING_MS],
    ["", GREETING_MS],
    [null, GREETING_MS],
    ["Infinity", GREETING_MS],
  ];
  for (const [value, ms] of cases) assert.equal(greetingLength(value), ms, String(value));
});

test("a companion greets once when at least half of it is seen, then stays a poster", async () => {
  const w = world();
  const [chat] = w.images;
  await w.seen(chat, 0.4);
  assert.deepEqual(chat.sources, []);
  assert.equal(w.handle.played(chat), false);
  await w.seen(chat, 0.5);
  assert.deepEqual(chat.sources, ["/pemblo/chat-greeting-128.webp"]);
  assert.equal(w.handle.playing(chat), true);
  await w.clock.advance(1799);
  assert.equal(w.handle.playing(chat), true);
  await w.clock.advance(1);
  assert.deepEqual(chat.sources, ["/pemblo/chat-greeting-128.webp", "/pemblo/chat-poster-128.png"]);
  assert.equal(w.handle.playing(chat), false);
  // Scrolled away and back: it never greets again in this run, and no timer is left.
  await w.seen(chat, 0);
  await w.seen(chat, 1);
  assert.equal(chat.sources.length, 2);
  assert.equal(w.clock.pending, 0);
});

test("with reduced motion asked for, neither companion ever swaps its source", async () => {
  const w = world({ reducedMotion: true, images: [image(CHAT), image(NETWORK)] });
  for (const node of w.images) await w.seen(node, 1);
  await w.set({ visible: true });
  await w.clock.advance(10_000);
  for (const node of w.images) assert.deepEqual(node.sources, []);
});

test("a greeting that decodes after more than a second is skipped, and the companion counts as played", async () => {
  const w = world({ decodeNow: false });
  const [chat] = w.images;
  await w.seen(chat, 1);
  await w.clock.advance(1200);
  w.decodes[0].resolve(true);
  await w.clock.flush();
  assert.deepEqual(chat.sources, ["/pemblo/chat-greeting-128.webp", "/pemblo/chat-poster-128.png"]);
  assert.equal(w.handle.played(chat), true);
  assert.equal(w.clock.pending, 0);
});

test("a greeting that never reports its decode is replaced by the poster 2,300 ms after the swap", async () => {
  const w = world({ decodeNow: false });
  const [chat] = w.images;
  await w.seen(chat, 1);
  await w.clock.advance(2299);
  assert.equal(w.handle.playing(chat), true);
  await w.clock.advance(1);
  assert.equal(w.handle.playing(chat), false);
  assert.equal(chat.sources.at(-1), "/pemblo/chat-poster-128.png");
  // A decode that settles afterwards does nothing.
  w.decodes[0].resolve(true);
  await w.clock.flush();
  assert.equal(chat.sources.length, 2);
});

test("a failed decode brings the poster back at once", async () => {
  const w = world({ decodeNow: false });
  const [chat] = w.images;
  await w.seen(chat, 1);
  w.decodes[0].resolve(false);
  await w.clock.flush();
  assert.equal(chat.sources.at(-1), "/pemblo/chat-poster-128.png");
  assert.equal(w.clock.pending, 0);
});

test("losing the focus mid-greeting brings the poster back at once; regaining it does not greet again", async () => {
  const w = world();
  const [chat] = w.images;
  await w.seen(chat, 1);
  await w.clock.advance(500);
  await w.set({ focused: false });
  assert.equal(w.handle.playing(chat), false);
  assert.equal(chat.sources.at(-1), "/pemblo/chat-poster-128.png");
  await w.set({ focused: true });
  await w.clock.advance(5000);
  assert.equal(chat.sources.length, 2);
});

test("a companion unseen while the window is hidden greets the first time it is seen with the window shown", async () => {
  const w = world();
  const [chat] = w.images;
  await w.set({ visible: false });
  await w.seen(chat, 1);
  assert.deepEqual(chat.sources, []);
  await w.set({ visible: true });
  assert.deepEqual(chat.sources, ["/pemblo/chat-greeting-128.webp"]);
});

test("the network companion swaps its source sets with its sources, and one without a greeting never greets", async () => {
  const silent = image({ "data-companion": "chat", src: "/pemblo/chat-poster-128.png" });
  const w = world({ images: [image(NETWORK), silent] });
  const [network] = w.images;
  await w.seen(network, 1);
  assert.equal(network.getAttribute("srcset"), NETWORK["data-greeting-srcset"]);
  await w.clock.advance(1800);
  assert.equal(network.getAttribute("srcset"), NETWORK["data-poster-srcset"]);
  assert.equal(network.getAttribute("src"), NETWORK["data-poster-src"]);
  await w.seen(silent, 1);
  assert.deepEqual(silent.sources, []);
  assert.equal(w.handle.played(silent), true);
});
