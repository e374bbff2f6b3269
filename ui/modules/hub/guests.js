// The words of the owner's guest panels under Depth › Pools: the invitation's outcome, the
// pending and admitted guests, the outcome of an admit or revoke, and the guest-serving
// settings. Nothing here reads the page or the native side.

import { describeError } from "../common/wording.js";
import { viewsElsewhere } from "../agent/probes.js";
import { viewElsewhere } from "./roster.js";
import { isNumber, isObject, isText } from "../common/values.js";

// Every invitation the page mints lives 15 minutes.
export const GUEST_INVITATION_SECONDS = 900;
export const GUESTS_REFRESH_MILLISECONDS = 10000;

export const MINTING = "minting…";
export const CODE_CLEARED = "the code is gone from this screen";
export const ADMITTING = "admitting…";
export const REVOKING = "revoking…";
export const ADMITTED = "admitted — their daemon takes work on its next beat";
export const REVOKED = "revoked — their credential reaches nothing on its next call; your shards re-heal";
export const NO_PENDING = "no one is waiting for your tap";
export const NO_GUESTS = "no guests yet";
export const WAITING_FOR_TAP = "waiting for your tap ";
// What stands between a guest row's key and its value.
export const GUEST_ROW_SEPARATOR = " · ";
export const CEILING_NOT_WHOLE = "the ceiling is a whole percent, 1 through 100";
export const POSTING = "posting…";
export const POSTED = "posted — in force for every door from now on";
export const SERVING_SETS = Object.freeze(["host-owned", "consenting-guests"]);

// The sentence for an act that is done on the machine that started the pool.
export function actElsewhere(hubName) {
  const where = "the machine that started your pool";
  const place = hubName === null || hubName === undefined ? where : `${hubName}, ${where}`;
  return `This is done on ${place}. Open Wendlefax there to do it.`;
}

// A refused read in words: where the view lives for the operator-views refusal, else the
// refusal's own words.
export function readRefusalWords(error, hubName) {
  return viewsElsewhere(error) ? viewElsewhere(hubName) : describeError(error);
}

// A refused act in words: where it is done for the operator-views refusal, else its words.
export function actRefusalWords(error, hubName) {
  return viewsElsewhere(error) ? actElsewhere(hubName) : describeError(error);
}

// The tiers the four switches give, and the label to send (null when empty after trimming).
export function invitationArgs(switches, label) {
  const trimmed = String(label ?? "").trim();
  return {
    expiresInSeconds: GUEST_INVITATION_SECONDS,
    tiers: {
      wasmBatch: switches.wasmBatch === true,
      shardHosting: switches.shardHosting === true,
      native: switches.native === true,
      serving: switches.serving === true,
    },
    label: trimmed === "" ? null : trimmed,
  };
}

// The code to show and the outcome of a minted invitation; the code never enters the outcome.
export function mintedWords(receipt) {
  const expires = isText(receipt?.expiresAt) ? receipt.expiresAt : "in 15 minutes";
  return {
    code: isText(receipt?.joinCode) ? receipt.joinCode : "",
    outcome: `minted — spent by one join, expires ${expires}; their device appears under Pending guests after they join`,
  };
}

function statusWord(answer) {
  return isNumber(answer?.httpStatus) ? String(answer.httpStatus) : "?";
}

// "the hub answered <status>", with " (<code>)" when asked and the body has a text code.
export function hubAnsweredWords(answer, withCode = true) {
  const code = answer?.body?.code;
  const tail = withCode && isText(code) ? ` (${code})` : "";
  return `the hub answered ${statusWord(answer)}${tail}`;
}

// The guests of a list answer split into pending, admitted and revoked; `problem` holds the
// words of a status other than 200, when nothing else changes.
export function guestsSplit(answer) {
  if (answer?.httpStatus !== 200) return { problem: hubAnsweredWords(answer, false) };
  const listed = Array.isArray(answer.body?.guests) ? answer.body.guests.filter(isObject) : [];
  const pending = [];
  const admitted = [];
  let revoked = 0;
  for (const guest of listed) {
    if (guest.pending === true) pending.push(guest);
    else if (guest.trustState !== "revoked") admitted.push(guest);
    else revoked += 1;
  }
  return {
    problem: null,
    pending,
    admitted,
    revoked,
    outcome: `${pending.length} pending · ${admitted.length} admitted · ${revoked} revoked`,
  };
}

// One guest row's words and its acts.
export function guestRow(guest, pending) {
  const label = isText(guest?.guestProfile?.label) ? guest.guestProfile.label : "a guest";
  const nodeId = isText(guest?.nodeId) ? guest.nodeId : "";
  const word = isText(guest?.deviceWord) ? guest.deviceWord : nodeId.slice(0, 8);
  const value = pending
    ? WAITING_FOR_TAP
    : `${guest?.live === true ? "live" : "not live"} · ${isText(guest?.trustState) ? guest.trustState : "?"} `;
  return {
    key: `${label} · device word ${word}`,
    value,
    nodeId,
    admit: pending ? "Admit" : null,
    revoke: pending ? "Refuse" : "Revoke",
  };
}

// The outcome of an admit or a revoke answer.
export function guestActionWords(command, answer) {
  if (answer?.httpStatus === 202) return command === "guest_admit" ? ADMITTED : REVOKED;
  return hubAnsweredWords(answer);
}

// The settings a serving read shows, or the words of another status.
export function servingReadView(answer) {
  if (answer?.httpStatus !== 200 || !isObject(answer.body)) {
    return { problem: hubAnsweredWords(answer, false) };
  }
  const set = isText(answer.body.servingSet) ? answer.body.servingSet : "host-owned";
  const ceiling = isNumber(answer.body.requestCeilingPercent) ? answer.body.requestCeilingPercent : 100;
  return { problem: null, set, ceiling, outcome: `in force: ${set} · ceiling ${ceiling}%` };
}

// The ceiling field as a whole percent 1 through 100, or null.
export function ceilingPercent(fieldText) {
  const text = String(fieldText ?? "").trim();
  if (!/^\d+$/.test(text)) return null;
  const value = Number(text);
  return value >= 1 && value <= 100 ? value : null;
}

export function servingPostWords(answer) {
  return answer?.httpStatus === 202 ? POSTED : hubAnsweredWords(answer);
}
