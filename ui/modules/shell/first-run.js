// The first run panel's rules and words: which parts show, the refusals before a tap runs,
// and what a tap that made a pool but could not write its ticks leaves said. No document.

import { isObject, isText } from "../common/values.js";

export const FIRST_RUN_DAEMON_WAIT_MILLISECONDS = 30000;
export const FIRST_RUN_READ_PAUSE_MILLISECONDS = 1000;
export const FIRST_RUN_WORDS_CHARACTERS = 2000;

export const STOPPED =
  "Setup stopped after a protective action. A dispatched change may have completed; check current settings before continuing.";
export const CREATE_NEEDS_AUTOSTART =
  "Creating a pool starts its hub on this machine at every login: tick Start at login first.";
export const TICKS_NEED_AUTOSTART =
  "Contribute on and Share models and files with my other computers here need Wendlefax running on this machine, which Start at login starts: tick it, or untick them to join without starting Wendlefax.";
export const CREATE_NOT_ACTIVATED =
  "This machine is in its pool, but its creation did not report the daemon activated, so the tap wrote none of your ticks after it: ";
export const JOIN_ACTIVATION_REFUSED =
  "This machine is in its pool, but its activation was refused, so the tap wrote none of your ticks after it: ";
export const WAITING_FOR_POLICY = "Waiting for Wendlefax to read its policy on this machine…";
export const WRITING_TICKS = "Writing your ticks…";
export const CREATE_POLICY_UNREAD =
  "This machine is in its pool and its creation reported the daemon activated, but Wendlefax had not read its policy within 30 s, so the tap wrote none of your ticks after it.";
export const JOIN_POLICY_UNREAD =
  "This machine is in its pool and the tap's activation was accepted, but Wendlefax had not read its policy within 30 s, so the tap wrote nothing after that activation.";
export const WRITER_UNFINISHED =
  "This machine is in its pool, but Consent rails' writer did not finish with your ticks:";
const READ_BACK = "This machine is in its pool, and the tap ran Consent rails' writer with your ticks, but ";

// In a pool: the status names a node, or the identity reading found the identity pointer.
export function inAPool(status, identity) {
  const node = isObject(status) && isObject(status.identity) ? status.identity.nodeId : undefined;
  return (isText(node) && node !== "") || (isObject(identity) && identity.identityPointerPresent === true);
}

// Which parts of the panel show.
export function firstRunVisibility({ busy, unfinished, identityRead, inPool }) {
  const open = busy || unfinished || (identityRead && !inPool);
  return {
    panel: open,
    intro: !(unfinished || inPool),
    acts: !unfinished,
    finish: unfinished,
  };
}

// The page's refusal of a tap before anything runs, or null.
export function firstRunRefusal(act, ticks) {
  if (act === "create" && !ticks.autostart) return CREATE_NEEDS_AUTOSTART;
  if ((ticks.contribute || ticks.lan) && !ticks.autostart) return TICKS_NEED_AUTOSTART;
  return null;
}

// A writer's own words as the panel shows them: trimmed, cut to 2,000 characters.
export function firstRunWords(text) {
  return Array.from(String(text ?? "").trim()).slice(0, FIRST_RUN_WORDS_CHARACTERS).join("");
}

// The words of a read-back that did not come, the first that applies; null when all read back.
export function readBackWords({ policyRead, contributeRead, autostartRead, lanRead }, shareWords) {
  if (!policyRead) {
    return `${READ_BACK}Wendlefax had not read its policy again within 30 s, so your Contribute tick could not be read back:`;
  }
  if (!contributeRead) return `${READ_BACK}its policy does not read back your Contribute tick:`;
  const unread = [];
  if (!autostartRead) unread.push("start at login");
  if (!lanRead) unread.push(shareWords);
  if (unread.length === 0) return null;
  return `${READ_BACK}the app's record does not read back your ${unread.join(" and ")} ${unread.length === 1 ? "tick:" : "ticks:"}`;
}
