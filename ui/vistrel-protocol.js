// The Vistrel window's message channel between the host page and its sandboxed viewer
// ("zelph.vistrel-host/1"): the envelopes, the all-off permission policy the viewer is sent
// at start, the checks of pool rows, and the per-port transport that numbers what each side
// sends. Pure logic: no DOM, importable in Node.

export const HOST_SCHEMA = "zelph.vistrel-host/1";
export const MAX_SAFE = Number.MAX_SAFE_INTEGER;

// The six capabilities the viewer may ask for, each with its refusal, in this order.
export const CAPABILITY_REFUSALS = Object.freeze({
  media: "vistrel_media_disabled",
  microphone: "vistrel_microphone_disabled",
  rooms: "vistrel_rooms_disabled",
  budget: "vistrel_budget_disabled",
  generators: "vistrel_generators_disabled",
  live: "vistrel_live_disabled",
});

function offDecisions() {
  const decisions = {};
  for (const [name, refusal] of Object.entries(CAPABILITY_REFUSALS)) {
    decisions[name] = Object.freeze({ enabled: false, refusal });
  }
  return Object.freeze(decisions);
}

// The only policy the host knows; the carried viewer accepts exactly this revision.
export const OFF_POLICY_SNAPSHOT = Object.freeze({
  schemaVersion: "zelph.vistrel-host-policy/1",
  revision: 3,
  decisions: offDecisions(),
});

// An object whose prototype is the plain object prototype, whose own keys are exactly these,
// each an enumerable data property (no accessors, no symbols).
export function isPlainRecord(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  if (Object.getOwnPropertySymbols(value).length !== 0) return false;
  const own = Object.getOwnPropertyNames(value);
  if (own.length !== keys.length) return false;
  for (const key of keys) {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    if (!descriptor || !("value" in descriptor) || !descriptor.enumerable) return false;
  }
  return true;
}

export const isSafePositive = (n) => Number.isSafeInteger(n) && n >= 1;
const isIntegerIn = (n, low, high) => Number.isSafeInteger(n) && n >= low && n <= high;

export const ROW_KEYS = Object.freeze([
  "name", "source", "state", "ageMs", "staleAfterMs", "light", "gpuIdle", "gpuFreeVramBytes",
  "cpuIdleCores", "ramFreeBytes", "storeFreeSealedBytes", "aiReady",
]);
export const MEASUREMENTS = Object.freeze(ROW_KEYS.slice(6));
const MAX_MEASUREMENT = 1e15;

function nameOk(name) {
  if (typeof name !== "string" || name.length < 1 || name.length > 64) return false;
  for (let i = 0; i < name.length; i += 1) {
    const unit = name.charCodeAt(i);
    if (unit < 32 || unit === 127) return false;
  }
  return true;
}

// Checks up to 16 pool rows; a new array of new rows in the declared member order, or null
// when anything fails.
export function decodeVistrelPoolRows(rows) {
  if (!Array.isArray(rows) || rows.length > 16) return null;
  const out = [];
  for (const row of rows) {
    if (!isPlainRecord(row, ROW_KEYS)) return null;
    if (!nameOk(row.name)) return null;
    if (!["home", "membership"].includes(row.source)) return null;
    if (!["unavailable", "fresh", "stale"].includes(row.state)) return null;
    if (row.ageMs !== null && !isIntegerIn(row.ageMs, 0, 3_600_000)) return null;
    if (!isIntegerIn(row.staleAfterMs, 15_000, 60_000)) return null;
    if (!["green", "amber", "grey"].includes(row.light)) return null;
    if ((row.state === "unavailable") !== (row.ageMs === null)) return null;
    if (row.state === "fresh" && !(row.ageMs <= row.staleAfterMs)) return null;
    if (row.state === "stale" && !(row.ageMs > row.staleAfterMs)) return null;
    if (row.state !== "fresh" && row.light !== "grey") return null;
    for (const key of MEASUREMENTS) {
      const m = row[key];
      if (m !== null && !isIntegerIn(m, 0, MAX_MEASUREMENT)) return null;
      if (m !== null && row.state !== "fresh") return null;
    }
    const copy = {};
    for (const key of ROW_KEYS) copy[key] = row[key];
    out.push(copy);
  }
  const homes = out.map((row, index) => (row.source === "home" ? index : -1)).filter((i) => i >= 0);
  if (homes.length > 1 || (homes.length === 1 && homes[0] !== 0)) return null;
  return out;
}

const REQUEST_ID = /^[A-Za-z0-9_-]{1,64}$/;
const PLAYBACK_KEYS = ["state", "localFile", "width", "height", "timeMs"];

function playbackOk(playback) {
  return (
    isPlainRecord(playback, PLAYBACK_KEYS) &&
    ["idle", "opened", "playing", "paused", "failed"].includes(playback.state) &&
    typeof playback.localFile === "boolean" &&
    isIntegerIn(playback.width, 0, 16_384) &&
    isIntegerIn(playback.height, 0, 16_384) &&
    isIntegerIn(playback.timeMs, 0, 86_400_000)
  );
}

// One of the three envelopes the viewer sends, checked whole; null otherwise.
export function viewerEnvelope(value) {
  if (value === null || typeof value !== "object") return null;
  const base = ["schemaVersion", "kind", "sequence"];
  const kind = value.kind;
  let valid = false;
  if (kind === "request") {
    valid =
      isPlainRecord(value, [...base, "requestId", "capability"]) &&
      typeof value.requestId === "string" &&
      REQUEST_ID.test(value.requestId) &&
      Object.hasOwn(CAPABILITY_REFUSALS, value.capability);
  } else if (kind === "decoded") {
    valid = isPlainRecord(value, [...base, "decodedSequence"]) && isSafePositive(value.decodedSequence);
  } else if (kind === "reading") {
    valid = isPlainRecord(value, [...base, "playback"]) && playbackOk(value.playback);
  }
  if (!valid || value.schemaVersion !== HOST_SCHEMA || !isSafePositive(value.sequence)) return null;
  return value;
}

// The host's end of one port: the sequences of both directions and the retired mark.
export class VistrelHostTransport {
  constructor() {
    this.nextInput = 1;
    this.nextOutput = 1;
    this.retired = false;
  }

  #envelope(kind, members) {
    if (this.retired) return null;
    if (this.nextOutput > MAX_SAFE) {
      this.retired = true;
      return null;
    }
    const envelope = { schemaVersion: HOST_SCHEMA, kind, sequence: this.nextOutput, ...members };
    this.nextOutput += 1;
    return envelope;
  }

  bootstrap() {
    return this.#envelope("bootstrap", { policy: OFF_POLICY_SNAPSHOT });
  }

  pools(rows, sampledWallMs, sampledMonoEpochMs) {
    const checked = decodeVistrelPoolRows(rows);
    if (checked === null || !isSafePositive(sampledWallMs) || !isSafePositive(sampledMonoEpochMs)) {
      return null;
    }
    return this.#envelope("pools", { source: "tray", sampledWallMs, sampledMonoEpochMs, rows: checked });
  }

  refusal(requestId, capability) {
    return this.#envelope("refusal", { requestId, capability, code: CAPABILITY_REFUSALS[capability] });
  }

  // One arriving value: { envelope } when it is the next valid viewer envelope, else
  // { refused: "retired" | "invalid" | "out-of-order" }.
  accept(value) {
    if (this.retired) return { refused: "retired" };
    if (this.nextInput > MAX_SAFE) {
      this.retired = true;
      return { refused: "retired" };
    }
    const envelope = viewerEnvelope(value);
    if (envelope === null) return { refused: "invalid" };
    if (envelope.sequence !== this.nextInput) return { refused: "out-of-order" };
    this.nextInput += 1;
    return { envelope };
  }

  retire() {
    this.retired = true;
  }
}
