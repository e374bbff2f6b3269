// The status line's words and the numbers of the one-press Recommended Setup.
//
// The status line says one sentence chosen from the page's readings of this machine's daemon
// (statusCase in decisions.js); its Details show the connection, eligibility, work and
// policy words and the build's trust line. All of it is pure: the caller hands in the
// readings and writes the text.

import { statusCase } from "../common/decisions.js";
import { describeError } from "../common/wording.js";
import { UNREAD_PLATFORM_WORD } from "../common/strings.js";

// The status line's sentences by case; `{machine}` is the platform word.
export const STATUS_SENTENCES = Object.freeze({
  checking: "Checking Wendlefax on this {machine}…",
  "not-answering": "Wendlefax is not answering on this {machine}.",
  "reading-policy": "Wendlefax is running on this {machine} and reading your choices.",
  "no-policy":
    "Wendlefax is running on this {machine}; nothing is shared until you choose under " +
    "Consent rails.",
  "contribute-off": "Wendlefax is running on this {machine}; contributing is off.",
  working: "Wendlefax is running on this {machine} and working for your pool.",
  "holding-back": "Wendlefax is running on this {machine} and holding back work for now.",
  ready: "Wendlefax is running on this {machine} and is ready to contribute.",
});

// Details' "working" value.
export const STATUS_WORKING_WORDS = Object.freeze({ working: "on a job", idle: "idle" });

// Details' "daemon" value before the first status read settles, as the markup ships it.
export const CONNECTING_WORDS = "connecting…";
export const CONNECTED_WORDS = "connected";
export const STATUS_UNAVAILABLE_WORDS = "status unavailable";
export const UNKNOWN_WORDS = "unknown";

// The build trust line: as the markup ships it, and once the build's word is known.
export const BUILD_TRUST_AS_SHIPPED =
  "owner-accepted personal preview · every claim evidence-bound";
export const BUILD_NOT_IDENTIFIED = "build not identified";

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

// The reading statusCase decides from, taken from the page's status readings:
// `statusRead` (a status read has settled), `daemonConnected` and `lastStatus`. The daemon's
// connection stays unknown until the first read settles, so the line says it is checking.
export function statusReadingOf({ statusRead, daemonConnected, lastStatus }) {
  const status = lastStatus ?? null;
  const enabled = status?.policy?.enabled;
  return {
    connected: statusRead === true ? daemonConnected === true : null,
    policyStatus: status?.policyStatus ?? null,
    contributeOn: typeof enabled === "boolean" ? enabled : null,
    eligibility: status?.eligibility ?? null,
    workingOn: status?.executingAssignmentId ?? null,
  };
}

// A case's sentence with the platform word in place of `{machine}`.
export function statusSentence(caseName, machine) {
  const sentence = STATUS_SENTENCES[caseName];
  if (sentence === undefined) throw new Error(`unknown status case ${caseName}`);
  const word = isNonEmptyText(machine) ? machine : UNREAD_PLATFORM_WORD;
  return sentence.replaceAll("{machine}", word);
}

// The status line's sentence for the page's readings.
export function statusSentenceFor(readings, machine) {
  return statusSentence(statusCase(statusReadingOf(readings)), machine);
}

// Details' "daemon" value after a status read settled, given as Promise.allSettled reports
// it: "connected" for an answer whose `status` is "ok", "status unavailable" for any other
// answer, and the failure's own words for a refusal.
export function connectionWords(settlement) {
  if (settlement.status === "rejected") return describeError(settlement.reason);
  return settlement.value?.status === "ok" ? CONNECTED_WORDS : STATUS_UNAVAILABLE_WORDS;
}

export function eligibilityWords(status) {
  return isNonEmptyText(status?.eligibility) ? status.eligibility : UNKNOWN_WORDS;
}

export function policyStatusWords(status) {
  return isNonEmptyText(status?.policyStatus) ? status.policyStatus : UNKNOWN_WORDS;
}

export function workingWords(status) {
  return isNonEmptyText(status?.executingAssignmentId)
    ? STATUS_WORKING_WORDS.working
    : STATUS_WORKING_WORDS.idle;
}

// The build trust line from the answer of `app_context`; a failed ask is passed as null.
export function buildTrustLine(context) {
  const word = context?.build?.word;
  const shown = isNonEmptyText(word) ? word : BUILD_NOT_IDENTIFIED;
  return `owner-accepted personal preview · ${shown} · every claim evidence-bound`;
}

// Recommended Setup's rails: what one press writes besides the storage budget.
export const RECOMMENDED_RAILS = Object.freeze({
  enabled: true,
  idleSeconds: 300,
  onlyOnAc: true,
  minBatteryPercent: 20,
});

// The most Recommended Setup ever budgets for pooled storage.
export const RECOMMENDED_BUDGET_CAP_BYTES = 200_000_000_000;

// Recommended Setup's storage budget: the whole number of bytes at or below the smaller of a
// fifth of the free space and the cap. Free space that is unknown (absent, not a number or
// below zero) budgets nothing.
export function recommendedStorageBudget(freeBytes) {
  if (typeof freeBytes !== "number" || !Number.isFinite(freeBytes) || freeBytes < 0) return 0;
  return Math.floor(Math.min(freeBytes / 5, RECOMMENDED_BUDGET_CAP_BYTES));
}

// The free space a hardware scan reports, as Recommended Setup reads it.
export function scannedFreeBytes(scanAnswer) {
  return scanAnswer?.capabilities?.storageAvailableBytes;
}
