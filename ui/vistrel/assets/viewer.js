// The Vistrel viewer: shows a local picture or video the person picks, with the engine's own
// decoders, and speaks to its host window over the one port the host's bootstrap carries
// ("zelph.vistrel-host/1"). Every capability is off in the only policy it accepts, so it
// answers itself with the refusal and tells the host it asked. It also lends the shown file
// to the host's file transfer ("zelph.vistrel-file/1") when asked.

const HOST_SCHEMA = "zelph.vistrel-host/1";
const FILE_SCHEMA = "zelph.vistrel-file/1";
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
      const ok = plain(data, ["schemaVersion", "kind", "sequence", "source", "sampledWallMs", "sampledMonoEpochMs", "rows"]) &&
        data.source === "tray" && Array.isArray(data.rows) && data.rows.length <= 16;
      if (!ok) return this.stop();
      view.pools(data.rows.length);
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

// The file the viewer shows, lent to the host's file transfer.
const offer = { file: null, generation: null, counter: 0 };

function newGeneration() {
  offer.counter += 1;
  let random = [0, 0];
  try {
    random = Array.from(crypto.getRandomValues(new Uint32Array(2)));
  } catch {
    random = [0, 0];
  }
  return `g${offer.counter.toString(36)}_${random[0].toString(36)}${random[1].toString(36)}`;
}

function answerFileRequest(data, port) {
  const reading = channel.reading;
  const valid = reading && ["opened", "playing", "paused"].includes(reading.state) && reading.width > 0;
  const refuse = (code) => port.postMessage({ schemaVersion: FILE_SCHEMA, kind: "refused", requestId: data.requestId, code });
  if (data.kind === "capture") {
    if (!offer.file || !valid) refuse("vistrel_file_unavailable");
    else port.postMessage({ schemaVersion: FILE_SCHEMA, kind: "file", requestId: data.requestId, file: offer.file,
      playback: { ...reading, localFile: true }, fileGenerationId: offer.generation });
  } else if (!offer.file || offer.generation !== data.fileGenerationId || !valid) {
    refuse(offer.generation === data.fileGenerationId ? "vistrel_file_unavailable" : "vistrel_file_replaced");
  } else {
    port.postMessage({ schemaVersion: FILE_SCHEMA, kind: "clock", requestId: data.requestId,
      fileGenerationId: offer.generation, clock: { ...reading, localFile: true, fileGenerationId: offer.generation } });
  }
  port.close();
}

window.addEventListener("message", (event) => {
  if (!inFrame() || event.source !== window.parent) return;
  const data = event.data;
  if (data?.schemaVersion === FILE_SCHEMA && event.ports.length === 1 &&
      (data.kind === "capture" || data.kind === "clock")) {
    answerFileRequest(data, event.ports[0]);
    return;
  }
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
    offer.file = null;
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
    const opened = () => {
      offer.file = new File([file], "", { type: file.type, lastModified: 0 });
      offer.generation = newGeneration();
      channel.report(playback("opened"));
    };
    element.addEventListener(video ? "loadedmetadata" : "load", opened);
    element.addEventListener("error", () => {
      offer.file = null;
      channel.report(playback("failed"));
    });
    if (video) {
      element.addEventListener("play", () => channel.report(playback("playing")));
      element.addEventListener("pause", () => channel.report(playback("paused")));
    }
    this.stage.append(element);
  },
  pools(count) {
    this.line.textContent = `Local viewing · ${count} pool${count === 1 ? "" : "s"} in view.`;
  },
};

view.build();
export { channel };
