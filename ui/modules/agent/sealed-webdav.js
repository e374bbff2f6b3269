// What the panel "Open sealed files in Finder or Explorer" shows, without a document: the
// lines and enabled states drawn from the daemon's view of its local WebDAV door onto sealed
// files, its approved credentials, and the words of each button's outcome.

import { describeError } from "../common/wording.js";
import { isObject } from "../common/values.js";

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function codeOf(answer) {
  return isObject(answer) && isNonEmptyText(answer.code) ? answer.code : "unavailable";
}

// One approved credential's line: the first eight characters of its token id, whether it may
// read, and whether it may add new files.
export function grantLine(grant) {
  const read = grant.read === true ? "read" : "no read";
  const write = grant.write === true ? " + new uploads" : "";
  return `Approved credential ${grant.tokenId.slice(0, 8)}… · ${read}${write}`;
}

// Everything the panel draws from the status answer's `sealedWebdav` (absent counts as off).
export function sealedWebDavView(view) {
  const door = isObject(view) ? view : {};
  const enabled = door.enabled === true;
  const error = isNonEmptyText(door.error) ? door.error : null;
  const url = isNonEmptyText(door.connectionUrl) ? door.connectionUrl : null;
  let status = "The file-manager door is off.";
  if (error !== null) status = `File-manager access unavailable: ${error}`;
  else if (enabled) status = "File-manager access is on for approved apps.";
  let address = "";
  if (enabled && url !== null) address = `Connect to server: ${url}`;
  else if (enabled) address = "Starting the local connection address…";
  const grants = (Array.isArray(door.grants) ? door.grants : [])
    .filter((grant) => isObject(grant) && isNonEmptyText(grant.tokenId))
    .map((grant) => ({ tokenId: grant.tokenId, line: grantLine(grant) }));
  return {
    status,
    address,
    onDisabled: enabled || error !== null,
    offDisabled: !enabled,
    credentialDisabled: !(enabled && url !== null && error === null),
    // The one-time secret may stay shown only while the door is on.
    secretAllowed: enabled,
    grants,
  };
}

// Turn on / Turn off: the settled call of control_sealed_webdav_enable.
export function enableOutcomeWords(enabled, settlement) {
  const failed = enabled ? "Could not enable: " : "Could not turn off: ";
  if (settlement.status === "rejected") return failed + describeError(settlement.reason);
  if (settlement.value?.status === "ok") {
    return enabled ? "Local file-manager door enabled." : "Local file-manager door turned off.";
  }
  return failed + codeOf(settlement.value);
}

// Approve: the settled call of control_sealed_webdav_credential. Gives the words and the token
// to show once (null when there is none to show).
export function credentialOutcome(settlement) {
  if (settlement.status === "rejected") {
    return { words: `Could not approve: ${describeError(settlement.reason)}`, token: null };
  }
  const answer = settlement.value;
  const token = isObject(answer) ? answer.token : undefined;
  if (answer?.status !== "ok" || token === undefined || token === null || token === "") {
    return { words: `Could not approve: ${codeOf(answer)}`, token: null };
  }
  return {
    words: "Credential approved. Copy the password, then hide it.",
    token: typeof token === "string" ? token : JSON.stringify(token),
  };
}

// Revoke on a grant line: the settled call of control_app_revoke.
export function revokeOutcomeWords(settlement) {
  if (settlement.status === "rejected") {
    return `Could not revoke: ${describeError(settlement.reason)}`;
  }
  if (settlement.value?.status === "ok") return "Credential revoked.";
  return `Could not revoke: ${codeOf(settlement.value)}`;
}
