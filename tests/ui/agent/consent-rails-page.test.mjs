// The consent rails on the page's real markup (ui/index.html), started with a scripted native
// side: what a rail, a mode, the share ceilings and the Contribute switch send, what their
// outcome lines say, and how every control is redrawn from the status answers.

import { test } from "node:test";
import assert from "node:assert/strict";

import { POLICY_CHANGED } from "../../../ui/modules/agent/consent-policy.js";
import { CONSENT_RAILS_IDS, SHARE_CEILINGS_IDS } from "../../../ui/modules/agent/consent-rails-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const TARGET = {
  nodeId: "node-1",
  poolId: "pool-a",
  hubUrl: "https://hub.example:8443",
  socketPath: "/run/wf/control.sock",
};
const REVISION = "ab".repeat(32);

// A policy read without `teach` and without the engine personalities.
const POLICY = {
  enabled: true,
  idleSeconds: 600,
  onlyOnAc: true,
  minBatteryPercent: 25,
  storageBudgetBytes: 20e9,
  revision: REVISION,
  agentAccess: true,
  nativeJobs: false,
  appConnections: false,
  mesh: false,
  updates: "notify",
  diagnostics: "ask",
  engineDoor: false,
  engineModels: true,
  engineServe: true,
  engineExternalInference: true,
  agentMessagingSend: false,
  agentMessagingInbound: "off",
  shareCeilings: { gpuPercent: 40 },
};

function statusWith(policy = POLICY, extra = {}) {
  return {
    status: "ok",
    nodeId: "node-1",
    eligibility: "eligible",
    policyStatus: "loaded",
    policy,
    policyTarget: TARGET,
    ...extra,
  };
}

async function start(answers = {}) {
  const page = startOnMarkup({ control_status: statusWith(), ...answers });
  await page.started.settled;
  return page;
}

function change(page, id, value) {
  const node = page.byId(id);
  if (value === undefined) node.click();
  else {
    node.value = value;
    node.dispatch("change");
  }
  return page.clock.flush();
}

test("every rail is drawn from each status answer, and held while the policy is not settled", async () => {
  const page = await start({
    control_status: [statusWith(), statusWith({ ...POLICY, agentAccess: false, teach: true, updates: "weekly" })],
  });
  const shown = (key) => page.byId(CONSENT_RAILS_IDS[key]);
  assert.equal(shown("agentAccess").checked, true);
  assert.equal(shown("teach").checked, false);
  assert.equal(shown("engineModels").checked, true);
  assert.equal(shown("updates").value, "notify");
  assert.equal(shown("agentMessagingInbound").value, "off");
  assert.equal(page.byId(SHARE_CEILINGS_IDS.gpuPercent).value, "40");
  assert.equal(page.byId(SHARE_CEILINGS_IDS.cpuPercent).value, "100");
  for (const id of Object.values(CONSENT_RAILS_IDS)) assert.equal(page.byId(id).disabled, false, id);

  await page.clock.advance(3_000);
  assert.equal(shown("agentAccess").checked, false);
  assert.equal(shown("teach").checked, true);
  assert.equal(shown("updates").value, "", "a word outside the choices shows as not set");

  page.table.control_status = statusWith(null, { policyStatus: "unknown" });
  await page.clock.advance(3_000);
  for (const id of Object.values(CONSENT_RAILS_IDS)) assert.equal(page.byId(id).disabled, true, id);
  assert.equal(page.byId(SHARE_CEILINGS_IDS.apply).disabled, true);
});

test("a rail sends one write carrying every other consent unchanged, then reads the status again", async () => {
  const page = await start({ control_policy_write: { status: "ok", policyIdentity: {} } });
  page.openSection("consent");
  const reads = page.named("control_status").length;
  await change(page, CONSENT_RAILS_IDS.nativeJobs);
  const writes = page.named("control_policy_write");
  assert.equal(writes.length, 1);
  const { revision, ...carried } = POLICY;
  assert.deepEqual(writes[0].payload, {
    policy: { ...carried, nativeJobs: true, expectedRevision: revision, expectedTarget: TARGET },
  });
  assert.equal("teach" in writes[0].payload.policy, false, "a consent never read is not written");
  assert.equal(
    page.text("rail-native-jobs-outcome"),
    "Native jobs on — this machine advertises the native runner on its next heartbeat; owner-installed, digest-pinned tools only, and the GPU badge follows",
  );
  assert.equal(page.named("control_status").length, reads + 1);
});

test("turning This machine's models off turns its further consents off in the same write", async () => {
  const page = await start({ control_policy_write: { status: "ok" } });
  await change(page, CONSENT_RAILS_IDS.engineModels);
  const { policy } = page.named("control_policy_write")[0].payload;
  assert.equal(policy.engineModels, false);
  assert.equal(policy.engineServe, false);
  assert.equal(policy.engineExternalInference, false);
  assert.equal(policy.agentAccess, true);
  assert.equal(page.text("rail-engine-models-outcome"), "off — the next beat withdraws the offer");
});

test("a refusal shows the daemon's code and cause, a failed call the rail's prefix; the switch goes back", async () => {
  const page = await start({
    control_policy_write: [
      { status: "refused", code: "policy_revision_stale", cause: "a newer policy is in place" },
      new Error("Policy target receipt was refused or unconfirmed"),
    ],
  });
  const teach = page.byId(CONSENT_RAILS_IDS.teach);
  page.table.control_status = () => new Promise(() => {});
  await change(page, CONSENT_RAILS_IDS.teach);
  assert.equal(
    page.text("rail-teach-outcome"),
    "the daemon refused the policy (policy_revision_stale: a newer policy is in place)",
  );
  assert.equal(teach.checked, false, "the switch shows the daemon's value again");
  assert.equal(teach.disabled, false);

  await change(page, CONSENT_RAILS_IDS.guestHubAccess);
  assert.equal(
    page.text("rail-guest-hub-access-outcome"),
    "guest transit: Policy target receipt was refused or unconfirmed",
  );
  assert.equal(page.byId(CONSENT_RAILS_IDS.guestHubAccess).checked, false);
});

test("a rail's controls stay disabled while its write is under way", async () => {
  let answer;
  const page = await start({ control_policy_write: () => new Promise((resolve) => { answer = resolve; }) });
  await change(page, CONSENT_RAILS_IDS.engineDoor);
  const door = page.byId(CONSENT_RAILS_IDS.engineDoor);
  const ollama = page.byId(CONSENT_RAILS_IDS.engineDoorOllama);
  assert.equal(door.disabled, true);
  assert.equal(ollama.disabled, true);
  await page.clock.advance(3_000);
  assert.equal(door.checked, true, "a status read meanwhile leaves the person's choice");
  assert.equal(door.disabled, true);
  answer({ status: "ok" });
  await page.clock.flush();
  assert.equal(door.disabled, false);
  assert.equal(
    page.text("rail-engine-door-outcome"),
    "on, but listening nowhere — both personalities are off; nothing is served until one is on",
  );
});

test("the pool mesh rail offers its notice when turned on and aims at the snapshot's target", async () => {
  const page = await start({ control_policy_write: { status: "ok" } });
  const notices = [];
  page.started.legal.offerNotice = (id) => notices.push(id);
  await change(page, CONSENT_RAILS_IDS.mesh);
  assert.deepEqual(notices, ["pool-mesh"]);
  const { policy } = page.named("control_policy_write")[0].payload;
  assert.equal(policy.mesh, true);
  assert.deepEqual(policy.expectedTarget, TARGET);
});

test("the inbound mail choice and the modes write their words; an unknown word sends nothing", async () => {
  const page = await start({ control_policy_write: { status: "ok" } });
  await change(page, CONSENT_RAILS_IDS.agentMessagingInbound, "my-devices");
  await change(page, CONSENT_RAILS_IDS.updates, "off");
  await change(page, CONSENT_RAILS_IDS.diagnostics, "off");
  const written = page.named("control_policy_write").map((write) => write.payload.policy);
  assert.equal(written.length, 3);
  assert.equal(written[0].agentMessagingInbound, "my-devices");
  assert.equal(written[0].agentMessagingSend, false);
  assert.equal(written[1].updates, "off");
  assert.equal(written[2].diagnostics, "off");
  assert.equal(
    page.text("rail-diagnostics-outcome"),
    "Off — the daemon records nothing and retains nothing of the record; what already left stays in your sent record",
  );

  await change(page, CONSENT_RAILS_IDS.agentMessagingInbound, "everyone");
  assert.equal(page.named("control_policy_write").length, 3);
  assert.equal(page.text("rail-agent-messaging-outcome"), "the inbound rail must be off or from your own devices");
  assert.equal(page.byId(CONSENT_RAILS_IDS.agentMessagingInbound).value, "off", "the choice shows the daemon's word again");
});

test("share ceilings: the typed values are written with every other consent, once", async () => {
  const page = await start({ control_policy_write: { status: "ok" } });
  const field = (name) => page.byId(SHARE_CEILINGS_IDS[name]);
  field("cpuPercent").value = "60";
  field("cpuPercent").dispatch("input");
  await page.clock.advance(3_000);
  assert.equal(field("cpuPercent").value, "60", "a status read leaves typed values alone");
  await page.press(SHARE_CEILINGS_IDS.apply);
  const writes = page.named("control_policy_write");
  assert.equal(writes.length, 1);
  assert.deepEqual(writes[0].payload.policy.shareCeilings, { gpuPercent: 40, cpuPercent: 60 });
  assert.equal(writes[0].payload.policy.agentAccess, true);
  assert.equal(
    page.text(SHARE_CEILINGS_IDS.outcome),
    "share ceilings saved — the pool may take at most GPU 40% · CPU 60% · RAM 100% · disk 100% of this machine",
  );
});

test("share ceilings changed in another window between typing and Apply: nothing is sent", async () => {
  const page = await start({ control_policy_write: { status: "ok" } });
  const cpu = page.byId(SHARE_CEILINGS_IDS.cpuPercent);
  cpu.value = "60";
  cpu.dispatch("input");
  page.table.control_status = statusWith({ ...POLICY, revision: "cd".repeat(32), shareCeilings: { cpuPercent: 10 } });
  await page.clock.advance(3_000);
  await page.press(SHARE_CEILINGS_IDS.apply);
  assert.equal(page.named("control_policy_write").length, 0);
  assert.equal(page.text(SHARE_CEILINGS_IDS.outcome), POLICY_CHANGED);
  assert.equal(cpu.value, "10", "the form shows the daemon's current ceilings again");
});

test("the Contribute switch: a write without teach carries no teach; a snapshot that no longer stands sends nothing", async () => {
  const page = await start({
    control_policy_write: { status: "ok" },
    control_status: statusWith({ ...POLICY, enabled: false }),
  });
  const notices = [];
  page.started.legal.offerNotice = (id) => notices.push(id);
  await change(page, "contribute-toggle");
  const writes = page.named("control_policy_write");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.policy.enabled, true);
  assert.equal("teach" in writes[0].payload.policy, false);
  assert.deepEqual(notices, ["contribute"]);

  // A snapshot taken before a door action is no longer current once the action began.
  const edit = page.started.policyEdit.capture();
  page.table.control_door_begin = () => new Promise(() => {});
  page.byId("mesh-turn-off").click();
  await assert.rejects(page.started.setup.writeToggle(true, edit), (error) => error === POLICY_CHANGED);
  assert.equal(page.named("control_policy_write").length, 1);
});

test("the Contribute switch with no policy target to aim at sends nothing and says so", async () => {
  const page = await start({ control_status: statusWith({ ...POLICY, enabled: false }, { policyTarget: null }) });
  const toggle = page.byId("contribute-toggle");
  assert.equal(toggle.disabled, false);
  await change(page, "contribute-toggle");
  assert.equal(page.named("control_policy_write").length, 0);
  assert.equal(page.text("toggle-outcome"), POLICY_CHANGED);
  assert.equal(toggle.checked, false);
});

test("each door panel shows its summary, then its rail and its notice; App connections keeps its apps below", async () => {
  const page = await start();
  const panel = page.byId("app-connections-panel");
  const classes = panel.children.map((node) => node.className);
  assert.deepEqual(classes, [
    "depth-door-summary", "toggle rail", "legal-notice sub", "sub rail-outcome", "daemon-panel app-connections",
  ]);
  assert.equal(panel.children[2].id, "notice-connected-apps", "the notice stands beside its switch");
  assert.equal(page.byId("notice-pool-mesh").parentElement.id, "mesh-panel");
  for (const [key, id] of Object.entries(CONSENT_RAILS_IDS)) {
    if (["updates", "diagnostics"].includes(key)) continue;
    const holder = page.byId(id).parentElement.parentElement;
    assert.match(holder.id, /-panel$/, id);
    assert.equal(holder.children[0].className, "depth-door-summary", id);
  }
});
