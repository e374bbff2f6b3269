// The Surface's own words: the pool pill from the hub's health, and where the Chat tile and
// the Surface's layout go while this machine is in no pool. Pure: readings in, words out.

import { PLAIN_WORDS } from "../common/strings.js";
import { describeError } from "../common/wording.js";
import { isObject, isText } from "../common/values.js";

export const POOL_PILL_CLASSES = Object.freeze(["ok", "bad"]);

// The pool pill from one hub health read, given as Promise.allSettled reports it. `noPool`
// says that the identity has been read and this machine is in no pool. Gives the class
// ("ok", "bad" or null), the words and the tooltip.
export function poolPillView(settlement, noPool) {
  if (settlement.status === "fulfilled") {
    const answer = settlement.value;
    const hubUrl = isText(answer?.hubUrl) ? answer.hubUrl : "pool hub";
    const body = isObject(answer?.body) ? answer.body : null;
    if (answer?.httpStatus === 200 && body?.status === "ready") {
      const askedElsewhere = isText(answer.askedUrl) && answer.askedUrl !== answer.hubUrl;
      return {
        tone: "ok",
        words: PLAIN_WORDS.poolPillConnected,
        title: askedElsewhere ? `Connected here · shared as ${hubUrl}` : `Connected · ${hubUrl}`,
      };
    }
    const state = isText(body?.status) ? body.status : String(answer?.httpStatus ?? "?");
    return {
      tone: "bad",
      words: PLAIN_WORDS.poolPillNotReady,
      title: `Hub answered but is not ready (${state})`,
    };
  }
  if (noPool) {
    return {
      tone: null,
      words: PLAIN_WORDS.poolPillNoPool,
      title: PLAIN_WORDS.poolPillNoPoolTitle,
    };
  }
  return {
    tone: "bad",
    words: PLAIN_WORDS.poolPillNotAnswering,
    title: describeError(settlement.reason),
  };
}

// Where the Chat tile goes: the first steps while they show, else the Ask.
export function chatTarget(firstRunShown) {
  return firstRunShown ? "focusFirstRun" : "focusAsk";
}

export const CHAT_NOTES = Object.freeze({
  focusAsk: PLAIN_WORDS.launcherChatNote,
  focusFirstRun: PLAIN_WORDS.launcherChatNoteNoPool,
});

// The main actions of the first steps: moving into or out of them makes the page read the
// hub's health again, so the pool pill agrees with the first run panel.
export const FIRST_STEP_ACTIONS = Object.freeze(["create", "finish"]);

export function firstStepsMoved(before, after) {
  return FIRST_STEP_ACTIONS.includes(before) !== FIRST_STEP_ACTIONS.includes(after);
}

// The machine chip of Depth's app bar: "this", the platform word, and what the daemon says of
// the build it runs ("signed build" for a developer-id signature, the kind itself for any
// other, "build unknown" when it names none).
export function machineChipWords(status, platformWord) {
  const kind = status?.software?.codeIdentity?.kind;
  const build = !isText(kind) ? "build unknown" : kind === "developer-id" ? "signed build" : kind;
  return `this ${platformWord} · ${build}`;
}
