// The words and decisions of the diagnostics panel (Depth › Advanced): the state line drawn
// from each status answer, the outcome of View, Send and Discard, and the one rule that lets
// Send go: only the bytes the person has seen, only while the daemon is set to ask, and only
// while its frozen report is still those bytes. Pure: the caller passes the answers and the
// clock.
//
// The status answer's `diagnosticsReporting` object is read for these members (the daemon's
// record of its local incident log):
// - `mode`: "ask" or "off" (the policy's `effectiveDiagnosticsMode` wins when it is a text);
// - `pendingIncidents`: a whole number of incidents recorded and not yet sent or discarded;
// - `frozenReport`: null, or { sha256, sizeBytes } of the report frozen for sending;
// - `lastSent`: null, or { reportId, sentAt } of the last report that left this machine;
// - `supportOriginConfigured`: true when this build names where reports are sent.
// A member that is absent or of another type is shown as unknown, never guessed.

import { ago, describeError } from "../common/wording.js";
import { isCount, isObject, isText } from "../common/values.js";

export const DIAGNOSTICS_VIEW_FIRST =
  "View the report first — Send only sends bytes you have seen";
export const DIAGNOSTICS_DIGEST_CHANGED =
  "The frozen report changed since you viewed it — View it again before sending";
export const DIAGNOSTICS_FAILURE_PREFIX = "diagnostics: ";

function textOr(value, otherwise) {
  return isText(value) ? value : otherwise;
}

function reporting(status) {
  return isObject(status?.diagnosticsReporting) ? status.diagnosticsReporting : null;
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

// The mode the daemon applies: the policy's effective mode, else the reporting record's, else
// "off".
export function diagnosticsMode(status) {
  const effective = status?.policy?.effectiveDiagnosticsMode;
  if (isText(effective)) return effective;
  const mode = reporting(status)?.mode;
  return isText(mode) ? mode : "off";
}

// The digest of the report the daemon holds frozen for sending, or null.
export function frozenDigest(status) {
  const digest = reporting(status)?.frozenReport?.sha256;
  return isText(digest) ? digest : null;
}

function frozenWords(record) {
  const frozen = record?.frozenReport;
  if (record === null || frozen === undefined) return "frozen report unknown";
  if (!isObject(frozen) || !isText(frozen.sha256)) return "no frozen report";
  const size = isCount(frozen.sizeBytes) ? `${frozen.sizeBytes} bytes` : "? bytes";
  return `frozen report sha256 ${frozen.sha256} (${size})`;
}

function lastSentWords(record, now) {
  const sent = record?.lastSent;
  if (record === null || sent === undefined) return "last sent report unknown";
  if (!isObject(sent) || !isText(sent.reportId)) return "nothing sent yet";
  const when = isText(sent.sentAt) ? ` ${ago(sent.sentAt, now)}` : "";
  return `last sent report ${sent.reportId}${when}`;
}

function originWords(record) {
  const configured = record?.supportOriginConfigured;
  if (configured === true) return "support origin configured";
  if (configured === false) return "no support origin configured";
  return "support origin unknown";
}

// The state line: mode, pending incidents, the frozen report, the last sent report and the
// support origin, from one status answer (or null before the first).
export function diagnosticsStateLine(status, now = Date.now()) {
  const record = reporting(status);
  const pending = isCount(record?.pendingIncidents)
    ? plural(record.pendingIncidents, "pending incident")
    : "pending incidents unknown";
  return [
    `mode ${diagnosticsMode(status)}`,
    pending,
    frozenWords(record),
    lastSentWords(record, now),
    originWords(record),
  ].join(" · ");
}

// Why Send waits while the daemon is not set to ask before sending.
export function notAskingWords(mode) {
  return (
    `Send needs the diagnostics mode "ask" (it is ${mode} now) — choose it under Consent ` +
    "rails"
  );
}

// Whether Send may go, and why not. Send needs a digest shown by View, the mode "ask", and
// the daemon's frozen report still being the bytes that were shown.
export function sendDecision(shownDigest, status) {
  if (!isText(shownDigest)) return { enabled: false, reason: DIAGNOSTICS_VIEW_FIRST };
  const mode = diagnosticsMode(status);
  if (mode !== "ask") return { enabled: false, reason: notAskingWords(mode) };
  if (frozenDigest(status) !== shownDigest) {
    return { enabled: false, reason: DIAGNOSTICS_DIGEST_CHANGED };
  }
  return { enabled: true, reason: "" };
}

function refusalParts(answer) {
  const code = textOr(answer?.code, textOr(answer?.status, "unknown"));
  return `${code}: ${textOr(answer?.cause, "no cause given")}`;
}

// What View shows: the report and its line, or the refusal. `shown` says whether a report is
// shown; `digest` is the one to remember (null when the answer named none, so nothing can be
// sent from it).
export function reportViewWords(answer) {
  if (answer?.status !== "ok" || typeof answer.reportText !== "string") {
    return {
      shown: false,
      words: `the daemon refused to build a report (${refusalParts(answer)})`,
    };
  }
  const digest = isText(answer.sha256) ? answer.sha256 : null;
  const size = isCount(answer.sizeBytes) ? answer.sizeBytes : "?";
  const frozen =
    answer.frozen === true
      ? "frozen — Send sends exactly these bytes"
      : "not frozen — turn the record on to send";
  return {
    shown: true,
    reportText: answer.reportText,
    digest,
    words: `${size} bytes · sha256 ${digest ?? "?"} · ${frozen}`,
  };
}

// What Send says once the daemon answered; `sent` says whether the report left.
export function sendWords(answer) {
  if (answer?.status !== "ok") {
    return {
      sent: false,
      words: `the daemon refused to send the report (${refusalParts(answer)})`,
    };
  }
  return {
    sent: true,
    words:
      `sent over ${textOr(answer.transport, "an unnamed transport")} · report ` +
      `${textOr(answer.reportId, "?")} · quote this reportId when you ask for help`,
  };
}

// What Discard says once the daemon answered.
export function discardWords(answer) {
  if (answer?.status !== "ok") {
    return `the daemon refused to discard the record (${refusalParts(answer)})`;
  }
  const incidents = answer.incidents;
  const count = isCount(incidents) ? incidents : Array.isArray(incidents) ? incidents.length : 0;
  const frozen = answer.frozen === true ? " and the frozen report" : "";
  return `discarded ${plural(count, "incident")}${frozen}; your sent record stays`;
}

// A failed call, after the panel's prefix.
export function diagnosticsFailure(error) {
  return `${DIAGNOSTICS_FAILURE_PREFIX}${describeError(error)}`;
}
