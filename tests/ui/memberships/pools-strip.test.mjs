import test from "node:test";
import assert from "node:assert/strict";

import {
  BUSY,
  NO_RECENT_READING,
  READY,
  createStripReadings,
  detailCells,
  gigabytes,
  lightTooltip,
  nameTooltip,
  rowState,
  stripRows,
  summaryWords,
  viewerName,
  viewerPoolRows,
  viewerSnapshot,
} from "../../../ui/modules/memberships/pools-strip.js";

const GREEN = Object.freeze({
  light: "green",
  granularitySeconds: 5,
  nodes: { fresh: 2, total: 3 },
  categories: {
    gpu: { idle: 1, freeVramBytes: 8_500_000_000 },
    cpu: { idleCores: 12 },
    ram: { freeBytes: 31_400_000_000 },
    store: { freeSealedBytes: "lots" },
    ai: { ready: 2 },
  },
});

function readingsWith(events, knownIds = ["guest-0a1b2c3d"]) {
  const readings = createStripReadings();
  for (const [payload, at] of events) readings.note(payload, knownIds, { wall: 1_700_000_000_000 + at, mono: at });
  return readings;
}

test("the rows are Home, then each membership by its label in registry order", () => {
  assert.deepEqual(stripRows([{ id: "guest-0a1b2c3d", label: "Mira's pool" }, { id: "public", label: "The Lunderby" }]), [
    { id: "home", name: "Home Pool" },
    { id: "guest-0a1b2c3d", name: "Mira's pool" },
    { id: "public", name: "The Lunderby" },
  ]);
  assert.deepEqual(stripRows(null), [{ id: "home", name: "Home Pool" }]);
});

test("a reading with granularity 5 s is fresh for 10 s, one without for 15 s", () => {
  const readings = readingsWith([[{ membershipId: "home", body: GREEN, error: null }, 1000]]);
  const home = readings.get("home");
  assert.equal(rowState(home, 11_000).word, READY);
  assert.equal(rowState(home, 11_001).word, NO_RECENT_READING);
  assert.equal(rowState(home, 11_001).light, "grey");
  readings.note({ membershipId: "home", body: { light: "amber" } }, [], { wall: 0, mono: 20_000 });
  assert.equal(rowState(readings.get("home"), 35_000).word, BUSY);
  assert.equal(rowState(readings.get("home"), 35_001).word, NO_RECENT_READING);
});

test("events of unknown pools are ignored", () => {
  const readings = createStripReadings();
  assert.equal(readings.note({ membershipId: "guest-ffffffff", body: GREEN }, ["public"], { wall: 1, mono: 1 }), false);
  assert.equal(readings.get("guest-ffffffff"), null);
});

test("an error after a good reading keeps its time but drops the body", () => {
  const readings = readingsWith([
    [{ membershipId: "guest-0a1b2c3d", body: GREEN, error: null }, 2000],
    [{ membershipId: "guest-0a1b2c3d", body: null, error: "the daemon is not answering" }, 4000],
  ]);
  const reading = readings.get("guest-0a1b2c3d");
  assert.equal(rowState(reading, 4000).word, NO_RECENT_READING);
  assert.equal(lightTooltip("Mira's pool", reading, 14_400), "Mira's pool: last seen 12 s ago");
  assert.equal(nameTooltip(reading, 14_400), "last seen 12 s ago");
});

test("tooltips name the light, the machines reporting, the error or no reading", () => {
  const readings = readingsWith([[{ membershipId: "home", body: GREEN }, 0]]);
  assert.equal(lightTooltip("Home Pool", readings.get("home"), 5000), "Home Pool: green");
  assert.equal(nameTooltip(readings.get("home"), 5000), "2 of 3 machines reporting");
  assert.equal(nameTooltip({ body: { light: "green", nodes: {} }, receivedMono: 1 }, 2), "0 of 0 machines reporting");
  const refused = createStripReadings();
  refused.refused("home", "no pool hub is configured");
  assert.equal(nameTooltip(refused.get("home"), 10), "no pool hub is configured");
  assert.equal(lightTooltip("Home Pool", refused.get("home"), 10), "Home Pool: no reading yet");
  assert.equal(nameTooltip(null, 10), "no reading yet");
});

test("the summary counts pools, ready and busy, or says no reading", () => {
  const s = (word) => ({ word });
  assert.equal(summaryWords([s(NO_RECENT_READING)]), "1 pool · no reading");
  assert.equal(summaryWords([s(READY), s(BUSY), s(READY)]), "3 pools · 2 ready · 1 busy");
  assert.equal(summaryWords([s(BUSY), s(NO_RECENT_READING)]), "2 pools · 1 busy");
});

test("details show gigabytes and counts when fresh, dashes otherwise, never 0 for no number", () => {
  const readings = readingsWith([[{ membershipId: "home", body: GREEN }, 0]]);
  assert.deepEqual(detailCells(readings.get("home"), 1000), [
    ["GPU", "1 idle · 8.5 GB"],
    ["CPU", "12 cores"],
    ["RAM", "31 GB"],
    ["Store", "—"],
    ["AI", "2 ready"],
  ]);
  assert.deepEqual(detailCells(readings.get("home"), 60_000).map(([, v]) => v), ["— · —", "—", "—", "—", "—"]);
  assert.equal(gigabytes(0), "0.0 GB");
  assert.equal(gigabytes(9_960_000_000), "10.0 GB");
  assert.equal(gigabytes(10_000_000_000), "10 GB");
  assert.equal(gigabytes(Number.NaN), "—");
});

test("the viewer's rows age, clamp and carry measurements only when fresh", () => {
  const readings = readingsWith([
    [{ membershipId: "home", body: GREEN }, 0],
    [{ membershipId: "guest-0a1b2c3d", body: { light: "amber", granularitySeconds: 60, categories: { cpu: { idleCores: 1.5 } } } }, 0],
  ]);
  const rows = stripRows([{ id: "guest-0a1b2c3d", label: "  Mira\u0007 " }]);
  const [home, guest] = viewerPoolRows(rows, readings, 12_000, true);
  assert.deepEqual(home, {
    name: "Home Pool", source: "home", state: "fresh", ageMs: 12_000, staleAfterMs: 15_000, light: "green",
    gpuIdle: 1, gpuFreeVramBytes: 8_500_000_000, cpuIdleCores: 12, ramFreeBytes: 31_400_000_000,
    storeFreeSealedBytes: null, aiReady: 2,
  });
  assert.equal(guest.name, "Mira");
  assert.equal(guest.source, "membership");
  assert.equal(guest.staleAfterMs, 60_000);
  assert.equal(guest.light, "amber");
  assert.equal(guest.cpuIdleCores, null, "a fraction is not a measurement");
  const later = viewerPoolRows(rows, readings, 16_000, false);
  assert.equal(later[0].state, "unavailable", "Home has no body while this machine is in no pool");
  assert.equal(later[0].ageMs, null);
  assert.equal(later[1].state, "fresh");
  const stale = viewerPoolRows(rows, readings, 7_200_000, true)[1];
  assert.deepEqual([stale.state, stale.ageMs, stale.light, stale.aiReady], ["stale", 3_600_000, "grey", null]);
  assert.equal(viewerPoolRows(stripRows(Array.from({ length: 20 }, (_, i) => ({ id: `m${i}`, label: "x" }))), readings, 0, true).length, 16);
});

test("viewer names lose control characters, keep pairs whole and fall back to Pool", () => {
  assert.equal(viewerName("\u0001\u007f  "), "Pool");
  assert.equal(viewerName("a".repeat(70)).length, 64);
  assert.equal(viewerName("a".repeat(63) + "😀"), "a".repeat(63));
  assert.deepEqual(viewerSnapshot(3, [], 10.7, 20.2), {
    schemaVersion: "zelph.vistrel-pools/1", sourceEpoch: 3, sampledWallMs: 10, sampledMonoEpochMs: 20, rows: [],
  });
});
