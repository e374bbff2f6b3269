// The Vistrel host page's side of the viewer channel: the bootstrap on each frame load, the
// refusal of every capability request, envelopes out of turn, the flood limit, the pool
// deliveries behind the frame token, and the carriage's rules.
import { test } from "node:test";
import assert from "node:assert/strict";

import { HOST_LINES, createVistrelHost } from "../../../ui/vistrel-host.js";
import { OFF_POLICY_SNAPSHOT, decodeVistrelPoolRows } from "../../../ui/vistrel-protocol.js";
import { VistrelCarriageHost } from "../../../ui/vistrel-carriage.js";

// A frame window that keeps what is posted to it, and ports that keep what the host sends.
function fakeWorld() {
  let clock = 0;
  const posted = [];
  const frameWindow = { postMessage: (data, origin, transfer) => posted.push({ data, origin, transfer }) };
  const frame = { contentWindow: frameWindow, getAttribute: () => "camera 'none'; microphone 'none'" };
  const channels = [];
  const lines = [];
  const host = createVistrelHost({
    frame,
    now: () => clock,
    createChannel: () => {
      const sent = [];
      const channel = {
        sent,
        closed: false,
        port1: { postMessage: (m) => sent.push(m), close() { channel.closed = true; }, onmessage: null },
        port2: { close() {} },
      };
      channels.push(channel);
      return channel;
    },
    randomBytes: (n) => new Uint8Array(n).fill(channels.length),
    setStatus: (line) => lines.push(line),
    setMicrophone: () => {},
  });
  const viewer = (data) => channels.at(-1).port1.onmessage?.({ data });
  return { host, posted, frame, channels, lines, viewer, tick: (ms) => { clock += ms; } };
}

const request = (sequence, capability = "rooms", requestId = `viewer_${sequence}`) => ({
  schemaVersion: "zelph.vistrel-host/1", kind: "request", sequence, requestId, capability,
});

test("each frame load is bootstrapped with the off policy over a fresh port", () => {
  const w = fakeWorld();
  w.host.bind();
  assert.equal(w.posted.length, 1);
  const { data, origin, transfer } = w.posted[0];
  assert.equal(origin, "*");
  assert.equal(transfer.length, 1);
  assert.deepEqual(data, { schemaVersion: "zelph.vistrel-host/1", kind: "bootstrap", sequence: 1, policy: OFF_POLICY_SNAPSHOT });
  assert.equal(OFF_POLICY_SNAPSHOT.revision, 3);
  assert.ok(Object.values(OFF_POLICY_SNAPSHOT.decisions).every((d) => d.enabled === false));
  assert.equal(w.lines.at(-1), HOST_LINES.waiting);
  // A reload retires the old port and binds anew with a new token.
  const firstToken = w.host.state.frameToken;
  w.host.bind();
  assert.equal(w.channels[0].closed, true);
  assert.notEqual(w.host.state.frameToken, firstToken);
});

test("a capability request is refused with its code and the next host sequence", () => {
  const w = fakeWorld();
  w.host.bind();
  w.viewer(request(1, "rooms"));
  assert.deepEqual(w.channels[0].sent, [{
    schemaVersion: "zelph.vistrel-host/1", kind: "refusal", sequence: 2,
    requestId: "viewer_1", capability: "rooms", code: "vistrel_rooms_disabled",
  }]);
  assert.equal(w.lines.at(-1), "Unavailable: vistrel_rooms_disabled. Microphone off.");
});

test("an envelope out of turn is dropped and the expected one is still taken next", () => {
  const w = fakeWorld();
  w.host.bind();
  w.viewer(request(1));
  w.viewer(request(3));
  assert.equal(w.channels[0].sent.length, 1);
  w.viewer(request(2, "media"));
  assert.equal(w.channels[0].sent.length, 2);
  assert.equal(w.channels[0].sent[1].code, "vistrel_media_disabled");
  // Invalid envelopes (an extra key, an unknown capability) are dropped too.
  w.viewer({ ...request(3), extra: true });
  w.viewer(request(3, "camera"));
  assert.equal(w.channels[0].sent.length, 2);
});

test("the 33rd message within a second retires the port; after a full second the count restarts", () => {
  const w = fakeWorld();
  w.host.bind();
  for (let i = 1; i <= 32; i += 1) w.viewer(request(i));
  assert.equal(w.host.bound(), true);
  w.tick(1_000);
  for (let i = 33; i <= 64; i += 1) w.viewer(request(i));
  assert.equal(w.host.bound(), true);
  w.viewer(request(65));
  assert.equal(w.host.bound(), false);
  assert.equal(w.channels[0].closed, true);
  assert.equal(w.lines.at(-1), HOST_LINES.flooded);
});

test("readings are kept for 2.5 seconds and only for their own binding", () => {
  const w = fakeWorld();
  w.host.bind();
  w.viewer({ schemaVersion: "zelph.vistrel-host/1", kind: "reading", sequence: 1,
    playback: { state: "playing", localFile: true, width: 640, height: 480, timeMs: 10 } });
  assert.equal(w.lines.at(-1), "Viewer reports playing · local file · 640 × 480 · microphone off.");
  w.tick(2_500);
  assert.equal(w.host.playback().ageMs, 2_500);
  w.tick(1);
  assert.equal(w.host.playback(), null);
});

function row(extra = {}) {
  return { name: "Home Pool", source: "home", state: "fresh", ageMs: 100, staleAfterMs: 15_000, light: "green",
    gpuIdle: 1, gpuFreeVramBytes: null, cpuIdleCores: 2, ramFreeBytes: null, storeFreeSealedBytes: null,
    aiReady: null, ...extra };
}

test("pool deliveries need the current frame token and rising sequences", () => {
  const w = fakeWorld();
  w.host.bind();
  const deliver = (deliverySequence, token = w.host.state.frameToken, rows = [row()]) =>
    w.host.deliverPools({ sourceEpoch: 1, deliverySequence, frameToken: token, sampledWallMs: 5, sampledMonoEpochMs: 5, rows });
  deliver(1);
  assert.equal(w.channels[0].sent.length, 1);
  assert.equal(w.channels[0].sent[0].kind, "pools");
  assert.equal(w.channels[0].sent[0].source, "tray");
  deliver(1);
  assert.equal(w.channels[0].sent.length, 1, "the same delivery sequence again is ignored");
  deliver(2, w.host.state.frameToken, [{ ...row(), source: "membership" }, row()]);
  assert.equal(w.channels[0].sent.length, 1, "a home row in second place is ignored");
  const oldToken = w.host.state.frameToken;
  w.host.bind();
  deliver(3, oldToken);
  assert.equal(w.channels[1].sent.length, 0, "a token of an earlier load is ignored");
});

test("pool rows keep their rules", () => {
  assert.deepEqual(decodeVistrelPoolRows([row()]), [row()]);
  assert.equal(decodeVistrelPoolRows([row({ state: "stale", ageMs: 20_000 })]), null);
  assert.equal(decodeVistrelPoolRows([row({ state: "stale", ageMs: 20_000, light: "grey" })]), null);
  assert.equal(decodeVistrelPoolRows(Array(17).fill(row({ source: "membership" }))), null);
  assert.equal(decodeVistrelPoolRows([row({ name: "" })]), null);
});

test("the carriage holds one record, refuses stale sequences and every decoded claim", () => {
  const carriage = new VistrelCarriageHost();
  const record = (n) => Buffer.concat([Buffer.from("ZLAU"), Buffer.alloc(n)]).toString("base64");
  assert.deepEqual(carriage.deliver(5, record(10)), { accepted: true, state: "held", refusal: "vistrel_live_disabled" });
  assert.deepEqual(carriage.deliver(4, record(10)), { accepted: false, refusal: "vistrel_carriage_sequence_invalid" });
  carriage.deliver(6, record(20));
  assert.equal(carriage.read().replaced, 1);
  assert.deepEqual(carriage.read().held, { sequence: 6, bytes: 24 });
  assert.deepEqual(carriage.deliver(7, Buffer.from("ZLAX").toString("base64")),
    { accepted: false, refusal: "vistrel_carriage_record_invalid" });
  assert.equal(carriage.deliver(8, record(4 * 1024 * 1024)).refusal, "vistrel_carriage_record_too_large");
  assert.equal(carriage.decoded(1).refusal, "vistrel_carriage_acknowledgement_unbacked");
  const read = carriage.read();
  assert.equal(read.acknowledgedSequence, 0);
  assert.equal(read.refusedAcknowledgements, 1);
  assert.equal(read.refusedDeliveries, 3);
  assert.equal(read.sentSequence, 0);
  assert.equal(JSON.stringify(read).includes("ZLAU"), false);
});

test("the page functions are fixed and a delivery without a binding gives null", () => {
  const w = fakeWorld();
  const target = {};
  w.host.definePageFunctions(target);
  const descriptor = Object.getOwnPropertyDescriptor(target, "__zelphVistrelCarriage");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.enumerable, false);
  assert.equal(descriptor.configurable, false);
  assert.equal(target.__zelphVistrelCarriageDeliver({ sequence: 1, record: "WkxBVQ==" }), null);
  assert.equal(target.__zelphVistrelPoolsFrame(), null);
  w.host.bind();
  assert.match(target.__zelphVistrelPoolsFrame(), /^[0-9a-f]{32}$/);
  assert.equal(target.__zelphVistrelFileTransfer({ action: "poll", requestId: "r1" }).code,
    "vistrel_file_request_mismatch");
});
