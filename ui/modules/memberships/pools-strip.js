// The pools strip's readings and words: one stored "pool-availability" reading per pool
// ("home" or a registry id), aged on the page's own clocks; the lights, state words and
// tooltips; the summary; the details of an expanded row; and the snapshot handed to the
// Vistrel window. Nothing here reads the page or the native side: the clocks come in as
// `{ wall, mono }` in milliseconds.

import { isNumber, isObject, isText } from "../common/values.js";

export const STRIP_FRESHNESS_MILLISECONDS = 15000;
export const HOME_MEMBERSHIP = "home";
export const HOME_NAME = "Home Pool";
export const STRIP_REDRAW_MILLISECONDS = 1000;
export const VIEWER_ROWS = 16;
export const VIEWER_SCHEMA = "zelph.vistrel-pools/1";

export const READY = "Ready";
export const BUSY = "Busy";
export const NO_RECENT_READING = "No recent reading";

// The strings-table entries of the summary.
export const STRIP_WORDS = Object.freeze({
  stripPoolsOne: (n) => `${n} pool`,
  stripPoolsMany: (n) => `${n} pools`,
  stripReady: (n) => `${n} ready`,
  stripBusy: (n) => `${n} busy`,
  stripNoReading: "no reading",
});

const LIGHTS = new Set(["green", "amber", "grey"]);
const MEASURE_MAX = 1e15;

// The strip's rows: Home first, then every membership row in registry order by its label.
export function stripRows(memberships) {
  const rows = [{ id: HOME_MEMBERSHIP, name: HOME_NAME }];
  for (const row of Array.isArray(memberships) ? memberships : []) {
    if (isObject(row) && isText(row.id)) rows.push({ id: row.id, name: isText(row.label) ? row.label : "" });
  }
  return rows;
}

// The readings, one per id, in memory.
export function createStripReadings() {
  const readings = new Map();

  // Takes one event's payload when its membershipId is "home" or a known registry id.
  // `errorWords(error)` turns the event's error into what the row shows. Gives whether taken.
  function note(payload, knownIds, now, errorWords = (error) => error) {
    const id = payload?.membershipId;
    if (!isText(id) || (id !== HOME_MEMBERSHIP && !knownIds.includes(id))) return false;
    const previous = readings.get(id);
    const hasBody = payload.body !== undefined && payload.body !== null;
    const error = payload.error === undefined || payload.error === null ? null : errorWords(payload.error);
    readings.set(id, {
      body: hasBody ? payload.body : null,
      receivedWall: hasBody ? now.wall : previous?.receivedWall ?? 0,
      receivedMono: hasBody ? now.mono : previous?.receivedMono ?? 0,
      error,
    });
    return true;
  }

  function refused(id, words) {
    readings.set(id, { body: null, receivedWall: 0, receivedMono: 0, error: words });
  }

  return {
    note,
    refused,
    get: (id) => readings.get(id) ?? null,
    forget: (id) => readings.delete(id),
  };
}

// The freshness window of a body: twice its granularity in ms when it has a non-zero one.
export function freshnessWindow(body) {
  const granularity = body?.granularitySeconds;
  return isNumber(granularity) && granularity !== 0 ? granularity * 2000 : STRIP_FRESHNESS_MILLISECONDS;
}

export function isFresh(reading, monoNow) {
  if (!isObject(reading?.body)) return false;
  return monoNow - reading.receivedMono <= freshnessWindow(reading.body);
}

// A row's light, state word and counts: green and fresh is ready, amber and fresh is busy.
export function rowState(reading, monoNow) {
  const fresh = isFresh(reading, monoNow);
  const light = fresh && LIGHTS.has(reading.body.light) ? reading.body.light : "grey";
  const word = fresh && light === "green" ? READY : fresh && light === "amber" ? BUSY : NO_RECENT_READING;
  return { fresh, light, word };
}

function secondsSince(reading, monoNow) {
  return Math.round((monoNow - reading.receivedMono) / 1000);
}

// The tooltip of a collapsed light.
export function lightTooltip(name, reading, monoNow) {
  const state = rowState(reading, monoNow);
  if (state.fresh) return `${name}: ${state.light}`;
  if (reading && reading.receivedMono > 0) return `${name}: last seen ${secondsSince(reading, monoNow)} s ago`;
  return `${name}: no reading yet`;
}

// The summary after the lights.
export function summaryWords(states) {
  const n = states.length;
  const ready = states.filter((s) => s.word === READY).length;
  const busy = states.filter((s) => s.word === BUSY).length;
  const parts = [n === 1 ? STRIP_WORDS.stripPoolsOne(n) : STRIP_WORDS.stripPoolsMany(n)];
  if (ready > 0) parts.push(STRIP_WORDS.stripReady(ready));
  if (busy > 0) parts.push(STRIP_WORDS.stripBusy(busy));
  if (ready === 0 && busy === 0) parts.push(STRIP_WORDS.stripNoReading);
  return parts.join(" · ");
}

// The tooltip of an expanded row's name.
export function nameTooltip(reading, monoNow) {
  if (isFresh(reading, monoNow)) {
    const nodes = reading.body.nodes;
    const count = (v) => (isNumber(v) ? v : 0);
    return `${count(nodes?.fresh)} of ${count(nodes?.total)} machines reporting`;
  }
  if (reading && reading.receivedMono > 0) return `last seen ${secondsSince(reading, monoNow)} s ago`;
  if (reading && isText(reading.error)) return reading.error;
  return "no reading yet";
}

function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// Bytes as gigabytes: one decimal below 10 GB, none from 10 GB up; "—" for no number.
export function gigabytes(bytes) {
  if (!finite(bytes)) return "—";
  const gb = bytes / 1e9;
  return `${gb < 10 ? gb.toFixed(1) : gb.toFixed(0)} GB`;
}

function count(value, unit = "") {
  return finite(value) ? `${value}${unit}` : "—";
}

// The five detail cells of an expanded row, from the body's categories when fresh.
export function detailCells(reading, monoNow) {
  const c = isFresh(reading, monoNow) && isObject(reading.body.categories) ? reading.body.categories : {};
  return [
    ["GPU", `${count(c.gpu?.idle, " idle")} · ${gigabytes(c.gpu?.freeVramBytes)}`],
    ["CPU", count(c.cpu?.idleCores, " cores")],
    ["RAM", gigabytes(c.ram?.freeBytes)],
    ["Store", gigabytes(c.store?.freeSealedBytes)],
    ["AI", count(c.ai?.ready, " ready")],
  ];
}

// A row's name for the Vistrel window: no control characters, trimmed, at most 64 UTF-16
// code units (a pair is never split), "Pool" when nothing is left.
export function viewerName(name) {
  let text = String(name ?? "").replace(/[\u0000-\u001f\u007f]/g, "").trim();
  if (text.length > 64) {
    text = text.slice(0, 64);
    if (/[\ud800-\udbff]$/.test(text)) text = text.slice(0, 63);
  }
  return text === "" ? "Pool" : text;
}

function measure(value) {
  return Number.isSafeInteger(value) && value >= 0 && value <= MEASURE_MAX ? value : null;
}

// The rows handed to the Vistrel window: the first 16 strip rows. `homeInPool` false makes
// Home count as without a body.
export function viewerPoolRows(rows, readings, monoNow, homeInPool) {
  return rows.slice(0, VIEWER_ROWS).map((row) => {
    const reading = readings.get(row.id);
    const body = row.id === HOME_MEMBERSHIP && !homeInPool ? null : reading?.body ?? null;
    const granularity = body?.granularitySeconds;
    const staleAfterMs = finite(granularity) && granularity !== 0
      ? Math.min(60000, Math.max(15000, Math.floor(granularity * 2000)))
      : 15000;
    const age = isObject(body) ? Math.min(3600000, Math.max(0, Math.floor(monoNow - reading.receivedMono))) : null;
    const state = age === null ? "unavailable" : age <= staleAfterMs ? "fresh" : "stale";
    const fresh = state === "fresh";
    const c = fresh && isObject(body.categories) ? body.categories : {};
    const pick = (value) => (fresh ? measure(value) : null);
    return {
      name: viewerName(row.name),
      source: row.id === HOME_MEMBERSHIP ? "home" : "membership",
      state,
      ageMs: age,
      staleAfterMs,
      light: fresh && LIGHTS.has(body.light) ? body.light : "grey",
      gpuIdle: pick(c.gpu?.idle),
      gpuFreeVramBytes: pick(c.gpu?.freeVramBytes),
      cpuIdleCores: pick(c.cpu?.idleCores),
      ramFreeBytes: pick(c.ram?.freeBytes),
      storeFreeSealedBytes: pick(c.store?.freeSealedBytes),
      aiReady: pick(c.ai?.ready),
    };
  });
}

// The snapshot of one publication.
export function viewerSnapshot(epoch, rows, wallMs, monoEpochMs) {
  return {
    schemaVersion: VIEWER_SCHEMA,
    sourceEpoch: epoch,
    sampledWallMs: Math.floor(wallMs),
    sampledMonoEpochMs: Math.floor(monoEpochMs),
    rows,
  };
}

// --- The rows panel's switches and when the panel may be drawn again. ---

export const STRIP_CONTRIBUTE = "Contribute";
export const STRIP_USE = "Use";
export const HOME_USE_WORDS = "Use · on · your pool";
export const HOME_USE_TOOLTIP = "Your own pool is always usable";
export const USE_TOOLTIP_ACCEPTED = "Ask this pool from the Surface; its owner's machines answer";
export const USE_TOOLTIP_NOTICE =
  "The first flip opens the notice: whoever owns the answering machine can read the prompt";
export const REDEMPTION_WORDS = "Use · Redemption opens with batch templates — not yet";
// Using a pool other than a friend's waits for batch templates; its box stays hidden.
export const PUBLIC_REDEMPTION_HIDDEN = true;

// The ceilings a policy names, in the order GPU, CPU, RAM, disk.
const CEILING_WORDS = Object.freeze([
  ["gpuPercent", "GPU"],
  ["cpuPercent", "CPU"],
  ["ramPercent", "RAM"],
  ["diskPercent", "disk"],
]);

// What a guest row's name tooltip gains when its daemon's policy has share ceilings:
// " · ceilings GPU 50% · RAM 25%", or nothing.
export function ceilingsTail(policy) {
  const ceilings = isObject(policy) && isObject(policy.shareCeilings) ? policy.shareCeilings : null;
  if (ceilings === null) return "";
  const named = CEILING_WORDS.filter(([field]) => isNumber(ceilings[field]))
    .map(([field, word]) => `${word} ${ceilings[field]}%`);
  return named.length === 0 ? "" : ` · ceilings ${named.join(" · ")}`;
}

// The accessible name of a row's switch: the switch's word and the pool's name, so that the
// switches of different rows are told apart.
export function switchName(word, poolName) {
  return `${word} · ${poolName}`;
}

// What a row's switches show. `membership` is the registry row (null for Home), `status` its
// daemon's last status, `homeEnabled` this machine's reported `enabled`.
//   contribute: { id, checked, disabled }
//   use: { kind: "words" | "switch" | "box", id, words, tooltip, checked, disabled, hidden }
export function rowSwitches(rowId, membership, status, homeEnabled) {
  const id = String(rowId);
  if (id === HOME_MEMBERSHIP) {
    return {
      contribute: { id: "strip-contribute-home", checked: homeEnabled === true, disabled: false },
      use: { kind: "words", id: null, words: HOME_USE_WORDS, tooltip: HOME_USE_TOOLTIP,
        checked: true, disabled: true, hidden: false },
    };
  }
  const policy = isObject(status?.policy) ? status.policy : {};
  const unreachable = membership?.reachable !== true;
  const contribute = { id: `strip-contribute-${id}`, checked: policy.enabled === true, disabled: unreachable };
  if (membership?.citizenship === "guest") {
    const accepted = isText(membership.plaintextNoticeAcceptedAt);
    return {
      contribute,
      use: { kind: "switch", id: `strip-use-${id}`, words: STRIP_USE,
        tooltip: accepted ? USE_TOOLTIP_ACCEPTED : USE_TOOLTIP_NOTICE,
        checked: policy.agentAccess === true, disabled: unreachable, hidden: false },
    };
  }
  return {
    contribute,
    use: { kind: "box", id: `strip-use-${id}`, words: REDEMPTION_WORDS, tooltip: REDEMPTION_WORDS,
      checked: false, disabled: true, hidden: PUBLIC_REDEMPTION_HIDDEN },
  };
}

// What a flip of a membership's Contribute does, given the row as the switch was drawn
// ({ guest, joinedNodeId }) and the row as the registry lists it now (or null):
// "write"; for a guest that changed, "changed" (the switch goes back, is disabled and the
// change is said); for another membership that changed, "revert" (the same, silently).
export function contributeVerdict(drawn, now) {
  const same = isObject(now) && now.reachable === true &&
    (now.joinedNodeId ?? null) === (drawn?.joinedNodeId ?? null);
  if (drawn?.guest === true) return same && now.citizenship === "guest" ? "write" : "changed";
  return same ? "write" : "revert";
}

// Everything the rows panel shows, as one text: the expanded flag, the rows, each row's
// [time received, error, fresh], this machine's `enabled`, and per membership its id,
// reachability, citizenship, node, notice time and its daemon's policy.
export function panelFingerprint({ expanded, rows, readings, monoNow, homeEnabled, memberships, statusOf }) {
  return JSON.stringify([
    expanded === true,
    rows.map((row) => [row.id, row.name]),
    rows.map((row) => {
      const reading = readings.get(row.id);
      return [reading?.receivedMono ?? 0, reading?.error ?? null, isFresh(reading, monoNow)];
    }),
    homeEnabled ?? null,
    (Array.isArray(memberships) ? memberships : []).map((m) => [
      m?.id ?? null,
      m?.reachable ?? null,
      m?.citizenship ?? null,
      m?.joinedNodeId ?? null,
      m?.plaintextNoticeAcceptedAt ?? null,
      statusOf(m?.id)?.policy ?? null,
    ]),
  ]);
}

// Whether this draw rebuilds the panel and closes an open membership notice. `last` holds the
// panel fingerprint of the last rebuild and the safety fingerprint of the last draw (null
// before the first). Under the keyboard focus or an open notice the panel stands, unless the
// safety fingerprint moved: then the notice closes and the panel is rebuilt.
export function panelDecision({ print, safety, last, focusInside, noticeOpen }) {
  const safetyMoved = last.safety !== null && last.safety !== safety;
  if (safetyMoved) return { rebuild: true, closeNotice: noticeOpen === true };
  if (print === last.print) return { rebuild: false, closeNotice: false };
  return { rebuild: !focusInside && !noticeOpen, closeNotice: false };
}
