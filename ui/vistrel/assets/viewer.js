// The Vistrel viewer: shows a local picture or video the person picks, with the engine's own
// decoders, and speaks to its host window over the one port the host's bootstrap carries
// ("zelph.vistrel-host/1"). Every capability is off in the only policy it accepts, so it
// answers itself with the refusal and tells the host it asked. The pool rows the host hands in
// are checked and aged on arrival (viewer-pools.js), and the shown file is offered to the
// host's file transfer (viewer-file-offer.js).

import { ageRows, decodePoolsEnvelope, extraAge } from "./viewer-pools.js";
import { createViewerFileOffer } from "./viewer-file-offer.js";

const HOST_SCHEMA = "zelph.vistrel-host/1";
const REFUSALS = {
  media: "vistrel_media_disabled",
  microphone: "vistrel_microphone_disabled",
  rooms: "vistrel_rooms_disabled",
  budget: "vistrel_budget_disabled",
  generators: "vistrel_generators_disabled",
  live: "vistrel_live_disabled",
};
const READING_GAP_MS = 500;
const MAX_OUTSTANDING = 32;

function plain(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  const own = Object.getOwnPropertyNames(value);
  return own.length === keys.length && keys.every((k) => Object.getOwnPropertyDescriptor(value, k)?.enumerable);
}

function offPolicy(policy) {
  if (!plain(policy, ["schemaVersion", "revision", "decisions"])) return false;
  if (policy.schemaVersion !== "zelph.vistrel-host-policy/1" || policy.revision !== 3) return false;
  if (!plain(policy.decisions, Object.keys(REFUSALS))) return false;
  return Object.entries(REFUSALS).every(
    ([name, code]) =>
      plain(policy.decisions[name], ["enabled", "refusal"]) &&
      policy.decisions[name].enabled === false &&
      policy.decisions[name].refusal === code,
  );
}

// The host channel: one port, everything in turn, stopped for good on any breach.
const channel = {
  port: null,
  stopped: false,
  nextIn: 2,
  nextOut: 1,
  outstanding: new Map(),
  lastReading: -Infinity,
  reading: null,
  stop() {
    this.stopped = true;
    this.port?.close();
    this.port = null;
  },
  send(kind, members) {
    if (this.port === null || this.stopped) return null;
    const sequence = this.nextOut;
    this.nextOut += 1;
    this.port.postMessage({ schemaVersion: HOST_SCHEMA, kind, sequence, ...members });
    return sequence;
  },
  request(capability) {
    if (this.port === null) return REFUSALS[capability];
    if (this.outstanding.size >= MAX_OUTSTANDING) {
      this.stop();
      return REFUSALS[capability];
    }
    const requestId = `viewer_${this.nextOut}`;
    this.outstanding.set(requestId, capability);
    this.send("request", { requestId, capability });
    return REFUSALS[capability];
  },
  report(playback) {
    this.reading = playback;
    const now = performance.now();
    if (now - this.lastReading < READING_GAP_MS) return;
    this.lastReading = now;
    this.send("reading", { playback });
  },
  onPortMessage(data) {
    if (this.stopped) return;
    if (data === null || typeof data !== "object" || data.schemaVersion !== HOST_SCHEMA) return this.stop();
    if (data.kind === "access-unit") return this.stop();
    if (data.sequence !== this.nextIn) return this.stop();
    if (data.kind === "refusal") {
      const ok = plain(data, ["schemaVersion", "kind", "sequence", "requestId", "capability", "code"]) &&
        this.outstanding.get(data.requestId) === data.capability && data.code === REFUSALS[data.capability];
      if (!ok) return this.stop();
      this.outstanding.delete(data.requestId);
    } else if (data.kind === "pools") {
      const pools = decodePoolsEnvelope(data);
      if (pools === null) return this.stop();
      const now = { wall: Date.now(), mono: performance.timeOrigin + performance.now() };
      const extra = extraAge(pools.sampledWallMs, pools.sampledMonoEpochMs, now.wall, now.mono);
      view.pools(ageRows(pools.rows, extra));
    } else {
      return this.stop();
    }
    this.nextIn += 1;
  },
};

function inFrame() {
  try {
    return window.parent !== window;
  } catch {
    return true;
  }
}

// The file the viewer shows, lent to the host's file transfer; it stops with the page.
const offer = createViewerFileOffer({ target: window });

window.addEventListener("message", (event) => {
  if (!inFrame() || event.source !== window.parent) return;
  const data = event.data;
  if (data?.kind !== "bootstrap" || channel.stopped || channel.port !== null) return;
  const valid = plain(data, ["schemaVersion", "kind", "sequence", "policy"]) && data.schemaVersion === HOST_SCHEMA &&
    data.sequence === 1 && offPolicy(data.policy) && event.ports.length === 1;
  if (!valid) {
    for (const port of event.ports) port.close();
    channel.stopped = true;
    return;
  }
  channel.port = event.ports[0];
  channel.port.onmessage = (message) => channel.onPortMessage(message.data);
  channel.port.start();
  if (channel.reading) channel.report(channel.reading);
});

// The screen: a picker, the shown picture or video, a line of words.
const view = {
  root: document.getElementById("app"),
  line: null,
  stage: null,
  shown: 0,
  rows: [],
  build() {
    const drop = document.createElement("label");
    drop.className = "drop";
    drop.textContent = "Drop a local picture or video here, or pick one: ";
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/*,video/*";
    input.addEventListener("change", () => input.files[0] && this.show(input.files[0]));
    drop.append(input);
    this.stage = document.createElement("div");
    this.stage.className = "stage";
    this.line = document.createElement("p");
    this.line.textContent = "Local viewing. Sharing, microphone, rooms and generation are off.";
    this.root.append(drop, this.stage, this.line);
  },
  show(file) {
    offer.clear();
    this.stage.replaceChildren();
    const url = URL.createObjectURL(file);
    const video = file.type.startsWith("video/");
    const element = document.createElement(video ? "video" : "img");
    element.src = url;
    if (video) element.controls = true;
    const playback = (state) => ({
      state,
      localFile: true,
      width: (video ? element.videoWidth : element.naturalWidth) || 0,
      height: (video ? element.videoHeight : element.naturalHeight) || 0,
      timeMs: video ? Math.min(86_400_000, Math.floor(element.currentTime * 1000)) : 0,
    });
    // Only the file shown last reports and is offered; a replaced one stays quiet.
    this.shown += 1;
    const mine = this.shown;
    let state = "idle";
    const report = (next) => {
      if (this.shown !== mine) return;
      state = next;
      channel.report(playback(state));
    };
    element.addEventListener(video ? "loadedmetadata" : "load", () => {
      if (this.shown !== mine) return;
      report("opened");
      offer.present(file, () => (this.shown === mine ? playback(state) : playback("idle")));
    });
    element.addEventListener("error", () => {
      if (this.shown !== mine) return;
      offer.clear();
      report("failed");
    });
    if (video) {
      element.addEventListener("play", () => report("playing"));
      element.addEventListener("pause", () => report("paused"));
    }
    this.stage.append(element);
  },
  // The pools the host handed in, already checked and aged.
  pools(rows) {
    this.rows = rows;
    const count = rows.length;
    this.line.textContent = `Local viewing · ${count} pool${count === 1 ? "" : "s"} in view.`;
  },
};

view.build();
export { channel };
