// The policy edit snapshot: what it captures from the last status, and when it stops being
// current (the epoch advanced, the target, node or control socket moved, the revision moved).

import { test } from "node:test";
import assert from "node:assert/strict";

import { createPolicyEdit } from "../../../ui/modules/agent/policy-edit.js";
import { createActionEpoch } from "../../../ui/modules/common/polling.js";

const STATUS = { policyTarget: "/home/a/.config/agent/policy.json", nodeId: "n-1", policy: { revision: 4 } };

function edits(status = STATUS, socket = "/run/user/1000/agent.sock") {
  const actionEpoch = createActionEpoch();
  const world = { status, socket };
  const policyEdit = createPolicyEdit({
    actionEpoch,
    lastStatus: () => world.status,
    controlSocketPath: () => world.socket,
  });
  return { actionEpoch, world, policyEdit };
}

test("a snapshot carries the target and revision it was read at", () => {
  const { policyEdit } = edits();
  const edit = policyEdit.capture();
  assert.equal(edit.target, STATUS.policyTarget);
  assert.equal(edit.revision, 4);
  assert.equal(policyEdit.current(edit), true);
});

test("a snapshot stops being current when anything it acts on moves", () => {
  const cases = [
    ["the epoch advanced", ({ actionEpoch }) => actionEpoch.advance()],
    ["the target moved", ({ world }) => (world.status = { ...STATUS, policyTarget: "/elsewhere" })],
    ["the node moved", ({ world }) => (world.status = { ...STATUS, nodeId: "n-2" })],
    ["the socket moved", ({ world }) => (world.socket = "/run/other.sock")],
    ["the revision moved", ({ world }) => (world.status = { ...STATUS, policy: { revision: 5 } })],
    ["the status is gone", ({ world }) => (world.status = null)],
  ];
  for (const [name, move] of cases) {
    const run = edits();
    const edit = run.policyEdit.capture();
    move(run);
    assert.equal(run.policyEdit.current(edit), false, name);
  }
});

test("a snapshot without a policy target is never current", () => {
  const { policyEdit } = edits({ nodeId: "n-1", policy: { revision: 1 } });
  const edit = policyEdit.capture();
  assert.equal(edit.target, null);
  assert.equal(policyEdit.current(edit), false);
});
