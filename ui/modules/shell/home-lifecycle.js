// The Leave or forget panel's words and decisions (This device): a prepare answer read into a
// plan to review or a reason, the typed confirmation, and a run answer read into its outcome.
// Pure: answers go in, words and plans come out.

export const HOME_LIFECYCLE_WORDS = Object.freeze({
  reading: "Reading this device's leave status…",
  notAvailable: "This action is not available. Nothing was changed.",
  review: "Review the device, pool and effects before confirming.",
  revocationConfirmed:
    "The hub already confirmed this device left. Confirm to retry only the remaining local steps.",
  prepareRejectedLead: "No new action was started. ",
  prepareRejectedUnknown:
    "This device's leave status could not be read; prepare again when it is available.",
  leaving: "Leaving the reviewed Home device…",
  homeLeft:
    "This Home device has left. Its Home worker is disabled; files, receipts, the app and any local hub are retained. Other devices can keep using the hub.",
  configKept: " The app's old pool setting remains and needs repair.",
  revokedLocalPending:
    "The hub confirmed this device left, but local steps are unfinished. Data may remain. Prepare again to retry the saved original device; it will not revoke a different device. ",
  notConfirmed:
    "Leave is not confirmed complete. Local data was kept; a remote outcome may need checking. Prepare again to read the saved status. ",
  runRejected:
    "Leave did not report completion. Do not assume the device is still joined or its local data is gone. Prepare again to inspect the saved status.",
});

// The word the person types to confirm: exactly this, no trimming, upper case only.
export const LEAVE_CONFIRMATION = "LEAVE";

export function confirmationAccepted(typed) {
  return typed === LEAVE_CONFIRMATION;
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function reasonOf(answer) {
  return isObject(answer) && typeof answer.reason === "string" ? answer.reason : null;
}

// The target line of a plan's scope: "Device {nodeId} · pool {poolId} · {hubUrl}".
export function targetLine(scope) {
  const part = (key) => (isObject(scope) && scope[key] != null ? String(scope[key]) : "");
  return `Device ${part("nodeId")} · pool ${part("poolId")} · ${part("hubUrl")}`;
}

// A prepare answer: either a plan to review (`ready` true, with a deep copy of the plan, the
// target and impact lines and the note), or the words to show (`ready` false).
export function prepareOutcome(answer) {
  const ready =
    isObject(answer) &&
    answer.status === "ready" &&
    answer.plan !== undefined &&
    answer.plan !== null &&
    typeof answer.impact === "string";
  if (!ready) {
    return { ready: false, words: reasonOf(answer) ?? HOME_LIFECYCLE_WORDS.notAvailable };
  }
  return {
    ready: true,
    plan: structuredClone(answer.plan),
    target: targetLine(isObject(answer.plan) ? answer.plan.scope : null),
    impact: answer.impact,
    words:
      answer.revocationConfirmed === true
        ? HOME_LIFECYCLE_WORDS.revocationConfirmed
        : HOME_LIFECYCLE_WORDS.review,
  };
}

// A prepare call that was refused.
export function prepareRejectedWords(error) {
  return (
    HOME_LIFECYCLE_WORDS.prepareRejectedLead +
    (typeof error === "string" ? error : HOME_LIFECYCLE_WORDS.prepareRejectedUnknown)
  );
}

// A run answer: the outcome line's words, and whether the home pool changed (a completed leave).
export function runOutcome(answer) {
  const status = isObject(answer) ? answer.status : undefined;
  const reason = reasonOf(answer) ?? "";
  if (status === "home-left") {
    const kept = answer.configCleared === false ? HOME_LIFECYCLE_WORDS.configKept : "";
    return { words: HOME_LIFECYCLE_WORDS.homeLeft + kept, changed: true };
  }
  if (status === "revoked-local-pending") {
    return { words: HOME_LIFECYCLE_WORDS.revokedLocalPending + reason, changed: false };
  }
  return { words: HOME_LIFECYCLE_WORDS.notConfirmed + reason, changed: false };
}
