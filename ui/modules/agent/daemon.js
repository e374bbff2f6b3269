// The words of the daemon panels drawn from one status answer: the signed-stop line, the
// policy summary, the storage line, the last receipts and the hardware scan. Pure: each takes
// the answer (or null) and gives text.

import { describeError, gigabytes } from "../common/wording.js";
import { isNumber, isObject } from "../common/values.js";

function textOr(value, otherwise) {
  return typeof value === "string" && value !== "" ? value : otherwise;
}

// The signed-stop line: empty unless the daemon reports itself halted.
export function haltWords(status) {
  const halt = status?.halt;
  if (!isObject(halt) || halt.halted !== true) return "";
  return (
    `Stopped by Wendlefax's signed stop: ${textOr(halt.reason, "no reason was given")} — ` +
    `since ${textOr(halt.since, "its start")}. This machine takes no work, serves nothing and ` +
    "opens no door until Wendlefax lifts it with a newer signed notice, or an update moves it " +
    "to a version the stop does not name. A pool's hub on this machine keeps running; Stop " +
    "everything now stops it too."
  );
}

// The storage budget as words: no policy, no number, zero, or gigabytes.
export function budgetWords(policy) {
  if (!isObject(policy)) return "no consent";
  const budget = policy.storageBudgetBytes;
  if (!isNumber(budget)) return "no consent (absent = 0)";
  if (budget === 0) return "0 — stores nothing";
  return `${gigabytes(budget)} GB`;
}

// The per-store figures of the storage accounting, in the daemon's order.
function storeFigures(stores) {
  if (Array.isArray(stores)) {
    return stores
      .filter(isObject)
      .map((store) => `${textOr(store.name ?? store.store, "store")} ${gigabytes(store.usedBytes ?? store.bytes)} GB`);
  }
  if (isObject(stores)) {
    return Object.entries(stores).map(([name, value]) => {
      const bytes = isObject(value) ? (value.usedBytes ?? value.bytes) : value;
      return `${name} ${gigabytes(bytes)} GB`;
    });
  }
  return [];
}

// The storage line from the last status (null when no status is held).
export function storageLine(status) {
  const storage = status?.storage;
  if (!isObject(storage) || storage.phase === "unaccounted") {
    return status
      ? "storage budget: not accounted yet (first cycle)"
      : "storage budget: daemon not connected";
  }
  const budget = isNumber(storage.budgetBytes)
    ? `${gigabytes(storage.budgetBytes)} GB`
    : "absent (no consent = 0)";
  const parts = [`storage budget: ${budget}`, `used ${gigabytes(storage.usedBytes)} GB`];
  parts.push(...storeFigures(storage.stores));
  return parts.join(" · ");
}

// The policy summary: the rails of the policy, or "policy not loaded".
export function policySummary(status) {
  const policy = status?.policy;
  if (!isObject(policy)) return "policy not loaded";
  const power = policy.onlyOnAc === false ? "any power" : "AC only";
  return (
    `idle ${isNumber(policy.idleSeconds) ? policy.idleSeconds : "?"}s · ${power} · battery ≥ ` +
    `${isNumber(policy.minBatteryPercent) ? policy.minBatteryPercent : "?"}% · storage ` +
    budgetWords(policy)
  );
}

// The last 8 receipts, each as a head line and, when present, its cause.
export function receiptLines(status) {
  const receipts = Array.isArray(status?.receipts) ? status.receipts : [];
  return receipts
    .slice(-8)
    .filter(isObject)
    .map((receipt) => {
      const kind = textOr(receipt.event, textOr(receipt.status, "receipt"));
      const subject = textOr(receipt.jobId, textOr(receipt.assignmentId, ""));
      return {
        head: `${kind} ${subject}`.trim(),
        cause: typeof receipt.cause === "string" && receipt.cause !== "" ? receipt.cause : null,
      };
    });
}

// Details' node and assignment values.
export function nodeWords(status) {
  return textOr(status?.nodeId, "unknown");
}

export function assignmentWords(status) {
  return textOr(status?.executingAssignmentId, "idle");
}

export const SCANNING_WORDS = "scanning hardware…";

// The hardware scan's outcome, given as Promise.allSettled reports it.
export function scanWords(settlement) {
  if (settlement.status === "rejected") {
    return `scan unavailable: ${describeError(settlement.reason)}`;
  }
  const sensingError = settlement.value?.sensingError;
  if (typeof sensingError === "string" && sensingError !== "") {
    return `scan finished; the daemon could not build a full vector: ${sensingError}`;
  }
  return "scan finished; the daemon adopts this vector at its next heartbeat";
}

// Whether the Contribute switch can be used: only while the daemon has settled on a policy.
export function contributeSwitchEnabled(status) {
  return status?.policyStatus === "loaded" || status?.policyStatus === "missing";
}

const VERDICT_WORDS = Object.freeze({
  ready: "Ready",
  attention: "Ready, with a note",
  "not-ready": "Not ready",
});

// The readiness record's verdict and sentence, from the last read: `{ answer, at }` or
// `{ error, at }`, or null before the first read.
export function readinessWords(last) {
  if (!last) return { verdict: "—", sentence: "the daemon has not answered yet" };
  if (Object.hasOwn(last, "error")) {
    return { verdict: "—", sentence: `readiness: ${describeError(last.error)}` };
  }
  const answer = last.answer;
  if (answer?.status !== "ok" || !isObject(answer?.readiness)) {
    if (answer?.code === "unknown_control_verb") {
      const version = textOr(answer?.agentVersion, "of an older version");
      return {
        verdict: "—",
        sentence: `This daemon (${version}) predates the readiness verb; the next update carries it.`,
      };
    }
    const cause = textOr(answer?.cause, "");
    return {
      verdict: "—",
      sentence: `the daemon refused the readiness read: ${textOr(answer?.code, "unknown")}${cause ? ` — ${cause}` : ""}`,
    };
  }
  const readiness = answer.readiness;
  const findings = Array.isArray(readiness.findings) ? readiness.findings.filter(isObject) : [];
  const finding = findings.find((item) => item.severity === "blocking") ?? findings[0];
  return {
    verdict: VERDICT_WORDS[readiness.verdict] ?? "—",
    sentence: textOr(readiness.headline, textOr(finding?.sentence, "")),
  };
}
