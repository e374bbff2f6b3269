// The roster panels on the page's real markup (ui/index.html), with a scripted native side and
// a manual clock: the read at start and every 15 s, the Network list and the Pooled Storage
// table drawn from it, the "Refresh" button, the refusal on a joined device, and the machine
// names other panels take from the last roster.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startOnMarkup } from "../support/page-harness.mjs";

const ME = "11111111-0000-4000-8000-000000000001";
const OTHER = "22222222-0000-4000-8000-000000000002";
const REVOKED = "44444444-0000-4000-8000-000000000004";
const ELSEWHERE =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";

const STATUS = Object.freeze({
  status: "ok",
  nodeId: ME,
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1" },
  policyTarget: { nodeId: ME, socketPath: "/run/agent.sock" },
  seal: { keyring: { present: true } },
});

const ROSTER = Object.freeze({
  httpStatus: 200,
  hubUrl: "https://studio.local:8443/",
  body: {
    nodes: [
      {
        id: ME,
        trustState: "admitted",
        live: true,
        lanEndpointId: "lan-me",
        capabilities: { os: "linux", cpuLogicalCores: 8, memoryBytes: 16e9, storageBudgetBytes: 200e9, storageUsedBytes: 50e9, storageAvailableBytes: 300e9 },
      },
      { id: OTHER, trustState: "admitted", live: false, capabilities: { os: "windows" } },
      { id: REVOKED, trustState: "revoked", live: true, capabilities: { os: "macos" } },
    ],
  },
});

test("the roster is read at start and every 15 s and draws the machines and the storage table", async () => {
  const { started, clock, named, byId, text } = startOnMarkup({
    control_status: STATUS,
    hub_node_roster: ROSTER,
  });
  await started.settled;
  await clock.flush();
  assert.equal(named("hub_node_roster").length, 1);

  const machines = byId("node-rows").children;
  assert.equal(machines.length, 2, "the revoked machine is left out");
  assert.deepEqual(
    machines[0].querySelectorAll(".chip").map((chip) => chip.textContent),
    ["read-capable · contribute-capable · storage 200 GB · attestation none", "live"],
  );
  assert.equal(machines[0].querySelector(".node-name").textContent, "this Linux machine");
  assert.equal(machines[1].querySelector(".node-name").textContent, "a PC");
  assert.equal(machines[1].querySelectorAll(".chip")[1].textContent, "admitted · not live");

  const rows = byId("pool-storage-rows").children;
  assert.equal(rows.length, 2);
  assert.deepEqual(
    rows[0].children.map((cell) => cell.textContent),
    ["this Linux machine", "live", "300 GB", "200 GB · used 50.0 GB", "not measured", "storage-capable · contribute-capable"],
  );
  assert.equal(rows[0].querySelector(".storage-fill").style.width, "25.0%");
  assert.equal(rows[1].querySelector(".storage-fill"), null, "no budget, no bar");
  assert.equal(
    text("pool-aggregate"),
    "aggregate (computed by the app from the roster): 2 nodes · 1 live · 1 consenting · offered 200 GB · used 50.0 GB · sensed free 300 GB · 0 with a fresh disk observation · advisory, no placement exists yet",
  );
  assert.deepEqual(
    started.roster.rosterNodes().map((node) => node.id),
    [ME, OTHER, REVOKED],
    "the key-change card names machines from every node of the last roster",
  );

  await clock.advance(14_999);
  assert.equal(named("hub_node_roster").length, 1);
  await clock.advance(1);
  assert.equal(named("hub_node_roster").length, 2, "read again after 15 s");
});

test("a hub status other than 200 and a failed read leave no machines and say why", async () => {
  const { started, clock, byId, text, table } = startOnMarkup({
    control_status: STATUS,
    hub_node_roster: { httpStatus: 401, body: { code: "bad_credential" } },
  });
  await started.settled;
  await clock.flush();
  assert.deepEqual(byId("node-rows").children.map((row) => row.textContent), ["roster: hub answered 401 (bad_credential)"]);
  assert.equal(text("pool-aggregate"), "aggregate: roster unavailable (hub answered 401 (bad_credential))");

  table.hub_node_roster = ROSTER;
  await clock.advance(15_000);
  assert.equal(byId("node-rows").children.length, 2);
  assert.equal(started.roster.rosterNodes().length, 3);

  // A failed read keeps no stale roster.
  table.hub_node_roster = new Error("the hub at https://studio.local:8443/ is unreachable: refused");
  await clock.advance(15_000);
  assert.deepEqual(started.roster.rosterNodes(), []);
  assert.deepEqual(
    byId("pool-storage-rows").children.map((row) => row.textContent),
    ["the roster could not be read, so no machines are listed here"],
  );
  assert.deepEqual(
    byId("node-rows").children.map((row) => row.textContent),
    ["roster: the hub at https://studio.local:8443/ is unreachable: refused"],
  );
});

test("on a joined device the panels say where the pool's view lives, and Refresh says so too", async () => {
  const { started, clock, byId, text, press, named } = startOnMarkup({
    control_status: STATUS,
    app_identity: { platform: "Linux machine", identityPointerPresent: true, config: { hubUrl: "https://studio.local:8443" } },
    hub_node_roster: new Error(ELSEWHERE),
  });
  await started.settled;
  await clock.flush();
  const sentence =
    "This view lives on studio, the machine that started your pool. Open Wendlefax there to see it.";
  assert.deepEqual(byId("node-rows").children.map((row) => row.textContent), [sentence]);
  assert.deepEqual(byId("pool-storage-rows").children.map((row) => row.textContent), [sentence]);
  assert.equal(text("pool-aggregate"), "aggregate: the pool's storage is summed on the machine that started your pool");

  const before = named("hub_node_roster").length;
  await press("pool-storage-refresh");
  assert.equal(named("hub_node_roster").length, before + 1);
  assert.equal(
    text("pool-storage-outcome"),
    "this device's own storage line is current; the pool's list lives on the machine that started it",
  );
  assert.equal(byId("pool-storage-refresh").disabled, false);
});

test("Refresh on the machine that started the pool says the roster was refreshed", async () => {
  const { started, clock, text, press } = startOnMarkup({ control_status: STATUS, hub_node_roster: ROSTER });
  await started.settled;
  await clock.flush();
  await press("pool-storage-refresh");
  assert.equal(text("pool-storage-outcome"), "roster refreshed");
});
