// The words of the connected apps list (Consent rails › App connections): the local apps the
// daemon lists in its status, the outcomes of Revoke and Forget, the address line for local
// apps with its placeholder API key, and the policy value whose change makes the page read
// the address again. Pure: the caller passes the answers and the random bytes.
//
// The status answer's `apps` is read defensively: the daemon's registry is an object with
// `registryError` (null when the registry could be read) and `connected`, a list of rows; a
// bare list of rows is taken as well. Of each row the page shows `tokenId`, the name
// (`appName`, else `name`, else `declaredName`), `scopes` (a list of texts) and the state
// (`revoked` true, else a `state` text, else connected). A row without a token id is shown
// but offers no button, since nothing could be sent for it.

import { describeError } from "../common/wording.js";
import { isObject, isText } from "../common/values.js";

// The placeholder API key suggested for local apps: a fixed prefix of nine characters, then
// 24 characters made from random bytes, each byte written as two base-36 digits.
export const PLACEHOLDER_KEY_PREFIX = "wfx-apps-";
export const PLACEHOLDER_RANDOM_BYTES = 18;
export const PLACEHOLDER_RANDOM_CHARACTERS = 24;

export const APP_CONNECTIONS_OFF = "base URL: App connections is off — turn it on above";
export const APP_CONNECTIONS_FAILURE_PREFIX = "app connections: ";
export const APP_REVOKED = "Revoked — that app's very next call is refused";
export const APP_FORGOTTEN = "Forgotten — a fresh ask can happen if that key is presented again";
export const APPS_NONE = "no connected apps yet";
export const APPS_NOT_READ = "connected apps: the daemon's status has not been read yet";
export const APPS_NOT_LISTED = "connected apps: the daemon's status lists none";

// The placeholder key from random bytes (at least 12 of them; the page hands 18).
export function placeholderApiKey(bytes) {
  const digits = Array.from(bytes, (byte) => {
    if (!Number.isInteger(byte) || byte < 0 || byte > 255) throw new Error("not a byte");
    return byte.toString(36).padStart(2, "0");
  }).join("");
  if (digits.length < PLACEHOLDER_RANDOM_CHARACTERS) throw new Error("too few random bytes");
  return PLACEHOLDER_KEY_PREFIX + digits.slice(0, PLACEHOLDER_RANDOM_CHARACTERS);
}

// The first eight characters of a token id.
function shortToken(tokenId) {
  return tokenId.length > 8 ? `${tokenId.slice(0, 8)}…` : tokenId;
}

function appRow(entry) {
  const tokenId = isText(entry.tokenId) ? entry.tokenId : null;
  const name = [entry.appName, entry.name, entry.declaredName].find(isText) ?? "unnamed app";
  const scopes = Array.isArray(entry.scopes) ? entry.scopes.filter(isText) : [];
  const revoked = entry.revoked === true;
  const state = revoked ? "revoked" : isText(entry.state) ? entry.state : "connected";
  const parts = [
    name,
    tokenId === null ? "no token id" : `token ${shortToken(tokenId)}`,
    scopes.length > 0 ? `scopes ${scopes.join(", ")}` : "no scopes named",
    state,
  ];
  return { tokenId, name, revoked, line: parts.join(" · ") };
}

// The rows of the list from one status answer (or null before the first), and the sentence
// that stands in for an empty list (null when there are rows).
export function connectedApps(status) {
  if (status === null || status === undefined) return { rows: [], empty: APPS_NOT_READ };
  const apps = status.apps;
  if (isObject(apps) && isText(apps.registryError)) {
    return {
      rows: [],
      empty: `connected apps: the daemon could not read its app registry: ${apps.registryError}`,
    };
  }
  let entries = null;
  if (Array.isArray(apps)) entries = apps;
  else if (isObject(apps) && Array.isArray(apps.connected)) entries = apps.connected;
  if (entries === null) return { rows: [], empty: APPS_NOT_LISTED };
  const rows = entries.filter(isObject).map(appRow);
  return { rows, empty: rows.length === 0 ? APPS_NONE : null };
}

// What Revoke ("revoke") or Forget ("forget") says once the daemon answered. Only "ok" is a
// success; any other status is worded as the daemon's refusal.
export function appActionWords(action, answer) {
  if (answer?.status !== "ok") {
    const code = [answer?.code, answer?.status].find(isText) ?? "no code given";
    return `the daemon refused (${code})`;
  }
  return action === "revoke" ? APP_REVOKED : APP_FORGOTTEN;
}

export function appConnectionsFailure(error) {
  return `${APP_CONNECTIONS_FAILURE_PREFIX}${describeError(error)}`;
}

// The address line from the settlement of `control_app_url`: the base address and the
// placeholder key, or, for any failure or an answer without a url, that the door is off.
export function addressWords(settlement, placeholderKey) {
  const url = settlement.status === "fulfilled" ? settlement.value?.url : null;
  if (!isText(url)) return APP_CONNECTIONS_OFF;
  return (
    `base URL: ${url} · API key: ${placeholderKey} — a placeholder made for this window; ` +
    "an app that presents a new key waits for your approval"
  );
}

// The status's App connections consent, compared between answers to decide whether the
// address is read again; a status without it gives null.
export function appConnectionsSetting(status) {
  const value = status?.policy?.appConnections;
  return typeof value === "boolean" ? value : null;
}
