// The hub identity line of the Network card and the words of "Test connection", from each hub
// health reading. Pure: each function takes a settlement of `hub_health` and gives text.

import { isObject, isText } from "../common/values.js";
import { describeError } from "../common/wording.js";

export const HUB_NOT_CHECKED = "hub: not checked yet";
export const TESTING_CONNECTION = "testing reachability and TLS…";
export const LOOPBACK_PASSED =
  "this machine's hub reachable at loopback · TLS verified under the pinned CA · other machines " +
  "use the shared address, not tested from here";
export const CONNECTION_PASSED = "hub reachable · TLS verified under the pinned CA";
export const CONNECTION_FAILED = "hub test did not pass — see the identity line";

const shown = (value) => (isText(value) ? value : typeof value === "number" ? String(value) : "?");

// Whether the hub answered ready: status 200 and a body whose status is "ready".
export function hubReady(answer) {
  return answer?.httpStatus === 200 && answer?.body?.status === "ready";
}

// Whether this machine asked the hub at another address than the one it hands out.
export function askedElsewhere(answer) {
  return isText(answer?.askedUrl) && answer.askedUrl !== answer?.hubUrl;
}

// This device's clause at the end of the line: its node as the daemon's status names it.
export function deviceClause(status) {
  if (!isObject(status)) return "this device: the daemon has not answered yet";
  return isText(status.nodeId) ? `this device: node ${status.nodeId.slice(0, 8)}` : "this device: no node yet";
}

export function hubIdentityLine(settlement, clause) {
  if (settlement.status === "rejected") return `hub: ${describeError(settlement.reason)} · ${clause}`;
  const answer = settlement.value;
  const hubUrl = shown(answer?.hubUrl);
  let line = `hub ${hubUrl}`;
  if (askedElsewhere(answer)) {
    line += ` (asked here at ${answer.askedUrl}; other machines are handed ${hubUrl}, not tested from here)`;
  }
  line += ` · pool ${isText(answer?.poolId) ? answer.poolId.slice(0, 8) : "?"}`;
  line += hubReady(answer) ? " · TLS verified under the pinned CA" : ` · TLS answered ${shown(answer?.httpStatus)}`;
  line += isText(answer?.caSha256) ? ` · CA ${answer.caSha256.slice(0, 23)}…` : " · CA fingerprint unavailable";
  line += ` · schema ${shown(answer?.body?.migrationHead)}`;
  return `${line} · ${clause}`;
}

export function testConnectionWords(settlement) {
  if (settlement.status !== "fulfilled" || settlement.value?.httpStatus !== 200) return CONNECTION_FAILED;
  return askedElsewhere(settlement.value) ? LOOPBACK_PASSED : CONNECTION_PASSED;
}
