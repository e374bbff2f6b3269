// The carried viewer's own checks: the "pools" envelope and its rows, their ageing on arrival
// by a clock of the test's own, and the viewer's half of the file transfer (the offer, its
// size and type checks, the exact requests it answers and the ones it ignores).

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  ageRows, decodePoolsEnvelope, extraAge,
} from "../../../ui/vistrel/assets/viewer-pools.js";
import {
  MAX_FILE_BYTES, acceptableFacts, createViewerFileOffer, fileLimit,
} from "../../../ui/vistrel/assets/viewer-file-offer.js";
import { createFakeClock } from "../support/fake-clock.mjs";

const MEASURED = { gpuIdle: 2, gpuFreeVramBytes: 8e9, cpuIdleCores: 6, ramFreeBytes: 16e9, storeFreeSealedBytes: 1e12, aiReady: 1 };
const NONE = { gpuIdle: null, gpuFreeVramBytes: null, cpuIdleCores: null, ramFreeBytes: null, storeFreeSealedBytes: null, aiReady: null };
const fresh = (extra = {}) => ({
  name: "Home Pool", source: "home", state: "fresh", ageMs: 1_000, staleAfterMs: 15_000, light: "green", ...MEASURED, ...extra,
});
const member = (extra = {}) => fresh({ name: "Ann's pool", source: "membership", ...extra });
const envelope = (extra = {}) => ({
  schemaVersion: "zelph.vistrel-host/1", kind: "pools", sequence: 2, source: "tray",
  sampledWallMs: 1_700_000_000_000, sampledMonoEpochMs: 1_700_000_000_000, rows: [fresh(), member()], ...extra,
});

test("a pools envelope passes only whole: its seven members, positive safe integers and every row's rules", () => {
  const decoded = decodePoolsEnvelope(envelope());
  assert.deepEqual(decoded.rows, [fresh(), member()]);
  assert.equal(decoded.sampledWallMs, 1_700_000_000_000);
  assert.notEqual(decoded.rows[0], envelope().rows[0]);
  const { rows, ...sevenLess } = envelope();
  void rows;
  const accessor = envelope();
  Object.defineProperty(accessor, "source", { get: () => "tray", enumerable: true });
  const malformed = [
    ["an extra member", envelope({ extra: 1 })],
    ["a missing member", sevenLess],
    ["another source", envelope({ source: "page" })],
    ["another schema", envelope({ schemaVersion: "zelph.vistrel-host/2" })],
    ["another kind", envelope({ kind: "pool" })],
    ["sequence 0", envelope({ sequence: 0 })],
    ["a wall time of 0", envelope({ sampledWallMs: 0 })],
    ["a fraction of a millisecond", envelope({ sampledMonoEpochMs: 1.5 })],
    ["past the safe integers", envelope({ sampledWallMs: 2 ** 53 })],
    ["a time as text", envelope({ sampledWallMs: "1" })],
    ["an accessor", accessor],
    ["an array", [envelope()]],
    ["17 rows", envelope({ rows: [fresh(), ...Array.from({ length: 16 }, () => member())] })],
    ["a row with a thirteenth member", envelope({ rows: [fresh({ extra: 1 })] })],
    ["a row without one", envelope({ rows: [(({ aiReady, ...r }) => (void aiReady, r))(fresh())] })],
    ["an empty name", envelope({ rows: [fresh({ name: "" })] })],
    ["a name of 65 code units", envelope({ rows: [fresh({ name: "x".repeat(65) })] })],
    ["a name with U+0085", envelope({ rows: [fresh({ name: "a\u0085b" })] })],
    ["a name with a tab", envelope({ rows: [fresh({ name: "a\tb" })] })],
    ["Home in second place", envelope({ rows: [member(), fresh()] })],
    ["two Home rows", envelope({ rows: [fresh(), fresh()] })],
    ["an unknown state", envelope({ rows: [fresh({ state: "old" })] })],
    ["an unknown light", envelope({ rows: [fresh({ light: "red" })] })],
    ["a window under 15 s", envelope({ rows: [fresh({ staleAfterMs: 14_999 })] })],
    ["a window over 60 s", envelope({ rows: [fresh({ staleAfterMs: 60_001 })] })],
    ["an age past an hour", envelope({ rows: [fresh({ ageMs: 3_600_001 })] })],
    ["a fresh row past its window", envelope({ rows: [fresh({ ageMs: 15_001 })] })],
    ["a stale row within its window", envelope({ rows: [fresh({ state: "stale", light: "grey", ageMs: 15_000, ...NONE })] })],
    ["a stale green row", envelope({ rows: [fresh({ state: "stale", ageMs: 20_000, ...NONE })] })],
    ["a stale row with a measurement", envelope({ rows: [fresh({ state: "stale", light: "grey", ageMs: 20_000, ...NONE, cpuIdleCores: 0 })] })],
    ["an unavailable row with an age", envelope({ rows: [fresh({ state: "unavailable", light: "grey", ...NONE })] })],
    ["an age without being available", envelope({ rows: [fresh({ state: "fresh", ageMs: null })] })],
    ["a measurement past 10^15", envelope({ rows: [fresh({ gpuIdle: 1e15 + 1 })] })],
    ["a measurement of 2.5", envelope({ rows: [fresh({ gpuIdle: 2.5 })] })],
    ["a negative measurement", envelope({ rows: [fresh({ gpuIdle: -1 })] })],
  ];
  for (const [name, value] of malformed) assert.equal(decodePoolsEnvelope(value), null, name);
  const accepted = [
    ["no rows", envelope({ rows: [] })],
    ["16 rows", envelope({ rows: [fresh(), ...Array.from({ length: 15 }, () => member())] })],
    ["32 characters outside the BMP", envelope({ rows: [fresh({ name: "😀".repeat(32) })] })],
    ["a fresh row at its window", envelope({ rows: [fresh({ ageMs: 15_000 })] })],
    ["a measurement of 10^15", envelope({ rows: [fresh({ gpuIdle: 1e15 })] })],
    ["an unavailable row", envelope({ rows: [member({ state: "unavailable", ageMs: null, light: "grey", ...NONE })] })],
    ["the largest safe times", envelope({ sequence: 2 ** 53 - 1, sampledWallMs: 2 ** 53 - 1 })],
  ];
  for (const [name, value] of accepted) assert.notEqual(decodePoolsEnvelope(value), null, name);
});

test("rows age on arrival by the larger elapsed time, rounded up, and a fresh row past its window turns stale", async () => {
  const clock = createFakeClock(1_700_000_000_000);
  const sampled = { wall: clock.now, mono: clock.now };
  await clock.advance(4_000);
  // The wall clock stepped back by 1 s meanwhile: the monotonic time counts.
  assert.equal(extraAge(sampled.wall, sampled.mono, clock.now - 1_000, clock.now + 0.2), 4_001);
  assert.equal(extraAge(sampled.wall, sampled.mono, clock.now, clock.now - 500), 4_000);
  // Either clock behind its sample, or not a number: no extra age is known.
  const unknown = [
    [clock.now - 5_000, clock.now],
    [clock.now, clock.now - 5_000],
    [Number.NaN, clock.now],
    [clock.now, Number.POSITIVE_INFINITY],
  ];
  for (const [wall, mono] of unknown) assert.equal(extraAge(sampled.wall, sampled.mono, wall, mono), null);

  const rows = [
    fresh({ ageMs: 10_000 }),
    member({ ageMs: 11_500, staleAfterMs: 15_000 }),
    member({ state: "stale", light: "grey", ageMs: 3_599_000, staleAfterMs: 60_000, ...NONE }),
    member({ state: "unavailable", ageMs: null, light: "grey", ...NONE }),
  ];
  const extra = extraAge(sampled.wall, sampled.mono, clock.now, clock.now);
  const aged = ageRows(rows, extra);
  assert.deepEqual(aged[0], fresh({ ageMs: 14_000 }), "still within its window");
  assert.deepEqual(aged[1], member({ ageMs: 15_500, state: "stale", light: "grey", ...NONE }));
  assert.equal(aged[2].ageMs, 3_600_000, "held at an hour");
  assert.deepEqual(aged[3], rows[3], "a row without an age stays as it is");
  assert.deepEqual(rows[0], fresh({ ageMs: 10_000 }), "the rows handed in are not changed");

  // No extra age known: every row with an age is as old as it can be.
  const unknownAge = ageRows(rows, null);
  assert.deepEqual(unknownAge.map((row) => [row.ageMs, row.state]), [
    [3_600_000, "stale"], [3_600_000, "stale"], [3_600_000, "stale"], [null, "unavailable"],
  ]);
});

// A viewer window inside a frame, its parent, and ports that record their one answer.
function frameWindow({ embedded = true } = {}) {
  const listeners = new Map();
  const win = {
    addEventListener: (type, fn) => listeners.set(type, [...(listeners.get(type) ?? []), fn]),
    removeEventListener: (type, fn) => listeners.set(type, (listeners.get(type) ?? []).filter((f) => f !== fn)),
    fire: (type, event = {}) => (listeners.get(type) ?? []).forEach((fn) => fn(event)),
    listening: (type) => (listeners.get(type) ?? []).length,
  };
  win.parent = embedded ? { name: "host" } : win;
  return win;
}

function port() {
  const sent = [];
  return { sent, closed: false, postMessage(message) { sent.push(message); }, close() { this.closed = true; } };
}

const READING = { state: "playing", localFile: true, width: 640, height: 360, timeMs: 1_500 };

function offered({ maxFileBytes, reading = () => READING } = {}) {
  const win = frameWindow();
  let draws = 0;
  const offer = createViewerFileOffer({ target: win, maxFileBytes, random: () => [++draws, 35] });
  const file = new File([new Uint8Array([1, 2, 3])], "holiday.mp4", { type: "video/mp4", lastModified: 99 });
  assert.equal(offer.present(file, reading), true);
  const ask = (data, ports = [port()], source = win.parent) => {
    win.fire("message", { source, data, ports });
    return ports[0];
  };
  return { win, offer, ask };
}

const capture = (extra = {}) => ({ schemaVersion: "zelph.vistrel-file/1", kind: "capture", requestId: "req_1", ...extra });
const clockAsk = (id, extra = {}) => ({ schemaVersion: "zelph.vistrel-file/1", kind: "clock", requestId: "req_2", fileGenerationId: id, ...extra });

test("the offered file goes out on a capture as a nameless copy with the rebuilt reading", async () => {
  const { ask } = offered({ reading: () => ({ ...READING, localFile: false }) });
  const answered = ask(capture());
  assert.equal(answered.closed, true);
  assert.equal(answered.sent.length, 1);
  const [message] = answered.sent;
  assert.deepEqual(Object.keys(message), ["schemaVersion", "kind", "requestId", "file", "playback", "fileGenerationId"]);
  assert.equal(message.kind, "file");
  assert.equal(message.requestId, "req_1");
  assert.deepEqual(message.playback, READING, "localFile is true in what the host receives");
  assert.equal(message.fileGenerationId, "g1_1z");
  assert.match(message.fileGenerationId, /^[A-Za-z0-9_-]{1,64}$/);
  assert.equal(message.file.name, "");
  assert.equal(message.file.lastModified, 0);
  assert.equal(message.file.type, "video/mp4");
  assert.deepEqual([...new Uint8Array(await message.file.arrayBuffer())], [1, 2, 3]);
});

test("requests that fail a filter are ignored without an answer", () => {
  const { ask, win } = offered();
  const reused = port();
  assert.equal(ask(capture(), [reused]).sent.length, 1);
  const ignored = [
    ["the same port again", () => ask(capture(), [reused])],
    ["another sender", () => ask(capture(), [port()], { name: "elsewhere" })],
    ["an extra key", () => ask(capture({ extra: 1 }))],
    ["a missing key", () => ask((({ requestId, ...r }) => (void requestId, r))(capture()))],
    ["another schema", () => ask(capture({ schemaVersion: "zelph.vistrel-file/2" }))],
    ["a request id of 65 characters", () => ask(capture({ requestId: "a".repeat(65) }))],
    ["a request id with a dot", () => ask(capture({ requestId: "a.b" }))],
    ["no port", () => (win.fire("message", { source: win.parent, data: capture(), ports: [] }), null)],
    ["two ports", () => ask(capture(), [port(), port()])],
    ["a port that cannot answer", () => ask(capture(), [{ postMessage() {} }])],
    ["a clock without its generation", () => ask(clockAsk(undefined))],
    ["an unknown kind", () => ask(capture({ kind: "read" }))],
  ];
  for (const [name, send] of ignored) {
    const answered = send();
    if (answered?.sent) assert.equal(answered.sent.length, name === "the same port again" ? 1 : 0, name);
  }
});

test("the size and type are checked before offering, and a refused file withdraws the offer", () => {
  const cases = [
    ["an empty file", new File([], "e", { type: "image/png" }), undefined],
    ["a type of 129 characters", new File(["x"], "t", { type: `image/${"x".repeat(123)}` }), undefined],
    ["a file above the viewer's limit", new File(["12345"], "big", { type: "video/mp4" }), 4],
    ["no file at all", { size: 5, type: "video/mp4", slice: () => null }, undefined],
  ];
  for (const [name, file, maxFileBytes] of cases) {
    const { offer, ask } = offered({ maxFileBytes });
    assert.equal(offer.present(file, () => READING), false, name);
    const answered = ask(capture());
    assert.equal(answered.sent[0].kind, "refused", name);
    assert.equal(answered.sent[0].code, "vistrel_file_unavailable", name);
  }
  // The platform's own blobs never carry a type outside printable ASCII, so the rule is shown
  // on the facts the accessors read.
  assert.equal(acceptableFacts({ size: 1, type: "image/pñg" }, MAX_FILE_BYTES), false);
  assert.equal(acceptableFacts({ size: 1, type: "x".repeat(128) }, MAX_FILE_BYTES), true);
  assert.equal(acceptableFacts({ size: 2 ** 53, type: "" }, MAX_FILE_BYTES), false);
  const { offer } = offered({ maxFileBytes: 5 });
  assert.equal(offer.present(new File(["12345"], "ok", { type: "video/mp4" }), () => READING), true, "at the limit");
  for (const [given, limit] of [[undefined, MAX_FILE_BYTES], [0, MAX_FILE_BYTES], [-3, MAX_FILE_BYTES], [1.5, MAX_FILE_BYTES], ["9", MAX_FILE_BYTES], [2 ** 41, MAX_FILE_BYTES], [4096, 4096]]) {
    assert.equal(fileLimit(given), limit, String(given));
  }
});

test("an idle or failed reading, or one that throws, refuses the capture and withdraws the offer", () => {
  for (const reading of [() => ({ ...READING, state: "idle" }), () => ({ ...READING, state: "failed" }), () => { throw new Error("gone"); }]) {
    const { offer, ask } = offered({ reading });
    assert.equal(ask(capture()).sent[0].code, "vistrel_file_unavailable");
    assert.equal(offer.offered(), false);
  }
  // A reading without a size refuses but keeps the offer.
  const { offer, ask } = offered({ reading: () => ({ ...READING, width: 0 }) });
  assert.equal(ask(capture()).sent[0].code, "vistrel_file_unavailable");
  assert.equal(offer.offered(), true);
});

test("a clock answers for the offered generation only", () => {
  let reading = READING;
  const { offer, ask } = offered({ reading: () => reading });
  const id = ask(capture()).sent[0].fileGenerationId;
  const answered = ask(clockAsk(id)).sent[0];
  assert.deepEqual(answered, {
    schemaVersion: "zelph.vistrel-file/1", kind: "clock", requestId: "req_2", fileGenerationId: id,
    clock: { ...READING, fileGenerationId: id },
  });
  assert.equal(ask(clockAsk("g9_0")).sent[0].code, "vistrel_file_replaced");
  reading = { ...READING, timeMs: 90_000_000 };
  assert.equal(ask(clockAsk(id)).sent[0].code, "vistrel_file_unavailable");
  offer.clear();
  assert.equal(ask(clockAsk(id)).sent[0].code, "vistrel_file_replaced", "no offer at all");
});

test("outside a frame nothing is offered or answered; dispose and page hide stop it for good", () => {
  const alone = frameWindow({ embedded: false });
  const lonely = createViewerFileOffer({ target: alone });
  assert.equal(lonely.present(new File(["x"], "x", { type: "image/png" }), () => READING), false);
  assert.equal(alone.listening("message"), 0);

  const { offer, ask, win } = offered();
  offer.dispose();
  assert.equal(win.listening("message"), 0);
  assert.equal(ask(capture()).sent.length, 0);
  assert.equal(offer.present(new File(["x"], "x", { type: "image/png" }), () => READING), false);

  const hidden = offered();
  hidden.win.fire("pagehide");
  assert.equal(hidden.win.listening("message"), 0);
  assert.equal(hidden.offer.offered(), false);
});

test("generation ids count up and fall back to zeros when the random source fails", () => {
  const win = frameWindow();
  const offer = createViewerFileOffer({ target: win, random: () => { throw new Error("no entropy"); } });
  const file = new File(["x"], "x", { type: "image/png" });
  const ids = [];
  for (let i = 0; i < 2; i += 1) {
    offer.present(file, () => READING);
    const answered = port();
    win.fire("message", { source: win.parent, data: capture(), ports: [answered] });
    ids.push(answered.sent[0].fileGenerationId);
  }
  assert.deepEqual(ids, ["g1_00", "g2_00"]);
});

test("the web app manifest names the SVG and the two PNG icons, each carried at its size", async () => {
  const { readFileSync } = await import("node:fs");
  const root = new URL("../../../ui/vistrel/", import.meta.url);
  const manifest = JSON.parse(readFileSync(new URL("manifest.webmanifest", root), "utf8"));
  assert.deepEqual(manifest.icons.map((icon) => [icon.src, icon.sizes, icon.type]), [
    ["favicon.svg", "any", "image/svg+xml"],
    ["icon-192.png", "192x192", "image/png"],
    ["icon-512.png", "512x512", "image/png"],
  ]);
  for (const side of [192, 512]) {
    const png = readFileSync(new URL(`icon-${side}.png`, root));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.subarray(12, 16).toString("latin1"), "IHDR");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [side, side]);
  }
});

test("the shell worker keeps every carried viewer file but itself, and the excluded game shell", async () => {
  const { readFileSync, readdirSync } = await import("node:fs");
  const root = new URL("../../../ui/vistrel/", import.meta.url);
  const carried = readdirSync(root, { recursive: true })
    .filter((path) => path.includes(".") && path !== "sw.js");
  const worker = readFileSync(new URL("sw.js", root), "utf8");
  const listed = JSON.parse(worker.match(/const FILES = (\[[^\]]*\]);/)[1].replace(/,\s*\]/, "]"));
  assert.deepEqual([...listed].sort(), [...carried, "game-shell.html"].sort());
});

// The viewer's channel against the host's own transport: what it sends arrives in turn and
// passes the host's checks, however large the picture.
async function viewerChannelPair() {
  const { createViewerChannel } = await import("../../../ui/vistrel/assets/viewer-channel.js");
  const { VistrelHostTransport } = await import("../../../ui/vistrel-protocol.js");
  let mono = 10_000;
  const channel = createViewerChannel({
    clock: { mono: () => mono, wall: () => 1_700_000_000_000, monoEpoch: () => 1_700_000_000_000 },
    onPools: () => {},
  });
  const host = new VistrelHostTransport();
  const taken = [];
  const port = {
    postMessage: (envelope) => taken.push(host.accept(structuredClone(envelope))),
    close: () => taken.push({ closed: true }),
    start: () => {},
  };
  const bind = () => channel.bootstrap(host.bootstrap(), [port]);
  return { channel, taken, bind, advance: (ms) => { mono += ms; } };
}

test("a reading keeps within the envelope's bounds: a 20,000-pixel picture, then an ordinary one, both taken by the host", async () => {
  const { playbackReading } = await import("../../../ui/vistrel/assets/viewer-channel.js");
  const cases = [
    ["a 20,000 × 12,000 picture", { width: 20_000, height: 12_000 }, { width: 16_384, height: 12_000, timeMs: 0 }],
    ["an ordinary picture", { width: 1920, height: 1080 }, { width: 1920, height: 1080, timeMs: 0 }],
    ["a video past a day", { width: 640.7, height: 480, seconds: 90_000.25 }, { width: 640, height: 480, timeMs: 86_400_000 }],
    ["nothing decoded yet", { width: undefined, height: Number.NaN, seconds: Number.NaN }, { width: 0, height: 0, timeMs: 0 }],
    ["negative and endless values", { width: -1, height: Infinity, seconds: -3 }, { width: 0, height: 0, timeMs: 0 }],
  ];
  for (const [name, facts, bounds] of cases) {
    assert.deepEqual(playbackReading("opened", facts), { state: "opened", localFile: true, ...bounds }, name);
  }

  const { channel, taken, bind, advance } = await viewerChannelPair();
  bind();
  channel.report(playbackReading("opened", { width: 20_000, height: 20_000 }));
  advance(600);
  channel.report(playbackReading("opened", { width: 1920, height: 1080 }));
  assert.equal(taken.length, 2);
  assert.deepEqual(taken.map((answer) => answer.refused ?? null), [null, null], JSON.stringify(taken));
  assert.deepEqual(taken.map((answer) => [answer.envelope.sequence, answer.envelope.playback.width]), [[1, 16_384], [2, 1920]]);
});

test("the first reading after the port is bound is sent; later ones keep 500 ms apart", async () => {
  const { playbackReading } = await import("../../../ui/vistrel/assets/viewer-channel.js");
  const { channel, taken, bind, advance } = await viewerChannelPair();
  // A picture shown before the host bound the port: the reading is held, not stamped.
  channel.report(playbackReading("opened", { width: 800, height: 600 }));
  advance(100);
  bind();
  assert.equal(taken.length, 1, "the held reading goes out right after binding");
  assert.equal(taken[0].envelope.playback.width, 800);
  advance(100);
  channel.report(playbackReading("playing", { width: 800, height: 600 }));
  assert.equal(taken.length, 1, "a report under 500 ms after the last one sent is dropped");
  advance(400);
  channel.report(playbackReading("paused", { width: 800, height: 600, seconds: 2 }));
  assert.equal(taken.length, 2);
  assert.equal(taken[1].envelope.playback.state, "paused");
  assert.equal(taken[1].envelope.playback.timeMs, 2000);

  // Binding with no reading held sends nothing, and the first report after it goes out.
  const fresh = await viewerChannelPair();
  fresh.bind();
  assert.equal(fresh.taken.length, 0);
  fresh.channel.report(playbackReading("opened", { width: 1, height: 1 }));
  assert.equal(fresh.taken.length, 1);
});
