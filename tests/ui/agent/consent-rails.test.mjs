// The consent rails' decisions: which fields a change of each control patches, what its
// outcome line says on and off, for a refusal and for a failed call, how each control is shown
// from a status, and the share ceilings' form values and words.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  ceilingsFailureWords,
  ceilingsNext,
  ceilingsOutcomeWords,
  ceilingsShown,
  DIAGNOSTICS_REFUSAL,
  INBOUND_REFUSAL,
  policyRefusedWords,
  railByKey,
  railFailureWords,
  railNotice,
  railOutcomeWords,
  railPatch,
  RAILS,
  railShown,
  railsWritable,
  UPDATES_REFUSAL,
} from "../../../ui/modules/agent/consent-rails.js";

const rail = (key) => railByKey(key);

test("each rail's words for the policy written, on and off", () => {
  const cases = [
    ["agentAccess", { agentAccess: true }, "Agent access on — agents on this Linux machine can use the pool through the daemon's socket; the daemon re-checks this consent on every call"],
    ["agentAccess", { agentAccess: false }, "Agent access off — the very next agent call is refused (agent_access_disabled); running jobs finish on the pool"],
    ["nativeJobs", { nativeJobs: true }, "Native jobs on — this machine advertises the native runner on its next heartbeat; owner-installed, digest-pinned tools only, and the GPU badge follows"],
    ["nativeJobs", { nativeJobs: false }, "Native jobs off — the native runner leaves this machine's next heartbeat, and any native grant arriving meanwhile is refused at the machine"],
    ["teach", { teach: true }, "on — this machine may read documents you teach, in the clear, and keeps the indexes it builds"],
    ["teach", { teach: false }, "off — the next beat withdraws the offer; indexes already here stay until you forget their collections"],
    ["compatibilityPorts", { compatibilityPorts: true }, "on — the standard ports are served only if nothing else holds them; a receipt says which"],
    ["compatibilityPorts", { compatibilityPorts: false }, "off — only the pool's own two engine ports are served"],
    ["engineModels", { engineModels: true, engineServe: true }, "on — your pool is told which models this machine's engines offer, and may ask them to answer under the separate location grant"],
    ["engineModels", { engineModels: true }, "on — your pool is told which models this machine's engines offer, but it may not ask them to answer"],
    ["engineModels", { engineModels: false }, "off — the next beat withdraws the offer"],
    ["engineDoor", { engineDoor: true, engineDoorLmStudio: true, engineDoorOllama: true }, "on — the pool answers on loopback as an engine (LM Studio and Ollama); any program on this machine may use it"],
    ["engineDoor", { engineDoor: true, engineDoorOllama: true }, "on — the pool answers on loopback as an engine (Ollama); any program on this machine may use it"],
    ["engineDoor", { engineDoor: true, engineDoorLmStudio: false }, "on, but listening nowhere — both personalities are off; nothing is served until one is on"],
    ["engineDoor", { engineDoor: false, engineDoorLmStudio: true }, "off — the next call through the engine door is refused by name"],
    ["engineDoorOllama", { engineDoor: true, engineDoorOllama: true }, "on — the pool answers on loopback as an engine (Ollama); any program on this machine may use it"],
    ["engineDoorOllama", { engineDoorOllama: true }, "Ollama personality on — Engine door is off, so this takes effect once it is on"],
    ["engineServe", { engineServe: false }, "Let the pool ask them to answer off — This machine's models is off, so this takes effect once it is on"],
    ["appConnections", { appConnections: true }, "App connections on — the daemon binds its loopback listener and writes the discovery file; every call still re-checks this consent"],
    ["appConnections", { appConnections: false }, "App connections off — the very next app call is refused (app_connections_disabled) and the listener comes down"],
    ["mesh", { mesh: true }, "Pool mesh on — this machine joins your pool's private mesh at its next beat; only your pool's devices reach it there"],
    ["mesh", { mesh: false }, "Pool mesh off — this machine leaves your pool's private mesh at its next beat"],
    ["awayHubAccess", { awayHubAccess: true }, "Away access on — your own devices can reach your hub through this machine while they are away"],
    ["guestHubAccess", { guestHubAccess: false }, "Guest transit off — guest devices can no longer reach your hub through this machine"],
    ["agentMessagingSend", { agentMessagingSend: true, agentMessagingInbound: "my-devices" }, "Sending on — agents on this machine can send sealed messages to your pool's agents. Inbound mail from your own devices only — mail from anyone else is refused at this machine"],
    ["agentMessagingInbound", { agentMessagingSend: false, agentMessagingInbound: "off" }, "Sending off — agents on this machine send no messages. Inbound mail off — this machine accepts no mail"],
    ["diagnostics", { diagnostics: "off" }, "Off — the daemon records nothing and retains nothing of the record; what already left stays in your sent record"],
    ["updates", { updates: "notify" }, "Notify — new versions are fetched and checked, then wait for you to press Install update; nothing installs by itself"],
    ["updates", { updates: "off" }, "Off — nothing is fetched or installed; this Linux machine stays on the version it runs until you update it yourself"],
  ];
  for (const [key, policy, words] of cases) {
    assert.equal(railOutcomeWords(rail(key), policy, { status: "ok" }, "Linux machine"), words, `${key} ${JSON.stringify(policy)}`);
  }
  assert.match(railOutcomeWords(rail("diagnostics"), { diagnostics: "ask" }, {}, "PC"), /^Keep a local record; send only when I click — /);
  // What updates on this machine: the app's own version on a Mac, the package elsewhere.
  assert.match(railOutcomeWords(rail("updates"), { updates: "auto" }, {}, "Mac"), /a new version of the app waits/);
  assert.match(railOutcomeWords(rail("updates"), { updates: "auto" }, {}, "PC"), /a new Wendlefax package for this PC waits/);
  // Every control says something for every state, and a word control also when unset.
  for (const control of RAILS) {
    for (const policy of [{}, null, { [control.field]: true }]) {
      assert.ok(railOutcomeWords(control, policy, {}, "machine").length > 10, control.key);
    }
  }
});

test("a refused answer and a failed call are worded the same way for every rail", () => {
  const refused = { status: "refused", code: "policy_revision_stale", cause: "another write came first" };
  for (const control of RAILS) {
    assert.equal(
      railOutcomeWords(control, {}, refused, "PC"),
      "the daemon refused the policy (policy_revision_stale: another write came first)",
    );
  }
  assert.equal(policyRefusedWords({ status: "refused" }), "the daemon refused the policy (refused: no cause given)");
  const failures = [
    ["teach", "Policy target receipt was refused or unconfirmed", "teach: Policy target receipt was refused or unconfirmed"],
    ["mesh", new Error("the shell bridge is unavailable"), "pool mesh: the shell bridge is unavailable"],
    ["awayHubAccess", "x", "away access: x"],
    ["guestHubAccess", "x", "guest transit: x"],
    ["engineServe", "x", "this machine's models: x"],
    ["agentMessagingInbound", "x", "agent messages: x"],
    ["updates", "x", "updates: x"],
  ];
  for (const [key, error, words] of failures) assert.equal(railFailureWords(rail(key), error), words);
});

test("a change patches its own field; turning a door's rail off also turns off what its door reads", () => {
  const cases = [
    ["teach", true, { patch: { teach: true } }],
    ["engineModels", true, { patch: { engineModels: true } }],
    ["engineModels", false, { patch: { engineModels: false, engineServe: false, engineExternalInference: false } }],
    ["engineDoor", false, { patch: { engineDoor: false } }],
    ["engineDoorLmStudio", false, { patch: { engineDoorLmStudio: false } }],
    ["agentMessagingInbound", "my-devices", { patch: { agentMessagingInbound: "my-devices" } }],
    ["agentMessagingInbound", "everyone", { error: INBOUND_REFUSAL }],
    ["agentMessagingInbound", "", { error: INBOUND_REFUSAL }],
    ["updates", "Auto", { error: UPDATES_REFUSAL }],
    ["updates", "auto", { patch: { updates: "auto" } }],
    ["diagnostics", "on", { error: DIAGNOSTICS_REFUSAL }],
  ];
  for (const [key, value, expected] of cases) assert.deepEqual(railPatch(rail(key), value), expected, `${key} ${value}`);
  assert.equal(INBOUND_REFUSAL, "the inbound rail must be off or from your own devices");
  // Only a turn to on offers a notice, and only the rails that have one.
  assert.equal(railNotice(rail("mesh"), true), "pool-mesh");
  assert.equal(railNotice(rail("mesh"), false), null);
  assert.equal(railNotice(rail("appConnections"), true), "connected-apps");
  assert.equal(railNotice(rail("teach"), true), null);
});

test("controls show the status: a switch only for true, a word only among its choices", () => {
  assert.equal(railShown(rail("teach"), { teach: true }), true);
  assert.equal(railShown(rail("teach"), { teach: "yes" }), false);
  assert.equal(railShown(rail("teach"), null), false);
  assert.equal(railShown(rail("updates"), { updates: "notify" }), "notify");
  assert.equal(railShown(rail("updates"), { updates: "weekly" }), "");
  assert.equal(railShown(rail("agentMessagingInbound"), {}), "");
  const ok = { status: "ok", policyStatus: "loaded", policy: {}, policyTarget: { nodeId: "n" } };
  const cases = [
    [ok, true],
    [{ ...ok, policyStatus: "missing", policy: null }, true],
    [{ ...ok, policyStatus: "unknown" }, false],
    [{ ...ok, status: "refused" }, false],
    [{ ...ok, policyTarget: null }, false],
    [null, false],
  ];
  for (const [status, writable] of cases) assert.equal(railsWritable(status), writable, JSON.stringify(status));
});

test("share ceilings: shown as 100 when not given, written only as typed or as read", () => {
  assert.deepEqual(ceilingsShown({ shareCeilings: { gpuPercent: 40, diskPercent: null } }), {
    gpuPercent: 40,
    cpuPercent: 100,
    ramPercent: 100,
    diskPercent: 100,
  });
  assert.deepEqual(ceilingsShown(null), { gpuPercent: 100, cpuPercent: 100, ramPercent: 100, diskPercent: 100 });
  const read = { shareCeilings: { gpuPercent: 40, ramPercent: 100 } };
  const cases = [
    [{ gpuPercent: "40", cpuPercent: "100", ramPercent: "100", diskPercent: "100" }, { next: { gpuPercent: 40, ramPercent: 100 } }],
    [{ gpuPercent: "30", cpuPercent: "75", ramPercent: "", diskPercent: " 100 " }, { next: { gpuPercent: 30, cpuPercent: 75 } }],
    [{ gpuPercent: "0", cpuPercent: "100", ramPercent: "100", diskPercent: "0" }, { next: { gpuPercent: 0, ramPercent: 100, diskPercent: 0 } }],
    [{ gpuPercent: "101" }, { error: "share ceilings: every ceiling must be a whole number from 0 to 100" }],
    [{ gpuPercent: "-1" }, { error: "share ceilings: every ceiling must be a whole number from 0 to 100" }],
    [{ gpuPercent: "12.5" }, { error: "share ceilings: every ceiling must be a whole number from 0 to 100" }],
    [{ gpuPercent: "ten" }, { error: "share ceilings: every ceiling must be a whole number from 0 to 100" }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(ceilingsNext(typed, read), expected, JSON.stringify(typed));
  assert.equal(
    ceilingsOutcomeWords({ gpuPercent: 30, diskPercent: 0 }, { status: "ok" }),
    "share ceilings saved — the pool may take at most GPU 30% · CPU 100% · RAM 100% · disk 0% of this machine",
  );
  assert.equal(
    ceilingsOutcomeWords({}, { status: "refused", code: "bad_ceiling", cause: "too low" }),
    "the daemon refused the policy (bad_ceiling: too low)",
  );
  assert.equal(ceilingsFailureWords("Command control_policy_write not found"), "share ceilings: Command control_policy_write not found");
});
