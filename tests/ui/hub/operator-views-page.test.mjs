// The operator views on the page's real markup: Network's "Add a device" with its join code
// panel, the hub identity line and "Test connection", the At a glance tiles, the identifiers,
// the Daily usage card (shown, paged, hidden on a joined device) and the removal of a device
// that just joined here.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startOnMarkup } from "../support/page-harness.mjs";

const ELSEWHERE =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";
const POOL = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";
const NODE = "6f1c2b3a-9d8e-4f70-8a1b-2c3d4e5f6a7b";
const OTHER = "7c2e9a41-3b5d-4f86-9e0a-1d2c3b4a5f60";
const HEALTH = {
  askedUrl: "https://localhost:7443/",
  body: { status: "ready", migrationHead: "0031" },
  caSha256: `sha256:${"ab".repeat(32)}`,
  httpStatus: 200,
  hubUrl: "https://studio.local:7443/",
  poolId: POOL,
};
const ROSTER = {
  httpStatus: 200,
  body: {
    nodes: [
      { id: NODE, trustState: "admitted", live: true, working: true, capabilities: { os: "linux" } },
      { id: OTHER, trustState: "admitted", live: false, capabilities: { os: "macos" } },
      { id: "gone", trustState: "revoked", live: false },
    ],
  },
};

test("Add a device shows the join code panel; a code is minted, shown and selected for copying", async () => {
  const page = startOnMarkup({
    hub_health: HEALTH,
    hub_join_code_new: { expiresAt: "2025-01-01T00:15:00Z", joinCode: "zelph-join-v1.eyJ4Ijoi", lifetimeSeconds: 900 },
  });
  const { started, clock, byId, text, named, press } = page;
  await started.settled;
  await clock.flush();
  assert.equal(byId("mint-panel").hidden, true);
  await press("add-device");
  assert.equal(byId("mint-panel").hidden, false);
  assert.match(text("network-outcome"), /^to add a device: on the machine that started your pool/);
  await press("mint-button");
  assert.deepEqual(named("hub_join_code_new").map((call) => call.payload), [{ expiresInSeconds: 900 }]);
  assert.equal(byId("mint-code").value, "zelph-join-v1.eyJ4Ijoi");
  assert.equal(
    text("mint-outcome"),
    "minted — single use, expires 2025-01-01T00:15:00Z; paste it on the joining device's This device card. It is shown once and never logged.",
  );
  await press("mint-copy-button");
  assert.equal(text("mint-outcome"), "selected — copy with Ctrl+C and paste it on the joining device");
  await press("add-device");
  assert.equal(byId("mint-panel").hidden, true);
  assert.equal(text("network-outcome"), "");

  // The hub identity line of the latest reading, and the connection test's words.
  assert.equal(
    text("hub-identity"),
    "hub https://studio.local:7443/ (asked here at https://localhost:7443/; other machines are handed https://studio.local:7443/, not tested from here) · pool 0b9f8e36 · TLS verified under the pinned CA · CA sha256:abababababababab… · schema 0031 · this device: the daemon has not answered yet",
  );
  const rosterReads = named("hub_node_roster").length;
  await press("test-connection-button");
  assert.equal(
    text("network-outcome"),
    "this machine's hub reachable at loopback · TLS verified under the pinned CA · other machines use the shared address, not tested from here",
  );
  assert.equal(named("hub_node_roster").length, rosterReads + 1, "the roster is read after a connection test");
});

test("on a joined device minting says where it is done and the pool views say where they live", async () => {
  const page = startOnMarkup({
    app_identity: { platform: "Linux machine", identityPointerPresent: true, config: { hubUrl: "https://10.0.0.2:7443/" } },
    hub_health: { ...HEALTH, askedUrl: HEALTH.hubUrl },
    hub_join_code_new: new Error(ELSEWHERE),
    hub_node_roster: new Error(ELSEWHERE),
    hub_sealed_files: new Error(ELSEWHERE),
    hub_credits: new Error(ELSEWHERE),
  });
  const { started, clock, byId, text, press } = page;
  await started.settled;
  await clock.flush();
  await press("add-device");
  await press("mint-button");
  assert.equal(text("mint-outcome"), "This is done on the machine that started your pool. Open Wendlefax there to do it.");
  assert.equal(byId("mint-code").value, "");
  assert.equal(byId("glance-note").hidden, false);
  assert.equal(text("glance-note"), "The pool-wide numbers live on the machine that started your pool; this device shows its own.");
  assert.equal(text("glance-machines"), "—");
  assert.equal(
    text("sealed-file-rows"),
    "This view lives on the machine that started your pool. Open Wendlefax there to see it.",
  );
  assert.equal(byId("credits-daily").hidden, true, "the Daily usage card hides on the operator-views refusal");
  await press("test-connection-button");
  assert.equal(text("network-outcome"), "hub reachable · TLS verified under the pinned CA");
});

test("At a glance counts the listed machines and the sealed files; Advanced lists the identifiers", async () => {
  const page = startOnMarkup({
    hub_health: HEALTH,
    hub_node_roster: ROSTER,
    hub_sealed_files: { httpStatus: 200, body: { files: [{ fileId: "a1b2c3d4-0000-4000-8000-000000000001", state: "degraded" }] } },
    hub_credits: { httpStatus: 200, body: { pricesPosted: true, spentMicroCredits: 2_500_000, balances: [{ accruedMicroCredits: 1_500_000 }] } },
    control_status: { status: "ok", nodeId: NODE, seal: { keyring: { present: true }, sealedBytes: 2e9, sealedChunks: 30 } },
  });
  const { started, clock, byId, text } = page;
  await started.settled;
  await clock.flush();
  assert.equal(text("glance-machines"), "1 of 2");
  assert.deepEqual(byId("glance-machines-dots").children.map((dot) => dot.className), [
    "glance-dot glance-dot-working",
    "glance-dot glance-dot-idle",
  ]);
  assert.equal(text("glance-sealed"), "1 file · healing");
  assert.equal(byId("glance-note").hidden, true);
  assert.equal(text("glance-credits"), "+1.5 credit");
  assert.equal(text("glance-credits-spend"), "spends in your own pool · 2.5 credit spent here");
  const ids = byId("identifier-machine-rows").children.map((row) => row.children.map((cell) => cell.textContent));
  assert.deepEqual(ids.map((row) => row[1]), [NODE, OTHER]);
  assert.equal(ids[1][0], "a Mac");
});

function usageBody(day, rows, cursor) {
  const amounts = (t, m) => ({ completionTokens: t, spentMicroCredits: m });
  const byServiceKey = rows.map((i) => ({ ...amounts(String(i), "0"), keyId: `${String(i).padStart(8, "0")}-0000-4000-8000-000000000000`, name: `key ${i}`, revokedAt: null }));
  const next = new Date(Date.parse(`${day}T00:00:00.000Z`) + 86_400_000).toISOString();
  const pageSum = rows.reduce((sum, i) => sum + i, 0);
  return {
    httpStatus: 200,
    body: {
      schemaVersion: "zelph.operator-pool-daily-usage/1", poolId: POOL, day, generatedAt: "2025-01-01T00:00:00.000Z",
      window: { start: `${day}T00:00:00.000Z`, end: next, timeZone: "UTC", endExclusive: true },
      unitName: null, configVersion: null, pricesPosted: false,
      totals: amounts("10", "0"), unassigned: amounts("0", "0"), byServiceKey,
      page: { limit: 50, returnedKeys: rows.length, totalKeys: "4", omittedKeys: String(4 - rows.length), omitted: amounts(String(10 - pageSum), "0"), nextCursor: cursor },
      labels: { usage: "U.", pagination: "P.", appAttribution: "A." },
    },
  };
}

test("the Daily usage card follows the health's pool, shows while Credits shows, and pages", async () => {
  const page = startOnMarkup({
    hub_health: HEALTH,
    hub_credits: { httpStatus: 200, body: {} },
    hub_daily_usage: (request) => {
      if (request.report === "app") return new Error("not today");
      return request.cursor === null ? usageBody(request.day, [1, 2], "c2") : usageBody(request.day, [3, 4], null);
    },
  });
  const { started, clock, byId, text, named, press, openSection } = page;
  await started.settled;
  await clock.flush();
  assert.equal(named("hub_daily_usage").length, 0, "nothing is read while Credits is not shown");
  assert.equal(byId("credits-daily-day").value, "2025-01-01");
  openSection("credits");
  await clock.flush();
  const pool = named("hub_daily_usage").filter((call) => call.payload.report === undefined);
  assert.deepEqual(pool[0].payload, { poolId: POOL, day: "2025-01-01", cursor: null });
  assert.equal(text("credits-daily-status"), "Daily usage loaded. Completion tokens and settled credit spend are separate readings.");
  assert.equal(text("credits-daily-app-status"), "Daily app usage unavailable. No app values are shown; try Refresh day.");
  assert.equal(byId("credits-daily-previous").disabled, true);
  await press("credits-daily-next");
  assert.match(text("credits-daily-page"), /^Page 2: 2 of 4 service keys\./);
  assert.equal(byId("credits-daily-next").disabled, true);
  await press("credits-daily-previous");
  assert.match(text("credits-daily-page"), /^Page 1: 2 of 4 service keys\./);
  // A day back: its first page.
  byId("credits-daily-day").value = "2024-12-31";
  byId("credits-daily-day").dispatch("change");
  await clock.flush();
  const last = named("hub_daily_usage").filter((call) => call.payload.report === undefined).at(-1);
  assert.deepEqual(last.payload, { poolId: POOL, day: "2024-12-31", cursor: null });
});

test("a device that joined here is removed after its preview and the person's yes", async () => {
  const asked = [];
  const page = startOnMarkup(
    {
      hub_health: HEALTH,
      hub_node_removal_preview: {
        httpStatus: 200,
        body: {
          schemaVersion: "zelph.operator-sealed-removal-preview/1", nodeId: OTHER, poolId: POOL,
          machineResilienceUnverified: true, projectionOnly: true, asOf: "2025-01-01T00:00:00.000Z", files: [],
        },
      },
      hub_node_remove: { httpStatus: 200, body: {} },
    },
    { confirm: (message) => asked.push(message) > 0 },
  );
  const { started, clock, named } = page;
  await started.settled;
  await clock.flush();
  const removal = started.sealedRemoval;
  removal.record.take({ joinedSince: [{ nodeId: OTHER, deviceWord: "laptop", removableForSeconds: 40 }] });
  const rosterReads = named("hub_node_roster").length;
  await removal.nearbyRemove(OTHER);
  assert.equal(named("hub_node_remove").length, 1);
  assert.equal(asked.length, 1);
  assert.match(asked[0], /\nNo sealed files on this device are known to the hub\.$/);
  assert.equal(removal.record.removed(OTHER), true);
  assert.equal(named("hub_node_roster").length, rosterReads + 1);
  // A device not offered here is refused before anything is asked of the person.
  await removal.nearbyRemove(NODE);
  assert.equal(removal.record.error(), "device removal context is unavailable");
  assert.equal(asked.length, 1);
});
