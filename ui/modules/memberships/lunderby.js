// The Lunderby card's words (Surface): the detail, counter, ledger and note lines drawn from the
// memberships reading and the worker daemon's status, credit amounts given in millionths, and
// the join's answers. Pure: readings go in, words come out.

import { isNumber, isObject } from "../common/values.js";

// In this build the whole card is hidden; its handlers and words stay in place.
export const PUBLIC_POOL_CARD_HIDDEN = true;

export const LUNDERBY_WORDS = Object.freeze({
  atLoad: "not joined",
  notJoined: "not joined · one tap joins",
  notAnswering: "joined · the membership's daemon is not answering",
  none: "—",
  counterUnpublished: "the counter is not published yet",
  noLedger: "no ledger yet",
  rate: "The posted rate and the daily cap are read from the pool once you join; until then nothing accrues.",
  joining: "joining…",
  notOpen: "The Lunderby has not opened yet.",
  saved: "saved to your policy",
});

const OUTCOME_LIMIT = 400;

function count(value) {
  return isNumber(value) ? value : 0;
}

// A credit amount in millionths: "—" when not a number; the whole part alone when the
// millionths are 0; else the whole part, a point and the six-digit fraction without its
// trailing zeros (1,250,000 shows as 1.25).
export function creditAmount(millionths) {
  if (!isNumber(millionths)) return LUNDERBY_WORDS.none;
  const negative = millionths < 0;
  const magnitude = Math.abs(Math.trunc(millionths));
  const whole = Math.trunc(magnitude / 1_000_000);
  const fraction = magnitude % 1_000_000;
  const sign = negative && magnitude !== 0 ? "-" : "";
  if (fraction === 0) return `${sign}${whole}`;
  return `${sign}${whole}.${String(fraction).padStart(6, "0").replace(/0+$/, "")}`;
}

function offerWord(part) {
  if (part.offer === "withheld") return "waiting — your pool holds the machine";
  if (part.lease !== undefined && part.lease !== null) return "computing a shard";
  return "ready";
}

function curatedWords(source) {
  if (isObject(source) && source.status === "loaded") {
    return `${count(source.workloads)} curated job kind(s)`;
  }
  return "no curated jobs yet";
}

function railsWords(rails) {
  const idle = isNumber(rails.idleSeconds) ? rails.idleSeconds : "?";
  return ` · idle ${idle}s · ${rails.onlyOnAc === true ? "AC only" : "any power"}`;
}

// The card's lines: `joined` (the registry holds "public"), `reachable` (its daemon's status
// was read) and that status. Gives { detail, counter, ledger, note } (note null when hidden).
export function lunderbyLines(joined, status) {
  const blank = { counter: LUNDERBY_WORDS.none, ledger: LUNDERBY_WORDS.none, note: null };
  if (!joined) return { detail: LUNDERBY_WORDS.notJoined, ...blank };
  const part = isObject(status) && isObject(status.membership) ? status.membership : null;
  if (part === null) return { detail: LUNDERBY_WORDS.notAnswering, ...blank };
  let detail = `${offerWord(part)} · ${curatedWords(part.curatedSource)}`;
  if (isObject(part.effectiveRails)) detail += railsWords(part.effectiveRails);
  const pool = isObject(part.pool) ? part.pool : null;
  const counter = pool
    ? `${count(pool.nodesOnline)} machines swimming · ${count(pool.shardsVerifiedToday)} shards verified today`
    : LUNDERBY_WORDS.counterUnpublished;
  const credits = isObject(part.credits) ? part.credits : null;
  const unit = credits && typeof credits.unitName === "string" ? credits.unitName : "credits";
  const ledger = credits
    ? `your machine has computed ${count(credits.shardsVerified)} shards · banked ${creditAmount(credits.banked)} ${unit}`
    : LUNDERBY_WORDS.noLedger;
  const terms = credits && isObject(credits.terms) ? credits.terms : null;
  const note =
    terms && terms.banked !== undefined && terms.banked !== null
      ? [terms.banked, terms.greenLight].filter((words) => words !== undefined && words !== null).join(" ")
      : null;
  return { detail, counter, ledger, note };
}

// The switch: on only when joined and the worker's daemon reports its policy enabled.
export function lunderbySwitchOn(joined, status) {
  return joined && isObject(status) && isObject(status.policy) && status.policy.enabled === true;
}

// A policy write's answer on the outcome line.
export function savedWords(answer) {
  const empty =
    answer === undefined ||
    answer === null ||
    (isObject(answer) && Object.keys(answer).length === 0);
  if (empty) return LUNDERBY_WORDS.saved;
  return JSON.stringify(answer).slice(0, OUTCOME_LIMIT);
}

// The join's answer: joined (with its words) or not open (with the daemon's sentence as given).
export function joinAnswer(answer) {
  if (isObject(answer) && answer.status === "joined") {
    const node = typeof answer.nodeId === "string" ? answer.nodeId : "a new node";
    return { joined: true, words: `joined as ${node} — turning the switch on` };
  }
  const sentence = isObject(answer) ? answer.sentence : undefined;
  if (sentence === undefined || sentence === null) return { joined: false, words: LUNDERBY_WORDS.notOpen };
  return { joined: false, words: typeof sentence === "string" ? sentence : JSON.stringify(sentence) };
}
