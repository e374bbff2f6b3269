// The words of joining and creating pools: the guest join form of Depth › Pools ("Join a
// friend's pool"), the join card of This device (a join code or six digits), and the Create a
// pool panel of the Network card. No document here; the views put these words on the page.

import { isObject, isText } from "../common/values.js";

export const JOIN_CODE_PREFIX = "zelph-join-v1.";
export const REFERRAL_TOKEN_PREFIX = "zelph_referral_v1_";

export const GUEST_JOIN_EMPTY = "paste the code the host's screen showed";
export const GUEST_JOINING = "joining…";
export const PENDING_ADMISSION = "pending-administrator-admission";

// "joined {label} — your device word is {word}: {admission}. …" from guest_pool_join's answer.
export function guestJoinedWords(answer) {
  const a = isObject(answer) ? answer : {};
  const label = isText(a.label) ? a.label : "a friend's pool";
  const word = isText(a.deviceWord) ? a.deviceWord : "?";
  let admission = isText(a.admission) ? a.admission : "";
  if (admission === PENDING_ADMISSION) {
    admission = "read it to the host; nothing runs until they tap Admit";
  }
  return `joined ${label} — your device word is ${word}: ${admission}. Contribute and Use stay off until you turn them on.`;
}

// The agent writes a refusal as `Error: "…"`; what the person reads is the words inside,
// with each escaped quotation mark as a plain one.
function agentRefusalWords(text) {
  const trimmed = text.trim();
  const wrapped = trimmed.length >= 9 && trimmed.startsWith('Error: "') && trimmed.endsWith('"');
  return wrapped ? trimmed.slice(8, -1).replaceAll('\\"', '"') : trimmed;
}

const JOIN_REFUSED = "join was refused: ";

// The words of a refused join: a refusal the agent wrote in its own error form is read out
// without that form's "Error: " and quotation marks; any other refusal stands as it came.
export function joinRefusalWords(words) {
  if (!words.startsWith(JOIN_REFUSED)) return words;
  return JOIN_REFUSED + agentRefusalWords(words.slice(JOIN_REFUSED.length));
}

// Exactly six ASCII digits, after trimming.
export function isSixDigits(code) {
  return /^[0-9]{6}$/.test(String(code ?? "").trim());
}

export function joiningWords(code) {
  return isSixDigits(code)
    ? "joining — looking on this network for the pool showing these digits, then enrolling this device with its hub…"
    : "joining — enrolling this device with the code's hub…";
}

// The custody words of this platform's default credential place.
export const LINUX_CUSTODY = "a file under your Wendlefax folder that only your account can read";

function first8(value) {
  return isText(value) ? value.slice(0, 8) : "";
}

function referralNote(answer) {
  if (answer.referralTokenPresented !== true) return "";
  return answer.referralBound === true
    ? "; the referral was recorded — it pays only after this device's first verified result and your own claim"
    : "; the referral token was presented but not recorded (unknown, spent, or the engine is off) — the join itself is unchanged";
}

// The join card's outcome from join_pool's answer.
export function joinedWords(answer, custody = LINUX_CUSTODY) {
  const a = isObject(answer) ? answer : {};
  const status = isText(a.status) ? a.status : "?";
  if (status === "joined") {
    const hub = isText(a.controlPlaneUrl) ? a.controlPlaneUrl : "?";
    const remembers = a.appConfigWritten === true ? "; the app remembers the hub" : "";
    return `joined — this device is node ${first8(a.nodeId)}… in pool ${first8(a.poolId)}… at ${hub}; admission verified; the credential is in ${custody}${remembers}${referralNote(a)}`;
  }
  if (status === PENDING_ADMISSION) {
    return `enrolled as node ${first8(a.nodeId)}… — this pool does not auto-admit; an operator must admit the device before it can work`;
  }
  return `join ended: ${status}`;
}

// "creating — …" with the platform's words for the hub's services and where they run.
export function creatingWords(services = "two systemd user units", where = "your systemd user session") {
  return `creating — the package's database and hub are starting as ${services} in ${where}, then this device joins…`;
}

// The Create a pool outcome from app_pool_create's answer, and whether the pool and the
// daemon's activation were both reported.
export function createdOutcome(answer) {
  const a = isObject(answer) ? answer : {};
  if (a.poolCreated !== true) {
    return { words: "the ceremony returned no pool-created receipt", done: false };
  }
  const url = isObject(a.record) && isText(a.record.controlPlaneUrl) ? a.record.controlPlaneUrl : "?";
  const daemon = a.activated === true ? "the daemon is activated" : "the daemon's activation reported no receipt";
  return {
    words: `created — this machine is the hub at ${url}; ${daemon}. Add a device: show six digits on Add a device nearby, or mint a join code under Depth › Network.`,
    done: a.activated === true,
  };
}
