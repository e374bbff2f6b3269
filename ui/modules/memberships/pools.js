// The words of Depth › Pools, as pure functions of the memberships list and each membership
// daemon's status: a membership row's name and value, a guest's tiers and offer words, the
// "Offers and leases" rows of the Lunderby worker, and the outcome lines of the leaves. Nothing
// here reads the page or the native side.

import { creditsLabel, firstCharacters, OUTCOME_CHARACTERS } from "../common/wording.js";
import { isObject, isText } from "../common/values.js";

// The Lunderby membership's id; its citizenship is "worker".
export const PUBLIC_MEMBERSHIP = "public";
export const GUEST = "guest";

export const HOME_ROW_NAME = "Your pool · home membership";
export const HOME_ROW_VALUE = "priority 1";

export const CONTRIBUTE_CHANGED = "This pool changed; refresh before contributing.";
export const USE_CHANGED = "This pool changed; refresh before using it.";
export const RECORDING_TAP = "recording the tap…";
export const LEAVING = "leaving…";
export const LEAVE_THIS_POOL = "Leave this pool";
export const USE_LABEL = "Use";
export const USE_NOTICE_FIRST_LABEL = "Use (the notice first)";
export const CONTRIBUTE_LABEL = "Contribute";
export const ROOT_REMOVED_WORDS = " · the membership's state is removed";
export const WAITING_FOR_THE_HOST = " · waiting for the host's tap, or the daemon is not running";
export const PUBLIC_NOT_ANSWERING = "the membership's daemon is not answering";
export const NOTHING_TO_ARBITRATE =
  "no second membership on this machine — there is nothing to arbitrate between";

// The tiers a host may offer its guests, in the order they are named.
export const GUEST_TIERS = Object.freeze([
  ["wasmBatch", "WASM batch"],
  ["shardHosting", "shard hosting"],
  ["native", "native"],
  ["serving", "serving"],
]);

// Daemons rank home above guest above worker; any other citizenship ranks with the worker.
export function membershipRank(citizenship) {
  if (citizenship === "home") return 1;
  if (citizenship === GUEST) return 2;
  return 3;
}

function text(value) {
  return typeof value === "string" ? value : "";
}

export function isGuest(row) {
  return isObject(row) && row.citizenship === GUEST;
}

// "<label> · <citizenship> membership", and for a guest with a node " · device word " and the
// node id's first eight characters.
export function membershipName(row) {
  let name = `${text(row?.label)} · ${text(row?.citizenship)} membership`;
  if (isGuest(row) && isText(row.joinedNodeId)) {
    name += ` · device word ${row.joinedNodeId.slice(0, 8)}`;
  }
  return name;
}

// "running" or "not running", the priority and the date of the join.
export function membershipValue(row) {
  const running = row?.reachable === true ? "running" : "not running";
  const rank = membershipRank(row?.citizenship);
  return `${running} · priority ${rank} · joined ${text(row?.joinedAt).slice(0, 10)}`;
}

// What the host offered when the guest joined.
export function tiersSentence(profile) {
  if (!isObject(profile) || !isObject(profile.tiers)) {
    return "the host's profile is not on the record";
  }
  const offered = GUEST_TIERS.filter(([key]) => profile.tiers[key] === true);
  if (offered.length === 0) return "the host offers nothing";
  return `the host offers ${offered.map(([, words]) => words).join(" · ")}`;
}

// The membership ledger of a daemon's status, when it holds one.
export function ledgerOf(status) {
  return isObject(status) && isObject(status.membership) ? status.membership : null;
}

function offerWithCause(ledger) {
  const offer = isText(ledger.offer) ? ledger.offer : "—";
  return isText(ledger.withheldCause) ? `${offer} (${ledger.withheldCause})` : offer;
}

// The offer words after a guest's tiers sentence.
export function offerWords(row, status) {
  const ledger = ledgerOf(status);
  if (ledger !== null) return ` · offer ${offerWithCause(ledger)}`;
  return row?.reachable === true ? "" : WAITING_FOR_THE_HOST;
}

export function useLabel(row) {
  return isText(row?.plaintextNoticeAcceptedAt) ? USE_LABEL : USE_NOTICE_FIRST_LABEL;
}

function railsWords(rails) {
  if (!isObject(rails)) return "—";
  const idle = rails.idleSeconds ?? "?";
  const power = rails.onlyOnAc === true ? "AC only" : "any power";
  return `idle ${idle}s · ${power} · battery ≥ ${rails.minBatteryPercent ?? 0}%`;
}

function curatedWords(source) {
  const status = isObject(source) && isText(source.status) ? source.status : "—";
  const names = isObject(source) && Array.isArray(source.names) ? source.names.map(String) : [];
  return `${status} (${names.length > 0 ? names.join(", ") : "none"})`;
}

function rateWords(credits) {
  if (!isObject(credits) || credits.ratePosted !== true) return "not posted — nothing accrues";
  const unit = isText(credits.unitName) ? credits.unitName : "credit";
  const rate = credits.microCreditsPerMillionFuel ?? 0;
  const cap = creditsLabel(credits.dailyCapMicroCreditsPerNode);
  return `${rate} µ${unit} per million fuel · daily cap ${cap}`;
}

function leaseWords(lease) {
  return isObject(lease) && isText(lease.assignmentId) ? lease.assignmentId : "none";
}

function homeWords(home) {
  if (!isObject(home) || home.observable !== true) return "unobservable";
  return home.holdsWork === true ? "holds work" : "idle";
}

// The "Offers and leases" rows, [label, value] each, from the Lunderby worker's status; one
// "Offer" row when there is no ledger to read.
export function arbiterRows(publicJoined, status) {
  const ledger = ledgerOf(status);
  if (ledger === null) {
    return [["Offer", publicJoined ? PUBLIC_NOT_ANSWERING : NOTHING_TO_ARBITRATE]];
  }
  return [
    ["Offer", offerWithCause(ledger)],
    ["Withheld since", isText(ledger.withheldSince) ? ledger.withheldSince : "—"],
    ["Home", homeWords(ledger.home)],
    ["Lease", leaseWords(ledger.lease)],
    ["Preemptions", String(ledger.preemptions ?? 0)],
    ["Rails in force", railsWords(ledger.effectiveRails)],
    ["Curated source", curatedWords(ledger.curatedSource)],
    ["Posted rate", rateWords(ledger.credits)],
  ];
}

// The outcome line of a guest leave that succeeded.
export function guestLeaveWords(answer) {
  const status = isObject(answer) && isText(answer.status) ? answer.status : "left";
  return isObject(answer) && answer.rootRemoved === true ? status + ROOT_REMOVED_WORDS : status;
}

// The outcome line of a Lunderby leave that succeeded: the answer as compact JSON, cut.
export function publicLeaveWords(answer) {
  const json = JSON.stringify(answer);
  return firstCharacters(json === undefined ? String(answer) : json, OUTCOME_CHARACTERS);
}

// The heading of the plaintext notice for one membership.
export function noticeHeading(row, id) {
  return `Use ${isText(row?.label) ? row.label : id}?`;
}

// Whether the row of the list still stands for the guest a control was drawn for: listed,
// reachable, a guest, and with the node it had.
export function guestRowStands(row, joinedNodeId) {
  if (!isGuest(row) || row.reachable !== true) return false;
  return (row.joinedNodeId ?? null) === (joinedNodeId ?? null);
}

// What the plaintext notice watches: for each row its id, citizenship, reachability, node and
// notice time, and its status's enabled and agentAccess. The notice closes when this changes
// from one rendering to the next.
export function noticeWatch(rows, statusOf) {
  return JSON.stringify(
    rows.map((row) => {
      const policy = statusOf(row?.id)?.policy;
      return [
        row?.id ?? null,
        row?.citizenship ?? null,
        row?.reachable ?? null,
        row?.joinedNodeId ?? null,
        row?.plaintextNoticeAcceptedAt ?? null,
        isObject(policy) ? (policy.enabled ?? null) : null,
        isObject(policy) ? (policy.agentAccess ?? null) : null,
      ];
    }),
  );
}
