// The pools strip's readings and words: one stored "pool-availability" reading per pool
// ("home" or a registry id), aged on the page's own clocks; the lights, state words and
// tooltips; the summary; the details of an expanded row; and the snapshot handed to the
// Vistrel window. Nothing here reads the page or the native side: the clocks come in as
// `{ wall, mono }` in milliseconds.

import { isNumber, isObject, isText } from "./values.js";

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
