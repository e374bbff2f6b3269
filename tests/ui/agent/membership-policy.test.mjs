// A membership's policy as the page writes it: the body by citizenship, the edit snapshot
// that fences a write against a membership or reading that changed, and the writer, driven
// through a scripted bridge and a memberships reading the test changes between steps.

import { test } from "node:test";
import assert from "node:assert/strict";

import { POLICY_CHANGED } from "../../../ui/modules/agent/consent-policy.js";
import {
  captureMembershipEdit,
  createMembershipPolicyWriter,
  membershipEditCurrent,
  membershipEditIdentity,
  membershipPolicy,
} from "../../../ui/modules/agent/membership-policy.js";
import { createActionEpoch } from "../../../ui/modules/common/polling.js";

const TARGET = { nodeId: "n-guest", poolId: "pool-b", socketPath: "/m/guest.sock" };
const ROW = {
  id: "guest-0a1b2c3d",
  citizenship: "guest",
  hubUrl: "https://hub.example:8443",
  socketPath: "/m/guest.sock",
  stateRoot: "/m/state",
  joinedNodeId: "n-guest",
  joinedAt: "2025-01-01T00:00:00Z",
  reachable: true,
  label: "Friend's pool",
};

const FULL = {
  enabled: true,
  idleSeconds: 120,
  onlyOnAc: false,
  minBatteryPercent: 40,
  activeHours: { start: "08:00", end: "18:00" },
  revision: "cd".repeat(32),
  shareCeilings: { cpuPercent: 50 },
  updates: "notify",
  agentAccess: true,
  nativeJobs: false,
  mesh: true,
  storageBudgetBytes: 7e9,
  teach: true,
  diagnostics: "ask",
  engineDoor: true,
};

test("a membership's whole policy names only what its citizenship may say", () => {
  const member = {
    enabled: true,
    idleSeconds: 120,
    onlyOnAc: false,
    minBatteryPercent: 40,
    activeHours: { start: "08:00", end: "18:00" },
    expectedRevision: FULL.revision,
    expectedTarget: TARGET,
    shareCeilings: { cpuPercent: 50 },
    updates: "notify",
  };
  const cases = [
    ["worker", FULL, { enabled: false }, { ...member, enabled: false }],
    [
      "guest",
      FULL,
      {},
      { ...member, agentAccess: true, nativeJobs: false, mesh: true, storageBudgetBytes: 7e9 },
    ],
    // Nothing read: the four rails' defaults, no revision, and the update word "auto".
    [
      "guest",
      null,
      { enabled: true },
      {
        enabled: true,
        idleSeconds: 300,
        onlyOnAc: true,
        minBatteryPercent: 20,
        expectedRevision: "missing",
        expectedTarget: TARGET,
        updates: "auto",
      },
    ],
    // Half-set hours, a null ceiling and consents of the wrong kind are left out.
    [
      "guest",
      { activeHours: { start: "08:00", end: "" }, shareCeilings: null, mesh: "on", storageBudgetBytes: "7" },
      {},
      {
        enabled: false,
        idleSeconds: 300,
        onlyOnAc: true,
        minBatteryPercent: 20,
        expectedRevision: "missing",
        expectedTarget: TARGET,
        updates: "auto",
      },
    ],
  ];
  for (const [citizenship, current, patch, expected] of cases) {
    const policy = membershipPolicy(current, patch, TARGET, citizenship);
    assert.deepEqual(policy, expected, `${citizenship} ${JSON.stringify(current)}`);
    assert.deepEqual(Object.keys(policy), Object.keys(expected), "the keys come in their fixed order");
  }
});

test("a membership edit stands until the epoch, the row, the target or the revision moves", () => {
  const status = { policy: FULL, policyTarget: TARGET };
  const edit = captureMembershipEdit(4, ROW.id, ROW, status);
  assert.equal(edit.identity, membershipEditIdentity(TARGET, ROW));
  assert.deepEqual(JSON.parse(edit.identity), [
    TARGET, ROW.id, "guest", ROW.hubUrl, ROW.socketPath, ROW.stateRoot, ROW.joinedNodeId, ROW.joinedAt, true,
  ]);
  const cases = [
    [4, ROW.id, ROW, status, true],
    [4, ROW.id, { ...ROW, label: "renamed" }, status, true],
    [5, ROW.id, ROW, status, false],
    [4, "guest-ffffffff", ROW, status, false],
    [4, ROW.id, { ...ROW, reachable: false }, status, false],
    [4, ROW.id, { ...ROW, joinedNodeId: "n-other" }, status, false],
    [4, ROW.id, ROW, { ...status, policyTarget: { ...TARGET, poolId: "pool-c" } }, false],
    [4, ROW.id, ROW, { ...status, policy: { ...FULL, revision: "ef".repeat(32) } }, false],
  ];
  for (const [epoch, id, row, now, current] of cases) {
    assert.equal(membershipEditCurrent(edit, epoch, id, row, now), current, JSON.stringify([epoch, id, row, now]));
  }
});

function scripted(answer) {
  const calls = [];
  const reads = [];
  const epoch = createActionEpoch();
  const memberships = new Map([[ROW.id, { row: ROW, status: { policy: FULL, policyTarget: TARGET } }]]);
  const writer = createMembershipPolicyWriter({
    invoke: (command, payload) => {
      calls.push({ command, payload });
      return typeof answer === "function" ? answer(payload) : Promise.resolve(answer);
    },
    actionEpoch: epoch,
    membership: (id) => memberships.get(id) ?? null,
    refreshMemberships: () => reads.push("memberships"),
  });
  return { calls, reads, epoch, memberships, writer };
}

test("the writer sends the whole policy with the patch to the membership's daemon, then reads the memberships", async () => {
  const { calls, reads, writer } = scripted({ status: "ok", policyTarget: TARGET });
  const answer = await writer.writeShareCeilings(ROW.id, { gpuPercent: 30 });
  assert.deepEqual(answer, { status: "ok", policyTarget: TARGET });
  assert.equal(calls.length, 1);
  assert.equal(calls[0].command, "control_policy_write_membership");
  assert.deepEqual(calls[0].payload, {
    id: ROW.id,
    policy: { ...membershipPolicy(FULL, {}, TARGET, "guest"), shareCeilings: { gpuPercent: 30 } },
  });
  assert.deepEqual(reads, ["memberships"]);
});

test("a snapshot that no longer stands sends nothing and says the policy or pool changed", async () => {
  const stale = [
    ["a door action meanwhile", ({ epoch }) => epoch.advance()],
    ["another reading", ({ memberships }) => {
      memberships.set(ROW.id, { row: ROW, status: { policy: { ...FULL, revision: "ef".repeat(32) }, policyTarget: TARGET } });
    }],
    ["the membership left", ({ memberships }) => memberships.delete(ROW.id)],
    ["rejoined as another node", ({ memberships }) => {
      memberships.set(ROW.id, { row: { ...ROW, joinedNodeId: "n-2" }, status: { policy: FULL, policyTarget: TARGET } });
    }],
  ];
  for (const [name, change] of stale) {
    const run = scripted({ status: "ok" });
    const edit = run.writer.capture(ROW.id);
    change(run);
    await assert.rejects(run.writer.writeMembershipPolicy(ROW.id, { enabled: false }, edit), (error) => error === POLICY_CHANGED, name);
    assert.equal(run.calls.length, 0, name);
  }
  // A snapshot of one membership does not stand for another.
  const run = scripted({ status: "ok" });
  run.memberships.set("public", { row: { ...ROW, id: "public", citizenship: "worker" }, status: { policy: FULL, policyTarget: TARGET } });
  await assert.rejects(run.writer.writeMembershipPolicy("public", {}, run.writer.capture(ROW.id)));
  assert.equal(run.calls.length, 0);
});

test("a refused write is the writer's refusal, and the memberships are still read again", async () => {
  const { reads, writer } = scripted(() => Promise.reject("Policy target receipt was refused or unconfirmed"));
  await assert.rejects(writer.writeMembershipPolicy(ROW.id, { enabled: true }), (error) => error === "Policy target receipt was refused or unconfirmed");
  assert.deepEqual(reads, ["memberships"]);
});
