import { test } from "node:test";
import assert from "node:assert/strict";

import {
  autostartWords,
  consentPolicy,
  customizeHoldSentence,
  customizeBinding,
  customizeReadingsArrived,
  customizeSeed,
  customizeValues,
  CUSTOMIZE_RESEED,
  expectedReadingOf,
  POLICY_CHANGED,
  policyEditOf,
  recommendedPolicy,
  requireCurrentPolicyEdit,
  snapshotCurrent,
  takeSetupSnapshot,
  waiverWords,
} from "../../../ui/modules/agent/consent-policy.js";
import { CUSTOMIZE_HOLD_SENTENCES, platformVocabulary } from "../../../ui/modules/common/strings.js";

const TARGET = { nodeId: "n1", socketPath: "/s" };
const SETUP = { nodeId: "n1", statePath: "/state" };

function status(extra = {}) {
  return {
    status: "ok",
    nodeId: "n1",
    policyStatus: "loaded",
    policy: { enabled: false, idleSeconds: 600, onlyOnAc: false, minBatteryPercent: 30, revision: "r9" },
    policyTarget: TARGET,
    setupTarget: SETUP,
    ...extra,
  };
}

function readings(overrides = {}) {
  return {
    status: status(),
    statusValid: true,
    statusSettled: true,
    identity: { setupTarget: SETUP, config: { lanEnabled: true, autostart: false } },
    identityValid: true,
    epoch: 3,
    ...overrides,
  };
}

test("the whole policy carries what was read and nothing it was not", () => {
  const current = {
    enabled: true,
    idleSeconds: 120,
    onlyOnAc: false,
    minBatteryPercent: 0,
    storageBudgetBytes: 0,
    activeHours: { start: "09:00", end: "" },
    agentAccess: false,
    revision: "r2",
    mesh: true,
    updates: "notify",
    engineDoor: false,
    appGatewayPort: 7070,
    teach: "yes",
  };
  const policy = consentPolicy(current, { enabled: false }, TARGET);
  assert.deepEqual(policy, {
    enabled: false,
    idleSeconds: 120,
    onlyOnAc: false,
    minBatteryPercent: 0,
    storageBudgetBytes: 0,
    agentAccess: false,
    expectedRevision: "r2",
    expectedTarget: TARGET,
    appGatewayPort: 7070,
    mesh: true,
    updates: "notify",
    engineDoor: false,
  });
  assert.equal("teach" in policy, false, "a teach the reading did not hold as a boolean is left out");
  assert.equal("activeHours" in policy, false, "hours with one side empty are left out");
  assert.deepEqual(consentPolicy(null, {}, TARGET), {
    enabled: false,
    idleSeconds: 300,
    onlyOnAc: true,
    minBatteryPercent: 20,
    expectedRevision: "missing",
    expectedTarget: TARGET,
  });
});

test("the whole policy writes every consent read, in its fixed order, then the patch", () => {
  const read = {
    teach: false,
    engineExternalInference: false,
    engineServe: true,
    engineDoorOllama: true,
    engineDoorLmStudio: false,
    compatibilityPorts: false,
    engineModels: true,
    engineDoor: true,
    agentMessagingInbound: "my-devices",
    agentMessagingSend: true,
    guestHubAccess: false,
    awayHubAccess: true,
    diagnostics: "ask",
    updates: "auto",
    mesh: false,
    appGatewayPort: 48123,
    appConnections: true,
    nativeJobs: false,
    shareCeilings: { gpuPercent: 40 },
    revision: "ab".repeat(32),
    agentAccess: true,
    activeHours: { start: "22:00", end: "06:00" },
    storageBudgetBytes: 5e9,
    minBatteryPercent: 35,
    onlyOnAc: false,
    idleSeconds: 60,
    enabled: true,
    effectiveDiagnosticsMode: "ask",
  };
  const policy = consentPolicy(read, { mesh: true }, TARGET);
  assert.deepEqual(Object.keys(policy), [
    "enabled", "idleSeconds", "onlyOnAc", "minBatteryPercent", "storageBudgetBytes", "activeHours",
    "agentAccess", "expectedRevision", "expectedTarget", "shareCeilings", "nativeJobs",
    "appConnections", "appGatewayPort", "mesh", "updates", "diagnostics", "awayHubAccess",
    "guestHubAccess", "agentMessagingSend", "agentMessagingInbound", "engineDoor", "engineModels",
    "compatibilityPorts", "engineDoorLmStudio", "engineDoorOllama", "engineServe",
    "engineExternalInference", "teach",
  ]);
  for (const key of Object.keys(policy)) {
    if (["expectedRevision", "expectedTarget", "mesh"].includes(key)) continue;
    assert.deepEqual(policy[key], read[key], key);
  }
  assert.equal(policy.mesh, true, "the patch overrides");
  assert.equal(policy.expectedRevision, read.revision);
  assert.equal("revision" in policy, false);
  assert.equal("effectiveDiagnosticsMode" in policy, false, "what the daemon reports beside the consents stays out");
  policy.shareCeilings.gpuPercent = 1;
  assert.equal(read.shareCeilings.gpuPercent, 40, "the reading is copied, not shared");
  // A consent of the wrong kind is left out rather than written.
  const odd = consentPolicy({ mesh: "yes", updates: 3, appGatewayPort: "80", shareCeilings: null }, {}, TARGET);
  for (const key of ["mesh", "updates", "appGatewayPort", "shareCeilings"]) assert.equal(key in odd, false, key);
});

test("a policy edit stands only with a target while the page still judges it current", () => {
  const edit = { ticket: {}, target: TARGET, revision: "r9" };
  assert.equal(requireCurrentPolicyEdit(edit, () => true), null);
  assert.equal(requireCurrentPolicyEdit(edit, () => false), POLICY_CHANGED);
  assert.equal(requireCurrentPolicyEdit({ ...edit, target: null }, () => true), POLICY_CHANGED);
  assert.equal(requireCurrentPolicyEdit(null, () => true), POLICY_CHANGED);
  assert.equal(
    POLICY_CHANGED,
    "This policy or pool changed. Reopen the form and review its current choices before applying.",
  );
  const withPolicy = policyEditOf(edit, status());
  assert.deepEqual(withPolicy.policy, status().policy);
  assert.equal(policyEditOf(edit, { policyStatus: "missing" }).policy, null);
});

test("Recommended Setup's policy budgets a fifth of the free space up to 200 GB", () => {
  const snapshot = takeSetupSnapshot(readings());
  const cases = [
    [2e12, 200_000_000_000],
    [100e9, 20_000_000_000],
    [undefined, 0],
    [-5, 0],
  ];
  for (const [free, budget] of cases) {
    const policy = recommendedPolicy(snapshot, free);
    assert.equal(policy.storageBudgetBytes, budget, String(free));
    assert.equal(policy.enabled, true);
    assert.equal(policy.idleSeconds, 300);
    assert.equal(policy.onlyOnAc, true);
    assert.equal(policy.minBatteryPercent, 20);
    assert.equal(policy.expectedRevision, "r9");
  }
});

test("a setup snapshot is taken only from valid readings naming a node and both targets", () => {
  assert.notEqual(takeSetupSnapshot(readings()), null);
  const refused = [
    { statusValid: false },
    { identityValid: false },
    { status: status({ nodeId: "" }) },
    { status: status({ policyTarget: null }) },
    { identity: { config: {} } },
  ];
  for (const overrides of refused) {
    assert.equal(takeSetupSnapshot(readings(overrides)), null, JSON.stringify(overrides));
  }
  const snapshot = takeSetupSnapshot(readings());
  assert.deepEqual(snapshot.reading, expectedReadingOf(status()));
  assert.deepEqual(Object.keys(snapshot.reading), ["nodeId", "policyStatus", "policy"]);
  assert.equal(snapshot.lanEnabled, true);
});

test("a snapshot stays current until the epoch, a target, the node or (for a write) the policy moves", () => {
  const snapshot = takeSetupSnapshot(readings());
  const cases = [
    [{}, true, true],
    [{ epoch: 4 }, false, false],
    [{ status: status({ policyTarget: { ...TARGET, socketPath: "/t" } }) }, false, false],
    [{ identity: { setupTarget: { nodeId: "n2" } } }, false, false],
    [{ status: status({ policyStatus: "missing", policy: null }) }, true, false],
    [{ status: status({ policy: { ...status().policy, revision: "r10" } }) }, true, false],
  ];
  for (const [overrides, current, currentForWrite] of cases) {
    const now = readings(overrides);
    assert.equal(snapshotCurrent(snapshot, now), current, JSON.stringify(overrides));
    assert.equal(snapshotCurrent(snapshot, now, { forWrite: true }), currentForWrite);
  }
  assert.equal(snapshotCurrent(null, readings()), false);
});

test("Customize is seeded only when both readings are in and agree on the setup target", () => {
  assert.equal(customizeReadingsArrived(readings()), true);
  const notIn = [
    { status: status({ policyStatus: "unknown" }) },
    { status: status({ policyStatus: "missing" }) },
    { status: status({ setupTarget: { nodeId: "other" } }) },
    { identityValid: false },
  ];
  for (const overrides of notIn) assert.equal(customizeReadingsArrived(readings(overrides)), false);
  assert.equal(
    customizeReadingsArrived(readings({ status: status({ policyStatus: "missing", policy: null }) })),
    true,
  );
  assert.deepEqual(customizeSeed(status(), readings().identity), {
    enabled: false,
    idleMinutes: 10,
    batteryFloor: 30,
    storageGigabytes: 0,
    onlyOnAc: false,
    lanEnabled: true,
    autostart: false,
  });
  assert.deepEqual(customizeSeed(null, null), {
    enabled: false,
    idleMinutes: 5,
    batteryFloor: 20,
    storageGigabytes: 0,
    onlyOnAc: true,
    lanEnabled: false,
    autostart: false,
  });
});

test("a held form says why", () => {
  const now = readings();
  const binding = customizeBinding(now.status, now.identity);
  assert.equal(customizeHoldSentence(binding, now), null);
  const changed = readings({ status: status({ policy: { ...status().policy, idleSeconds: 60 } }) });
  assert.equal(customizeHoldSentence(binding, changed), CUSTOMIZE_RESEED);
  assert.equal(
    customizeHoldSentence(null, readings({ statusSettled: false, statusValid: false, status: null })),
    CUSTOMIZE_HOLD_SENTENCES.reading,
  );
  assert.equal(
    customizeHoldSentence(null, readings({
      statusValid: false,
      status: null,
      identity: { identityPointerPresent: false, config: {} },
    })),
    CUSTOMIZE_HOLD_SENTENCES["no-pool"],
  );
  assert.equal(
    customizeHoldSentence(null, readings({
      statusValid: false,
      status: null,
      identity: { identityPointerPresent: true, daemonLaunchAgentInstalled: false },
    })),
    CUSTOMIZE_HOLD_SENTENCES.stopped,
  );
});

test("Customize's numbers, waivers and patch", () => {
  const form = { enabled: true, idleMinutes: 2.5, batteryFloor: 140.4, storageGigabytes: 1.25, onlyOnAc: true };
  assert.deepEqual(customizeValues(form), {
    waivers: [],
    patch: {
      enabled: true,
      idleSeconds: 150,
      onlyOnAc: true,
      minBatteryPercent: 100,
      storageBudgetBytes: 1_250_000_000,
    },
  });
  const waived = customizeValues({ ...form, idleMinutes: 0, batteryFloor: 0, onlyOnAc: false });
  assert.equal(waiverWords(waived.waivers), "Customize — your explicit waivers: idle waived, battery power allowed, battery floor waived");
  assert.equal(waiverWords([]), "Customize — all rails kept:");
  for (const bad of [{ idleMinutes: -1 }, { batteryFloor: Number.NaN }, { storageGigabytes: Infinity }]) {
    assert.deepEqual(customizeValues({ ...form, ...bad }), { error: "Customize: every number must be zero or more" });
  }
  // Figures whose seconds or bytes are no longer exact whole numbers are never sent.
  for (const large of [{ storageGigabytes: 9_007_200 }, { idleMinutes: 2 ** 53 / 60 }, { storageGigabytes: 1e15 }]) {
    assert.deepEqual(
      customizeValues({ ...form, ...large }),
      { error: "Customize: a number is too large to write into this machine's policy" },
      JSON.stringify(large),
    );
  }
  assert.equal(customizeValues({ ...form, storageGigabytes: 9_007_199 }).patch.storageBudgetBytes, 9_007_199_000_000_000);
});

test("start at login's words", () => {
  const linux = platformVocabulary("Linux machine");
  assert.equal(
    autostartWords({ receipt: { trayAutostart: true } }, true, linux),
    "autostart on: the daemon service is in your systemd user session and the app autostart entry is written, so it will start at your next login",
  );
  assert.equal(
    autostartWords({ receipt: {} }, true, linux),
    "autostart on: the daemon service is in your systemd user session and the app autostart entry was not written",
  );
  assert.equal(
    autostartWords({ receipt: { trayAutostartRemoved: true } }, false, linux),
    "autostart off: the service was removed from your systemd user session and the app's autostart entry turned off, so it will not start the app at your next login (state retained)",
  );
  assert.match(autostartWords({ receipt: { status: "dry-run" } }, true, linux), /^autostart: activation rendered in dry-run mode/);
});
