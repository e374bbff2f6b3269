// What the key-change card decides and says, without a document: which machines sealed
// questions leave out because their identity key changed, and the words of a forget's
// outcome. The card itself (key-change-view.js) only draws these.
//
// The daemon writes a receipt when it drops a machine from a sealed question and another when
// it forgets the key it remembered for one; the newest receipt of a machine decides whether
// the card offers to forget that machine's key. The native side applies the same rule before
// it asks the daemon, so the card never offers what the native side would refuse.

import { osWord } from "../common/decisions.js";
import { describeError } from "../common/wording.js";
import { isObject } from "../common/values.js";

// The command that forgets the identity key remembered for one machine.
export const KEY_CHANGE_FORGET_COMMAND = "control_sealed_pins_forget";
export const DROPPED_EVENT = "sealed-recipient-dropped";
export const KEY_CHANGED_REASON = "recipient_attestation_changed";
export const FORGOTTEN_EVENT = "sealed-pins-forgotten";
// The refusal a sealed question ends with when no serving machine is left to seal it to.
export const SEALED_SERVING_UNAVAILABLE = "sealed_serving_unavailable";

// The native side's refusal when the machine is no longer waiting on a decision.
const NOT_OFFERED_PREFIX = "sealed_pins_forget_not_offered:";

export const KEY_CHANGE_WORDS = Object.freeze({
  why: "Its identity key changed, and its old key did not sign the change, so your questions are not sealed to it.",
  trust: "Trust its new key…",
  done: "Done. This device forgot the key it remembered for that machine; your next question trusts the key your pool's hub shows for it then.",
  notPinned: "This device remembered no key for that machine; your next question remembers the one your pool's hub shows.",
  notOffered: "That machine is not waiting on a decision any more. Ask your pool again; if its key is still new, it shows here.",
  noAnswer: "Wendlefax did not answer. Nothing was forgotten; try again.",
  unwritable: "Wendlefax could not forget the key. Nothing changed; try again.",
  surface: "A machine's identity key changed, so your question was not sealed to it. Depth › Intelligence shows which machine and what you can do.",
});

// Node ids the card counts: lower-case hexadecimal groups of 8, 4, 4, 4 and 12. An upper-case
// spelling is skipped, as the native side's byte comparison would not match it either.
const NODE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// The machines to offer, newest first. Receipts are walked from the newest; the first receipt
// of a machine that is a drop or a forget decides it, and only a drop for a changed key offers
// it. Anything else (other events, malformed items, ids of another shape) is passed over.
export function keyChangeOffers(receipts) {
  if (!Array.isArray(receipts)) return [];
  const decided = new Set();
  const offered = [];
  for (let at = receipts.length - 1; at >= 0; at -= 1) {
    const receipt = receipts[at];
    if (!isObject(receipt)) continue;
    const nodeId = receipt.nodeId;
    if (typeof nodeId !== "string" || !NODE_ID.test(nodeId) || decided.has(nodeId)) continue;
    if (receipt.event === DROPPED_EVENT) {
      decided.add(nodeId);
      if (receipt.reason === KEY_CHANGED_REASON) offered.push(nodeId);
    } else if (receipt.event === FORGOTTEN_EVENT) {
      decided.add(nodeId);
    }
  }
  return offered;
}

// The outcome line's words for the forget's answer (the daemon's own, passed through).
export function forgetOutcomeWords(answer) {
  if (!isObject(answer)) return KEY_CHANGE_WORDS.noAnswer;
  if (answer.status === "ok") {
    return answer.wasPinned === true ? KEY_CHANGE_WORDS.done : KEY_CHANGE_WORDS.notPinned;
  }
  if (answer.code === "sealed_pins_unwritable") return KEY_CHANGE_WORDS.unwritable;
  return KEY_CHANGE_WORDS.noAnswer;
}

// The outcome line's words when the forget itself failed.
export function forgetRefusalWords(error) {
  return describeError(error).startsWith(NOT_OFFERED_PREFIX)
    ? KEY_CHANGE_WORDS.notOffered
    : KEY_CHANGE_WORDS.noAnswer;
}

// How the card names a machine: by the system the roster reports for it ("a machine" when
// the roster does not list it), then the first eight characters of its id.
export function keyChangeMachineName(nodeId, rosterNodes) {
  const node = Array.isArray(rosterNodes)
    ? rosterNodes.find((candidate) => isObject(candidate) && candidate.id === nodeId)
    : undefined;
  const word = node === undefined ? "machine" : osWord(node.capabilities?.os ?? node.os);
  return `a ${word} (${String(nodeId).slice(0, 8)})`;
}

// Whether a sealed question's refusal is the one that means no serving machine was left.
export function isSealedServingUnavailable(refusal) {
  const code =
    isObject(refusal) && !(refusal instanceof Error) ? refusal.code : describeError(refusal);
  if (typeof code !== "string") return false;
  return code === SEALED_SERVING_UNAVAILABLE || code.startsWith(`${SEALED_SERVING_UNAVAILABLE}:`);
}

// For a sealed question from the front screen that was refused: when the refusal says no
// serving machine was left, reads the status again and gives " · " and the card's surface
// words if the new receipts offer any machine; otherwise "". `refresh()` reads the status and
// `receipts()` gives the newest status answer's receipts.
export async function sealedServingSuffix(refusal, { refresh, receipts }) {
  if (!isSealedServingUnavailable(refusal)) return "";
  try {
    await refresh();
  } catch {
    // A failed read leaves the last receipts to decide.
  }
  return keyChangeOffers(receipts()).length > 0 ? ` · ${KEY_CHANGE_WORDS.surface}` : "";
}
