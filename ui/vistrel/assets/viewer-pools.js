// The viewer's side of the "pools" envelope: the checks every envelope and row must pass, and
// the ageing of the rows on arrival by the time that passed since they were sampled. Pure: no
// DOM; the clocks come in from the caller.

const HOST_SCHEMA = "zelph.vistrel-host/1";
const MAX_AGE_MS = 3_600_000;
const MAX_MEASUREMENT = 1e15;

export const POOL_ROW_KEYS = Object.freeze([
  "name", "source", "state", "ageMs", "staleAfterMs", "light", "gpuIdle", "gpuFreeVramBytes",
  "cpuIdleCores", "ramFreeBytes", "storeFreeSealedBytes", "aiReady",
]);
export const MEASUREMENTS = Object.freeze(POOL_ROW_KEYS.slice(6));
const ENVELOPE_KEYS = Object.freeze([
  "schemaVersion", "kind", "sequence", "source", "sampledWallMs", "sampledMonoEpochMs", "rows",
]);

// An object of the plain prototype whose own keys are exactly these, each an enumerable data
// property (no accessors, no symbols).
export function isPlainRecord(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  if (Object.getOwnPropertySymbols(value).length !== 0) return false;
  if (Object.getOwnPropertyNames(value).length !== keys.length) return false;
  return keys.every((key) => {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    return descriptor !== undefined && "value" in descriptor && descriptor.enumerable;
  });
}

export const isSafePositive = (n) => Number.isSafeInteger(n) && n >= 1;
const isIntegerIn = (n, low, high) => Number.isSafeInteger(n) && n >= low && n <= high;

function nameOk(name) {
  if (typeof name !== "string" || name.length < 1 || name.length > 64) return false;
  for (let i = 0; i < name.length; i += 1) {
    const unit = name.charCodeAt(i);
    if (unit < 0x20 || (unit >= 0x7f && unit <= 0x9f)) return false;
  }
  return true;
}

// One row checked alone; a copy in the declared member order, or null.
function decodeRow(row) {
  if (!isPlainRecord(row, POOL_ROW_KEYS)) return null;
  if (!nameOk(row.name)) return null;
  if (!["home", "membership"].includes(row.source)) return null;
  if (!["fresh", "stale", "unavailable"].includes(row.state)) return null;
  if (!["green", "amber", "grey"].includes(row.light)) return null;
  if (!isIntegerIn(row.staleAfterMs, 15_000, 60_000)) return null;
  if (row.ageMs !== null && !isIntegerIn(row.ageMs, 0, MAX_AGE_MS)) return null;
  if ((row.state === "unavailable") !== (row.ageMs === null)) return null;
  if (row.state === "fresh" && !(row.ageMs <= row.staleAfterMs)) return null;
  if (row.state === "stale" && !(row.ageMs > row.staleAfterMs)) return null;
  if (row.state !== "fresh" && row.light !== "grey") return null;
  for (const key of MEASUREMENTS) {
    const value = row[key];
    if (value === null) continue;
    if (!isIntegerIn(value, 0, MAX_MEASUREMENT) || row.state !== "fresh") return null;
  }
  const copy = {};
  for (const key of POOL_ROW_KEYS) copy[key] = row[key];
  return copy;
}

// Up to 16 rows, a "home" row only first; new rows, or null when any fails.
export function decodePoolRows(rows) {
  if (!Array.isArray(rows) || rows.length > 16) return null;
  const out = [];
  for (const [index, row] of rows.entries()) {
    const copy = decodeRow(row);
    if (copy === null || (copy.source === "home" && index !== 0)) return null;
    out.push(copy);
  }
  return out;
}

// A whole "pools" envelope: exactly its seven members, from the tray, with positive safe
// integer sequence and sample times and rows that pass. Gives { sequence, sampledWallMs,
// sampledMonoEpochMs, rows } or null.
export function decodePoolsEnvelope(value) {
  if (!isPlainRecord(value, ENVELOPE_KEYS)) return null;
  if (value.schemaVersion !== HOST_SCHEMA || value.kind !== "pools" || value.source !== "tray") return null;
  if (![value.sequence, value.sampledWallMs, value.sampledMonoEpochMs].every(isSafePositive)) return null;
  const rows = decodePoolRows(value.rows);
  if (rows === null) return null;
  const { sequence, sampledWallMs, sampledMonoEpochMs } = value;
  return { sequence, sampledWallMs, sampledMonoEpochMs, rows };
}

// The age the rows gained since they were sampled: the larger of the wall-clock and the
// monotonic time elapsed, rounded up; null when either is negative or not finite.
export function extraAge(sampledWallMs, sampledMonoEpochMs, nowWallMs, nowMonoEpochMs) {
  const wall = nowWallMs - sampledWallMs;
  const mono = nowMonoEpochMs - sampledMonoEpochMs;
  if (!Number.isFinite(wall) || !Number.isFinite(mono) || wall < 0 || mono < 0) return null;
  return Math.ceil(Math.max(wall, mono));
}

// The rows aged by `extra` (null: unknown, which ages every row to the limit). A fresh row that
// grew past its window turns stale and grey and loses its measurements; a row without an age
// stays as it is. Gives new rows.
export function ageRows(rows, extra) {
  return rows.map((row) => {
    if (row.ageMs === null) return { ...row };
    const ageMs = extra === null ? MAX_AGE_MS : Math.min(row.ageMs + extra, MAX_AGE_MS);
    const aged = { ...row, ageMs };
    if (row.state === "fresh" && ageMs > row.staleAfterMs) {
      aged.state = "stale";
      aged.light = "grey";
      for (const key of MEASUREMENTS) aged[key] = null;
    }
    return aged;
  });
}
