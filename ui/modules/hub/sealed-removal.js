// Removing a device that has just joined through the six digits shown here, after a short-lived
// storage preview of what the removal does to the pool's sealed files. Pure: the flow is handed
// the calls it makes (context, preview, confirmation, removal, clock) and touches nothing else.
// The nearby record below keeps what the nearby-host card feeds it: the last list of devices
// that joined here, the devices removed on this page and the card's sentence.

import { isObject, isText } from "../common/values.js";
import { plural } from "../common/wording.js";

export const SEALED_REMOVAL_PREVIEW_MAX_AGE_MS = 15000;
export const MAX_CLOCK_LEAD_MS = 5000;
export const PREVIEW_SCHEMA = "zelph.operator-sealed-removal-preview/1";

export const CONTEXT_UNAVAILABLE = "device removal context is unavailable";
export const PREVIEW_UNAVAILABLE = "storage preview unavailable";
export const PREVIEW_INCOMPLETE =
  "storage preview is incomplete or belongs to another device or pool";
export const PREVIEW_FILES_INCOMPLETE = "storage preview has incomplete file safety facts";
export const PREVIEW_EXPIRED = "storage preview expired or pool context changed; preview again";

const IDENTIFIER = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const AS_OF = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const REPAIR_STATES = new Set(["none", "pending", "needed"]);

export function isIdentifier(value) {
  return typeof value === "string" && IDENTIFIER.test(value);
}

// Milliseconds of a preview's `asOf`, or NaN when it is not in the time form.
export function asOfMillis(value) {
  return typeof value === "string" && AS_OF.test(value) ? Date.parse(value) : Number.NaN;
}

// Two removal contexts are the same when both are present and offered, the first names a pool
// in the identifier form and a hub, and pool, hub and joined node are equal.
export function sameContext(a, b) {
  return (
    isObject(a) &&
    isObject(b) &&
    a.offered === true &&
    b.offered === true &&
    isIdentifier(a.poolId) &&
    isText(a.hubUrl) &&
    a.poolId === b.poolId &&
    a.hubUrl === b.hubUrl &&
    (a.joinedNodeId ?? null) === (b.joinedNodeId ?? null)
  );
}

function safetyFacts(facts) {
  return (
    isObject(facts) &&
    typeof facts.readable === "boolean" &&
    Number.isSafeInteger(facts.heldOnStorageNodes) &&
    facts.heldOnStorageNodes >= 0 &&
    (facts.survivesNodeLosses === 0 || facts.survivesNodeLosses === 1) &&
    facts.machineIdentityVerified === false &&
    facts.heldOnMachines === null &&
    facts.survivesMachineLosses === null &&
    REPAIR_STATES.has(facts.repairState)
  );
}

// The preview body of a preview answer, checked against the node and the pool; throws the
// refusal of the first check that fails.
export function decodePreview(answer, nodeId, poolId) {
  if (!isObject(answer) || answer.httpStatus !== 200 || !isObject(answer.body)) {
    throw new Error(PREVIEW_UNAVAILABLE);
  }
  const body = answer.body;
  const complete =
    body.schemaVersion === PREVIEW_SCHEMA &&
    body.nodeId === nodeId &&
    body.poolId === poolId &&
    body.machineResilienceUnverified === true &&
    body.projectionOnly === true &&
    Number.isFinite(asOfMillis(body.asOf)) &&
    Array.isArray(body.files);
  if (!complete) throw new Error(PREVIEW_INCOMPLETE);
  const seen = new Set();
  for (const file of body.files) {
    const sound =
      isObject(file) &&
      isIdentifier(file.fileId) &&
      !seen.has(file.fileId) &&
      safetyFacts(file.before) &&
      safetyFacts(file.after) &&
      typeof file.liveEligibleRepairTarget === "boolean";
    if (!sound) throw new Error(PREVIEW_FILES_INCOMPLETE);
    seen.add(file.fileId);
  }
  return body;
}

// Whether a preview taken `asOf` may still be acted on at `now`.
export function previewFresh(asOf, now) {
  const age = now - asOfMillis(asOf);
  return Number.isFinite(age) && age >= -MAX_CLOCK_LEAD_MS && age <= SEALED_REMOVAL_PREVIEW_MAX_AGE_MS;
}

// The question put to the person before the removal.
export function confirmationText(preview) {
  const lines = preview.files.map(
    (file) =>
      `${file.fileId.slice(0, 8)}: ${file.before.heldOnStorageNodes} → ` +
      `${plural(file.after.heldOnStorageNodes, "storage node")}; ` +
      `${file.after.readable ? "readable" : "unreadable"}; ` +
      (file.liveEligibleRepairTarget ? "live repair target available" : "no live repair target known"),
  );
  return [
    `Remove this device? Storage projection as of ${preview.asOf}.`,
    "Machine safety is unverified. This is a snapshot, not a repair guarantee.",
    lines.length > 0 ? lines.join("\n") : "No sealed files on this device are known to the hub.",
  ].join("\n");
}

// Removes the device `input.nodeId` after its preview and the person's yes: true when removed,
// false when declined; throws with one of the refusals above (or a call's own rejection).
export async function performSealedRemoval(input) {
  const { nodeId, readContext, preview, confirm, remove, now } = input;
  const initial = await readContext();
  if (!isIdentifier(nodeId) || !sameContext(initial, initial)) throw new Error(CONTEXT_UNAVAILABLE);
  const body = decodePreview(await preview(), nodeId, initial.poolId);
  const stillCurrent = async () => {
    const again = await readContext();
    if (!sameContext(initial, again) || !previewFresh(body.asOf, now())) {
      throw new Error(PREVIEW_EXPIRED);
    }
  };
  await stillCurrent();
  if (!(await confirm(confirmationText(body)))) return false;
  await stillCurrent();
  await remove();
  return true;
}

// The removal context from a hub health answer, this device's identity answer and the last
// nearby answer: null unless the health is 200 and names a pool and a hub.
export function removalContext(health, identity, offered) {
  if (!isObject(health) || health.httpStatus !== 200) return null;
  if (!isText(health.poolId) || !isText(health.hubUrl)) return null;
  const joined = identity?.config?.joinedNodeId;
  return {
    poolId: health.poolId,
    hubUrl: health.hubUrl,
    joinedNodeId: isText(joined) ? joined : null,
    offered,
  };
}

// What the page knows of the devices that joined through the six digits shown here. The
// nearby-host card hands it each `nearby_host_state` answer (`take`) and draws from it; the
// removal flow asks it whether a device is offered and tells it what was removed.
export function createNearbyRecord() {
  let joinedSince = [];
  const removed = new Set();
  let error = null;
  return {
    take(answer) {
      const list = Array.isArray(answer?.joinedSince) ? answer.joinedSince : [];
      joinedSince = list.filter((entry) => isObject(entry) && typeof entry.nodeId === "string");
    },
    joinedSince: () => joinedSince.slice(),
    offered: (nodeId) => joinedSince.some((entry) => entry.nodeId === nodeId),
    removed: (nodeId) => removed.has(nodeId),
    markRemoved(nodeId) {
      removed.add(nodeId);
    },
    error: () => error,
    setError(words) {
      error = words;
    },
  };
}

// The words of a device row on the nearby card: its Remove button, or "removed".
export function nearbyRowButton(entry, record) {
  if (record.removed(entry.nodeId)) return null;
  const seconds = Number.isSafeInteger(entry.removableForSeconds) ? entry.removableForSeconds : 0;
  return `Remove (${seconds} s)`;
}
