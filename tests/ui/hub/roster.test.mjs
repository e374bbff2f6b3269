// The words of the roster panels, case by case: the roster's error, the attestation ladder,
// a Network row, a Pooled Storage row, the table's and the list's placeholders, the aggregate
// line and the name of the machine that started the pool.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  AGGREGATE_ELSEWHERE,
  AGGREGATE_NOT_LOADED,
  NO_MACHINES_LISTED,
  STORAGE_NO_MACHINES,
  STORAGE_ROSTER_FAILED,
  aggregateLine,
  hubMachineName,
  ladder,
  networkPlaceholder,
  networkRow,
  poolViewWords,
  rosterErrorOf,
  storageRow,
  storageView,
  viewElsewhere,
} from "../../../ui/modules/hub/roster.js";

const NOW = Date.parse("2025-01-01T12:00:00Z");
const MINUTES_AGO = (m) => new Date(NOW - m * 60_000).toISOString();
const OWN = "11111111-aaaa-bbbb-cccc-000000000001";
const CONTEXT = { ownNodeId: OWN, platform: "Linux machine", keyringPresent: true };
const ELSEWHERE =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";

test("the roster's error names the hub's status and code", () => {
  const cases = [
    [{ httpStatus: 200, body: {} }, null],
    [{ httpStatus: 401, body: { code: "bad_credential" } }, "hub answered 401 (bad_credential)"],
    [{ httpStatus: 401, body: {} }, "hub answered 401 (no roster)"],
    [{ body: "x" }, "hub answered ? (no roster)"],
  ];
  for (const [answer, words] of cases) assert.equal(rosterErrorOf(answer), words);
});

test("the attestation ladder gives each rung its word and warns only for quarantine", () => {
  const cases = [
    [
      { trustState: "quarantined", attestation: { failedAt: MINUTES_AGO(5) } },
      "quarantined · cause not recorded",
      true,
      /^quarantined by the hub 5 min ago \(cause not recorded\): sessions dropped/,
    ],
    [{ trustState: "admitted" }, "attestation none", false, /`attest enroll`/],
    [
      { trustState: "admitted", attestation: { tier: "soft", challengeAwaitedSince: MINUTES_AGO(2) } },
      "soft · awaiting its challenge",
      false,
      /enrolled key 2 min ago and is waiting/,
    ],
    [
      {
        trustState: "admitted",
        attestation: {
          tier: "tpm",
          possessionProven: true,
          lastVerifiedAt: MINUTES_AGO(1),
          keyDigest: "sha256:0123456789abcdef0123456789",
        },
      },
      "tpm · proven 1 min ago",
      false,
      /key sha256:0123456789abcdef…, code identity \?, enrolled never$/,
    ],
    [{ trustState: "admitted", attestation: { tier: "tpm" } }, "tpm · not yet proven", false, /key \?…/],
  ];
  for (const [node, word, warning, tooltip] of cases) {
    const rung = ladder(node, NOW);
    assert.equal(rung.word, word);
    assert.equal(rung.warning, warning);
    assert.match(rung.tooltip, tooltip);
  }
});

test("a Network row names the machine, its facts, its trust and whether it is live", () => {
  const own = networkRow(
    {
      id: OWN,
      trustState: "admitted",
      live: true,
      working: true,
      capabilities: { os: "linux", cpuLogicalCores: 8, memoryBytes: 16e9, storageBudgetBytes: 0 },
    },
    CONTEXT,
    NOW,
  );
  assert.deepEqual(
    { ...own, trustTooltip: undefined },
    {
      light: "live",
      name: "this Linux machine",
      meta: "linux · 8 cores · 16.0 GB",
      trust: "read-capable · contribute-capable · storage 0 · attestation none",
      trustTooltip: undefined,
      warning: false,
      state: "working",
      good: true,
    },
  );
  assert.match(own.trustTooltip, /^computed from what exists: .* \(see This device\) · no attestation key/);

  const other = networkRow(
    { id: "x", trustState: "quarantined", capabilities: { storageBudgetBytes: 250e9 } },
    CONTEXT,
    NOW,
  );
  assert.equal(other.light, "idle");
  assert.equal(other.name, "a machine");
  assert.equal(other.meta, "no heartbeat yet");
  assert.equal(other.trust, "not admitted · storage 250 GB · quarantined · cause not recorded");
  assert.equal(other.warning, true);
  assert.equal(other.state, "quarantined · not live");

  const asleep = networkRow({ id: "y", trustState: "admitted", capabilities: { os: "macos" } }, CONTEXT, NOW);
  assert.equal(asleep.light, "plain");
  assert.equal(asleep.meta, "macos · ? cores · ? GB");
  assert.equal(asleep.trust, "contribute-capable · attestation none");
});

test("a Pooled Storage row reads the budget, its bar, the disk figures and the tier", () => {
  const cases = [
    [
      { trustState: "admitted", live: true, capabilities: { storageBudgetBytes: 0 } },
      { budget: "0 (stores nothing) · used 0.00 GB", bar: null, free: "–", state: "live" },
    ],
    [
      {
        trustState: "admitted",
        live: true,
        lanEndpointId: "lan-1",
        capabilities: { storageBudgetBytes: 250e9, storageUsedBytes: 300e9, storageAvailableBytes: 9_999_999_999 },
      },
      { budget: "250 GB · used 300 GB", bar: 100, free: "10.00 GB", tier: "storage-capable · contribute-capable" },
    ],
    [
      { trustState: "admitted", capabilities: { storageBudgetBytes: 100e9, storageUsedBytes: 25e9 } },
      { budget: "100 GB · used 25.0 GB", bar: 25, state: "admitted · not live" },
    ],
    [
      { trustState: "quarantined", diskBenchmarkRequestedAt: MINUTES_AGO(3) },
      {
        budget: "no consent advertised",
        state: "quarantined · not live · disk test requested 3 min ago",
        tier: "quarantined",
        disk: "not measured",
      },
    ],
    [
      {
        trustState: "admitted",
        benchmarks: [
          { benchmarkId: "zelph.disk-sequential-write/1", medianBytesPerSecond: 999_499_999, measuredAt: MINUTES_AGO(90) },
          { benchmarkId: "zelph.disk-sequential-read/1", medianBytesPerSecond: 1e9, measuredAt: MINUTES_AGO(10) },
        ],
      },
      {
        disk: "1.00 GB/s / 999 MB/s · 10 min ago",
        tier: "contribute-capable (not sharing with other computers here, or no storage consent)",
      },
    ],
  ];
  for (const [node, expected] of cases) {
    const row = storageRow(node, CONTEXT, NOW);
    for (const [key, value] of Object.entries(expected)) assert.equal(row[key], value, key);
  }
});

test("the storage table and the Network list say why they list no machine", () => {
  const revokedOnly = { httpStatus: 200, body: { nodes: [{ id: "r", trustState: "revoked" }] } };
  const cases = [
    [{ loaded: false, lastRoster: null, rosterError: null, elsewhere: false }, null, AGGREGATE_NOT_LOADED, NO_MACHINES_LISTED],
    [
      { loaded: true, lastRoster: null, rosterError: "This view lives on the machine that started your pool. Open Wendlefax there to see it.", elsewhere: true },
      "This view lives on the machine that started your pool. Open Wendlefax there to see it.",
      AGGREGATE_ELSEWHERE,
      "This view lives on the machine that started your pool. Open Wendlefax there to see it.",
    ],
    [
      { loaded: true, lastRoster: null, rosterError: "the hub at https://h/ is unreachable: refused", elsewhere: false },
      STORAGE_ROSTER_FAILED,
      "aggregate: roster unavailable (the hub at https://h/ is unreachable: refused)",
      "roster: the hub at https://h/ is unreachable: refused",
    ],
    [{ loaded: true, lastRoster: { httpStatus: 200, body: { nodes: [] } }, rosterError: null, elsewhere: false }, STORAGE_NO_MACHINES, "aggregate: no nodes in the roster", NO_MACHINES_LISTED],
    // Only revoked machines: the table says none are listed, the Network list stays empty.
    [{ loaded: true, lastRoster: revokedOnly, rosterError: null, elsewhere: false }, STORAGE_NO_MACHINES, "aggregate: no nodes in the roster", null],
  ];
  for (const [reading, empty, aggregate, placeholder] of cases) {
    const view = storageView(reading, CONTEXT, NOW);
    assert.deepEqual(view.rows, []);
    assert.equal(view.empty, empty);
    assert.equal(view.aggregate, aggregate);
    assert.equal(networkPlaceholder(reading), placeholder);
  }
});

test("the aggregate line sums the listed machines", () => {
  const nodes = [
    { live: true, capabilities: { storageBudgetBytes: 100e9, storageUsedBytes: 10e9, storageAvailableBytes: 400e9 }, benchmarks: [{}] },
    { live: false, capabilities: { storageAvailableBytes: 50e9 } },
  ];
  assert.equal(
    aggregateLine(nodes),
    "aggregate (computed by the app from the roster): 2 nodes · 1 live · 1 consenting · offered 100 GB · used 10.0 GB · sensed free 450 GB · 1 with a fresh disk observation · advisory, no placement exists yet",
  );
});

test("the machine that started the pool is named only by a host name", () => {
  const cases = [
    ["https://Studio.local.:8443/", "studio"],
    ["http://hub.example.org", "hub.example.org"],
    ["https://localhost:8443", null],
    ["https://192.168.1.4:8443", null],
    ["https://[::1]:8443", null],
    ["ftp://studio.local", null],
    ["", null],
    [`https://${"a".repeat(2049)}`, null],
    [42, null],
  ];
  for (const [url, name] of cases) assert.equal(hubMachineName(url), name, String(url));
  assert.equal(
    viewElsewhere("studio"),
    "This view lives on studio, the machine that started your pool. Open Wendlefax there to see it.",
  );
  assert.equal(poolViewWords(ELSEWHERE, null), viewElsewhere(null));
  assert.equal(poolViewWords(`x ${ELSEWHERE}`, null), `x ${ELSEWHERE}`);
});
