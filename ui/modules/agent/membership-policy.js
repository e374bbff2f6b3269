// The policy of a membership (a pool this machine takes part in beside its home pool) as the
// page writes it through that membership's own daemon: the whole policy rebuilt from the
// membership's last status so that no control erases another's choice, the edit snapshot that
// fences a write against a membership or reading that changed meanwhile, and the writer that
// sends it and reads the memberships again.
//
// A guest membership may say more than any other membership (agent access, native jobs, the
// mesh and a storage budget); the native side refuses any key the membership's record does not
// have, so the body names only what the citizenship allows, plus the caller's patch.

import {
  POLICY_CHANGED,
  RECOMMENDED_BATTERY_FLOOR,
  RECOMMENDED_IDLE_SECONDS,
  requireCurrentPolicyEdit,
} from "./consent-policy.js";
import { isNumber, isObject } from "../common/values.js";

// A membership's update consent when its daemon reported none.
export const MEMBERSHIP_DEFAULT_UPDATES = "auto";

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function isBoolean(value) {
  return typeof value === "boolean";
}

// The whole policy of a membership: the four rails (current, else the defaults), the active
// hours when both ends are set, the revision and the target, the share ceilings when present,
// the update word (current, else "auto"), and for a guest its three consents and storage
// budget when reported; then the patch, which overrides.
export function membershipPolicy(currentPolicy, patch, target, citizenship) {
  const current = isObject(currentPolicy) ? currentPolicy : {};
  const out = {
    enabled: isBoolean(current.enabled) ? current.enabled : false,
    idleSeconds: isNumber(current.idleSeconds) ? current.idleSeconds : RECOMMENDED_IDLE_SECONDS,
    onlyOnAc: isBoolean(current.onlyOnAc) ? current.onlyOnAc : true,
    minBatteryPercent: isNumber(current.minBatteryPercent)
      ? current.minBatteryPercent
      : RECOMMENDED_BATTERY_FLOOR,
  };
  const hours = current.activeHours;
  if (isObject(hours) && isNonEmptyText(hours.start) && isNonEmptyText(hours.end)) {
    out.activeHours = { start: hours.start, end: hours.end };
  }
  out.expectedRevision = isNonEmptyText(current.revision) ? current.revision : "missing";
  out.expectedTarget = structuredClone(target ?? null);
  if (current.shareCeilings !== undefined && current.shareCeilings !== null) {
    out.shareCeilings = structuredClone(current.shareCeilings);
  }
  out.updates = typeof current.updates === "string" ? current.updates : MEMBERSHIP_DEFAULT_UPDATES;
  if (citizenship === "guest") {
    for (const key of ["agentAccess", "nativeJobs", "mesh"]) {
      if (isBoolean(current[key])) out[key] = current[key];
    }
    if (isNumber(current.storageBudgetBytes)) out.storageBudgetBytes = current.storageBudgetBytes;
  }
  return { ...out, ...(patch ?? {}) };
}

// The identity a membership edit stands on: the policy target of the membership's status and
// the row of the memberships list, as JSON text.
export function membershipEditIdentity(target, row) {
  const of = (key) => (isObject(row) && row[key] !== undefined ? row[key] : null);
  return JSON.stringify([
    target ?? null,
    of("id"),
    of("citizenship"),
    of("hubUrl"),
    of("socketPath"),
    of("stateRoot"),
    of("joinedNodeId"),
    of("joinedAt"),
    of("reachable"),
  ]);
}

// A membership's policy edit snapshot: the action epoch, the membership id, a copy of its
// policy, the identity text, a copy of its policy target and the policy's revision.
export function captureMembershipEdit(epoch, id, row, status) {
  const target = isObject(status?.policyTarget) ? status.policyTarget : null;
  const policy = isObject(status?.policy) ? status.policy : null;
  return structuredClone({
    epoch,
    id,
    policy,
    identity: membershipEditIdentity(target, row),
    target,
    revision: policy?.revision ?? null,
  });
}

// Whether a snapshot still stands for the membership as read now.
export function membershipEditCurrent(edit, epoch, id, row, status) {
  if (!isObject(edit) || edit.id !== id) return false;
  const now = captureMembershipEdit(epoch, id, row, status);
  return (
    edit.epoch === now.epoch && edit.identity === now.identity && edit.revision === now.revision
  );
}

// The writer of memberships' policies. `deps`:
// - invoke(command, payload): the page's bridge wrapper;
// - actionEpoch: the page's action epoch (its `current`);
// - membership(id): { row, status } of that membership as last read (row from the
//   memberships list, status from its daemon), or null when the list no longer holds it;
// - refreshMemberships(): reads the memberships again.
export function createMembershipPolicyWriter(deps) {
  function readingOf(id) {
    const found = deps.membership(id);
    return { row: found?.row ?? null, status: found?.status ?? null };
  }

  function capture(id) {
    const { row, status } = readingOf(id);
    return captureMembershipEdit(deps.actionEpoch.current, id, row, status);
  }

  // Writes the membership's whole policy with the patch over it, aimed at the snapshot's
  // target, after checking the snapshot still stands (a snapshot taken when the edit began,
  // else one taken now). Resolves with the daemon's receipt or rejects with the words; the
  // memberships are read again after a write was sent.
  async function writeMembershipPolicy(id, patch, edit = capture(id)) {
    const { row, status } = readingOf(id);
    const refusal = requireCurrentPolicyEdit(edit, (snapshot) =>
      membershipEditCurrent(snapshot, deps.actionEpoch.current, id, row, status),
    );
    if (refusal !== null || row === null) throw POLICY_CHANGED;
    const policy = membershipPolicy(edit.policy, patch, edit.target, row.citizenship);
    try {
      return await deps.invoke("control_policy_write_membership", { id, policy });
    } finally {
      // The memberships' own reads word their failures; this read only follows the write.
      Promise.resolve(deps.refreshMemberships()).catch(() => {});
    }
  }

  // A membership's share ceilings: its policy with the ceilings replaced.
  function writeShareCeilings(id, next, edit) {
    return writeMembershipPolicy(id, { shareCeilings: structuredClone(next) }, edit);
  }

  return { capture, writeMembershipPolicy, writeShareCeilings };
}
